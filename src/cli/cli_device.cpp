#include "cli/cli_device.h"

#include "platform/text_utils.h"

#include <filesystem>
#include <iomanip>
#include <iostream>

#include "app/uMain.h"
#include "bscan/device_check.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "cli/cli_chain.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"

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

void AddFormatOptions(CLI::App* sub, std::string& format, std::string& offset) {
  sub->add_option("--format", format,
                  "image format: raw, ihex, srec or elf (default: by the file's name, raw for "
                  "any other name)");
  sub->add_option("--offset", offset, "flash address of a raw image (0x... for hex)");
}

bool ApplyImageOptions(const std::string& format, const std::string& offset,
                       std::optional<TImageFormat>& formatValue,
                       std::optional<uint32_t>& offsetValue) {
  formatValue.reset();
  offsetValue.reset();
  if (!format.empty()) {
    formatValue = ParseFormatName(format);
    if (!formatValue) {
      AddToProtocol("--format is none of raw, ihex, srec, elf: " + format, clRed);
      return false;
    }
  }
  if (!offset.empty()) {
    const std::optional<int32_t> value = text::ParseInteger(offset);
    if (!value || *value < 0) {
      AddToProtocol("--offset is no address: " + offset, clRed);
      return false;
    }
    offsetValue = static_cast<uint32_t>(*value);
  }
  return true;
}

uint64_t ImageDataBytes(const std::string& path, std::optional<TImageFormat> format) {
  const TImageFormat chosen = format.value_or(FormatFromName(path));
  if (chosen == TImageFormat::Raw) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
  }
  try {
    return ReadFlashImage(path, chosen).Bytes();
  } catch (const EImageError&) {
    return 0;
  }
}

const char* SpiAddressingName(TSpiAddressing addressing) {
  static constexpr const char* kNames[] = {"3-byte", "4-byte only", "4-byte instructions",
                                           "4-byte mode"};
  return kNames[static_cast<size_t>(addressing)];
}

nlohmann::json SpiGeometryJson(const TSpiGeometry& g) {
  nlohmann::json erases = nlohmann::json::array();
  for (const TSpiEraseType& e : g.Erases) {
    erases.push_back({{"size", e.Size},
                      {"opcode", e.Opcode},
                      {"opcode_4byte", e.Opcode4},
                      {"typical_s", e.TypicalSeconds},
                      {"max_s", e.MaxSeconds}});
  }
  return {{"description", g.Description()},
          {"source", g.Revision},
          {"size", g.Size},
          {"page_size", g.PageSize},
          {"erases", erases},
          {"addressing", SpiAddressingName(g.Addressing)},
          {"read_opcode", g.ReadOpcode},
          {"program_opcode", g.ProgramOpcode},
          {"page_program_typical_s", g.PageProgramTypical},
          {"page_program_max_s", g.PageProgramMax},
          {"flag_status_polling", g.FlagStatusPolling}};
}

nlohmann::json NorGeometryJson(const TNorGeometry& g) {
  nlohmann::json regions = nlohmann::json::array();
  for (const TNorRegion& r : g.Regions)
    regions.push_back({{"sectors", r.Sectors}, {"bytes", r.SectorBytes}});
  return {{"description", g.Description()},
          {"command_set", g.CommandSet},
          {"size", g.Size},
          {"interface", g.Interface},
          {"write_buffer", g.WriteBufferBytes},
          {"boot", g.BootFlag == 2   ? "bottom"
                   : g.BootFlag == 3 ? "top"
                                     : "uniform"},
          {"regions", regions},
          {"buffer_program_typical_s", g.BufferProgramTypical},
          {"buffer_program_max_s", g.BufferProgramMax},
          {"sector_erase_typical_s", g.SectorEraseTypical},
          {"sector_erase_max_s", g.SectorEraseMax}};
}
