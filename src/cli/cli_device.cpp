#include "cli/cli_device.h"

#include "bscan/device_check.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "cli/cli_chain.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/text_utils.h"

namespace {

int ChoosePosition(const TSession& core, const TDeviceOptions& options) {
  if (options.position >= 0) return options.position;
  const TJTAG_Chain& chain = core.Chain();
  const int32_t byIDCode = FirstPositionWithIDCode(chain, core.Bsdl().Identity.IDCode);
  if (byIDCode >= 0) return byIDCode;
  for (int32_t i = 0; i < chain.DeviceCount; ++i) {
    if (chain.Devices[static_cast<size_t>(i)].IRLen == core.Bsdl().IRLength) return i;
  }
  return 0;
}

}  // namespace

void AddDeviceOptions(CLI::App* sub, TDeviceOptions& options) {
  sub->add_option("--bsdl", options.bsdl,
                  "BSDL file of the device (default: the one of --project; a file given here "
                  "reloads the pin lists with their defaults)");
  sub->add_option("--position", options.position,
                  "chain position (default: the first device whose IDCODE is the file's, else "
                  "the first whose IR length is)")
      ->check(CLI::NonNegativeNumber);
  sub->add_flag("--force", options.force,
                "drive the device even when its IDCODE or IR length is not the BSDL file's");
}

CLI::Validator SectorNumber() {
  return CLI::Validator(
      [](const std::string& value) {
        const std::optional<int32_t> sector = text::ParseDecimal(value);
        return sector && *sector >= 0 ? std::string() : "not a sector number: " + value;
      },
      "SECTOR");
}

namespace {

// Loads --bsdl, or keeps the BSDL file the project loaded. False (logged) without one.
bool LoadDeviceBsdl(TCliSession& session, const TDeviceOptions& options) {
  if (options.bsdl.empty()) {
    if (!session.ProjectLoaded()) {
      AddToProtocol("No BSDL file: give --bsdl FILE or --project FILE", clRed);
      return false;
    }
    if (session.Core().Bsdl().Cells.empty()) {
      AddToProtocol("The project loaded no BSDL file", clRed);
      return false;
    }
    return true;
  }
  if (!FileExists(options.bsdl)) {
    AddToProtocol("BSDL file not found: " + options.bsdl, clRed);
    return false;
  }
  session.Core().LoadBsdl(options.bsdl);
  return true;
}

}  // namespace

bool SelectDeviceUnchecked(TCliSession& session, const TDeviceOptions& options,
                           const TOptionCheck& checkOptions) {
  if (!LoadDeviceBsdl(session, options) || (checkOptions && !checkOptions()) ||
      !ConnectAndDetect(session)) {
    return false;
  }
  TSession& core = session.Core();
  const int position = ChoosePosition(core, options);
  if (position >= static_cast<int>(core.Chain().IDCodes.size())) {
    AddToProtocol("No chain position " + std::to_string(position), clRed);
    return false;
  }
  core.SelectDevice(position);
  return true;
}

bool SelectDevice(TCliSession& session, const TDeviceOptions& options,
                  const TOptionCheck& checkOptions) {
  if (!SelectDeviceUnchecked(session, options, checkOptions)) return false;
  const TSession& core = session.Core();
  const int32_t position = core.Position();
  const std::vector<TCheckRow> rows =
      IdentifyDevice(core.Bsdl().Identity, core.Bsdl().IRLength, core.Chain(), position);
  if (!AnyMismatch(rows)) return true;
  LogMismatches(rows, options.force ? clOrange : clRed);
  if (options.force) {
    AddToProtocol("Device " + std::to_string(position) +
                      " does not match the BSDL file; driven anyway (--force)",
                  clOrange);
    return true;
  }
  AddToProtocol("Device " + std::to_string(position) +
                    " does not match the BSDL file; nothing driven (--force drives it anyway)",
                clRed);
  return false;
}

void AddPinOptions(CLI::App* sub, TPinOptions& options) {
  sub->add_option("--set", options.set, "drive a port's output cell: PORT=0|1");
  sub->add_option("--enable", options.enable, "enable a port's output driver");
}

bool ApplyPinOptions(TSession& core, const TPinOptions& options) {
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
