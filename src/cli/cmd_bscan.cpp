// pinloom-cli sample / extest: capture a chain device's pins and drive them, by the
// ports of its BSDL file.

#include "cli/cli_device.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"

namespace {

struct TBScanOptions : TDeviceOptions {
  std::vector<std::string> set;     // PORT=0|1
  std::vector<std::string> enable;  // PORT
};

bool SampleDevice(TCliSession& session, const TBScanOptions& options) {
  return SelectDevice(session, options) && session.Core().Sample() == TSampleResult::Done;
}

// Sets the output cells and enables the drivers the options name; false when a port
// has no such cell.
bool ApplyPinOptions(TSession& core, const TBScanOptions& options) {
  for (const std::string& assignment : options.set) {
    const size_t eq = assignment.find('=');
    const std::string port = assignment.substr(0, eq);
    const std::string level = eq == std::string::npos ? std::string() : assignment.substr(eq + 1);
    if ((level != "0" && level != "1") || !core.SetPin(port, level == "1")) {
      AddToProtocol("Cannot set " + assignment + ": expected PORT=0|1 with an output cell", clRed);
      return false;
    }
  }
  for (const std::string& port : options.enable) {
    if (!core.EnablePin(port, true)) {
      AddToProtocol("Cannot enable " + port + ": no control cell", clRed);
      return false;
    }
  }
  return true;
}

int Finish(TCliSession& session, bool ok) {
  if (session.Options().json) {
    session.PrintJson({{"cells", session.CellsJson()}}, ok);
  } else {
    session.PrintCells();
  }
  return ok ? 0 : 1;
}

}  // namespace

TCliCommand RegisterSampleCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("sample", "capture the pins of a chain device (SAMPLE)");
  auto options = std::make_shared<TBScanOptions>();
  AddDeviceOptions(sub, *options);
  return {sub, [options](TCliSession& session) {
            const bool ok = SampleDevice(session, *options);
            return Finish(session, ok);
          }};
}

TCliCommand RegisterExtestCommand(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("extest", "sample, then drive output cells and read the pins (EXTEST)");
  auto options = std::make_shared<TBScanOptions>();
  AddDeviceOptions(sub, *options);
  sub->add_option("--set", options->set, "drive a port's output cell: PORT=0|1");
  sub->add_option("--enable", options->enable, "enable a port's output driver");
  return {sub, [options](TCliSession& session) {
            TSession& core = session.Core();
            bool ok = SampleDevice(session, *options) && ApplyPinOptions(core, *options);
            if (ok) {
              // A scan captures before it updates: the first drives the new values,
              // the second reads the pins as they are driven.
              ok = core.Extest() && core.Extest();
            }
            return Finish(session, ok);
          }};
}
