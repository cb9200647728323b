// pinloom-cli demo: the main job on the built-in simulated board. Opens the demo
// project (demo/demo.bsc_prj, unless --project names another), which loads the
// microcontroller's BSDL file and maps its pins; connects, detects the chain, picks the
// demo microcontroller, captures its pins (Sample), then drives the project's six
// counter pins through EXTEST and reads them back on the inputs they are wired to.

#include <algorithm>
#include <iostream>

#include "cli/cli_chain.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/version_info.h"

namespace {

constexpr const char* kDemoMainIdcode = "4F80156B";
constexpr const char* kDemoProject = "demo.bsc_prj";
constexpr int kLoopbackPins = 6;

struct TLoopbackResult {
  std::string driven;  // TOUT0..5 as "0"/"1", bit 0 first
  std::string read;    // TIN0..5
};

// The demo microcontroller's chain position, -1 when the chain has none.
int DemoMainPosition(const TSession& core) {
  const std::vector<std::string>& idcodes = core.Chain().IDCodes;
  const auto found = std::find(idcodes.begin(), idcodes.end(), kDemoMainIdcode);
  return found == idcodes.end() ? -1 : static_cast<int>(found - idcodes.begin());
}

// Drives the counter pins (TOUT0..5 in the demo project) with `pattern` under EXTEST
// and reads TIN0..5, which the demo board wires to TOUT0..5.
bool DriveLoopback(TSession& core, const std::string& pattern, TLoopbackResult& result) {
  TPinAddressing& pins = core.Pins();
  for (int k = 0; k < kLoopbackPins; ++k) {
    const std::string out = core.Settings().CounterBit(static_cast<size_t>(k)).Text();
    int32_t output = -1;
    int32_t control = -1;
    if (!pins.GetBitIndexOutput(out, output)) return false;
    pins.GetBitIndexDDR(out, control);
    pins.SetControlCell(control, true);
    pins.SetCellValue(output, pattern[static_cast<size_t>(k)] == '1');
  }
  // A scan captures before it updates: the second one reads the pins as driven.
  if (!core.Extest() || !core.Extest()) return false;
  result.driven = pattern;
  const TCellList cells = core.Bsdl().CellList();
  for (int k = 0; k < kLoopbackPins; ++k) {
    int32_t input = -1;
    if (!pins.GetBitIndexInput("TIN" + std::to_string(k), input)) return false;
    result.read += cells.ValueText(input);
  }
  return true;
}

}  // namespace

TCliCommand RegisterDemoCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("demo", "run the main job on the built-in simulated board");
  return {sub, [](TCliSession& session) {
            const bool project =
                session.ProjectLoaded() || session.LoadProject(DemoDirectory() + kDemoProject);
            TSession& core = session.Core();
            bool ok = project && ConnectAndDetect(session);
            const int position = ok ? DemoMainPosition(core) : -1;
            TLoopbackResult loopback;
            if (ok && position < 0) {
              AddToProtocol("The demo microcontroller (IDCODE 0x" + std::string(kDemoMainIdcode) +
                                ") is not on this chain",
                            clRed);
              ok = false;
            } else if (ok) {
              core.SelectDevice(position);
              ok = core.Sample() == TSampleResult::Done && DriveLoopback(core, "101101", loopback);
              AddToProtocol("Demo: counter pins driven " + loopback.driven + ", TIN0..5 read " +
                                loopback.read,
                            loopback.driven == loopback.read ? clGreen : clRed);
              ok = ok && loopback.driven == loopback.read;
            }
            if (session.Options().json) {
              session.PrintJson({{"version", GetAppVersion()},
                                 {"project", core.ProjectFileName},
                                 {"chain", ChainJson(core.Chain())},
                                 {"position", position},
                                 {"cells", core.Bsdl().CellList().Count()},
                                 {"driven", loopback.driven},
                                 {"read", loopback.read}},
                                ok);
            } else {
              std::cout << ProgramCaption() << "\n"
                        << "project: " << core.ProjectFileName << "\n"
                        << "chain: " << core.Chain().DeviceCount << " devices, main device at "
                        << position << ", " << core.Bsdl().CellList().Count() << " cells sampled\n"
                        << "loopback: driven " << loopback.driven << ", read " << loopback.read
                        << (ok ? "  OK" : "  FAILED") << "\n";
            }
            return ok ? 0 : 1;
          }};
}
