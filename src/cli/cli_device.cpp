#include "cli/cli_device.h"

#include <iomanip>
#include <iostream>

#include "app/uMain.h"
#include "bscan/device_check.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "cli/cli_chain.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/text_utils.h"

namespace {

int ChoosePosition(const TDeviceOptions& options) {
  if (options.position >= 0) return options.position;
  const TJTAG_Chain& chain = Form1->ScanEngine.Chain();
  const int32_t byIDCode = FirstPositionWithIDCode(chain, Frm_BSDLFile->Identity.IDCode);
  if (byIDCode >= 0) return byIDCode;
  for (int32_t i = 0; i < chain.DeviceCount; ++i) {
    if (chain.Devices[static_cast<size_t>(i)].IRLen == Frm_BSDLFile->IRLength) return i;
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
bool LoadDeviceBsdl(const TCliSession& session, const TDeviceOptions& options) {
  if (options.bsdl.empty()) {
    if (!session.ProjectLoaded()) {
      AddToProtocol("No BSDL file: give --bsdl FILE or --project FILE", clRed);
      return false;
    }
    if (Frm_BSDLFile->Cells.empty()) {
      AddToProtocol("The project loaded no BSDL file", clRed);
      return false;
    }
    return true;
  }
  if (!FileExists(options.bsdl)) {
    AddToProtocol("BSDL file not found: " + options.bsdl, clRed);
    return false;
  }
  Form1->LoadBSDLFile(options.bsdl);
  return true;
}

}  // namespace

bool SelectDeviceUnchecked(TCliSession& session, const TDeviceOptions& options) {
  if (!ConnectAndDetect(session) || !LoadDeviceBsdl(session, options)) return false;
  const int position = ChoosePosition(options);
  if (position >= Form1->cb_jtag_devices.Count()) {
    AddToProtocol("No chain position " + std::to_string(position), clRed);
    return false;
  }
  Form1->cb_jtag_devices.SetItemIndex(position);
  Form1->cb_jtag_devices_oldChange();
  return true;
}

bool SelectDevice(TCliSession& session, const TDeviceOptions& options) {
  if (!SelectDeviceUnchecked(session, options)) return false;
  const int32_t position = Form1->cb_jtag_devices.ItemIndex();
  const std::vector<TCheckRow> rows = IdentifyDevice(Frm_BSDLFile->Identity, Frm_BSDLFile->IRLength,
                                                     Form1->ScanEngine.Chain(), position);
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

nlohmann::json CellsJson() {
  nlohmann::json cells = nlohmann::json::array();
  const TCellList list = Frm_BSDLFile->CellList();
  for (int row = 0; row < list.Count(); ++row) {
    cells.push_back({{"num", list.Num(row)},
                     {"port", list.Port(row)},
                     {"function", list.Function(row)},
                     {"value", list.ValueText(row)},
                     {"direction", list.DirectionText(row)}});
  }
  return cells;
}

void PrintCells() {
  const TCellList list = Frm_BSDLFile->CellList();
  for (int row = 0; row < list.Count(); ++row) {
    std::cout << std::setw(5) << list.Num(row) << "  " << std::setw(16) << std::left
              << list.Port(row) << std::setw(14) << list.Function(row) << std::right << std::setw(2)
              << list.ValueText(row) << "  " << list.DirectionText(row) << "\n";
  }
}
