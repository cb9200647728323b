// pinloom-cli sample / extest: capture a chain device's pins and drive them, by the
// ports of its BSDL file.

#include "cli/cli_device.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"

namespace {

struct TBScanOptions : TDeviceOptions, TPinOptions {};

bool SampleDevice(TCliSession& session, const TBScanOptions& options) {
  return SelectDevice(session, options) && session.Core().Sample() == TSampleResult::Done;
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
  AddPinOptions(sub, *options);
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
