/*
 * Provides the shared steps of the commands that work on one chain device: registering their
 * options, loading the BSDL file, and choosing, selecting and checking the chain position.
 * SelectDevice runs SelectDeviceUnchecked, which runs LoadDeviceBsdl, the command's own option
 * check, ConnectAndDetect, ChoosePosition and then core.SelectDevice in that order. It then
 * compares the selected device with the file through IdentifyDevice. It also parses pin, format
 * and offset options, and renders flash geometry as JSON or as text. Each refusal is logged with
 * AddToProtocol, in red, or in orange where --force lets the command go on.
 */
#include "cli/cli_device.h"

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "bscan/device_check.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "cli/cli_chain.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/text_utils.h"

namespace {

// The position is picked in this order: an explicit --position, the first device whose IDCODE is
// the loaded file's, the first device whose IR length equals the file's, and otherwise 0. For a
// chain with IR lengths 8 and 6 and a file with IR length 6 and no IDCODE match, the result is 1.
// The result can be 0 even for an empty chain; the caller checks it against the chain.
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
        // An empty string accepts the value; any other string is the error CLI11 reports. "3"
        // passes, while "-1" and "x" fail.
        const std::optional<int32_t> sector = text::ParseDecimal(value);
        return sector && *sector >= 0 ? std::string() : "not a sector number: " + value;
      },
      "SECTOR");
}

namespace {

// Loads --bsdl, or keeps the BSDL file the project loaded. False (logged) without one.
bool LoadDeviceBsdl(TCliSession& session, const TDeviceOptions& options) {
  // Without --bsdl, the project must have loaded, and its BSDL file must have cells. A project
  // that loaded no cells counts as having no file.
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
  // The checks short-circuit in order, so a missing file or rejected options stop the command
  // before ConnectAndDetect touches the adapter.
  if (!LoadDeviceBsdl(session, options) || (checkOptions && !checkOptions()) ||
      !ConnectAndDetect(session)) {
    return false;
  }
  TSession& core = session.Core();
  const int position = ChoosePosition(core, options);
  // An explicit --position past the end of the chain is refused here: with three devices,
  // --position 3 fails.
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
  // The check uses the position that core.SelectDevice stored, not the one chosen above.
  const std::vector<TCheckRow> rows =
      IdentifyDevice(core.Bsdl().Identity, core.Bsdl().IRLength, core.Chain(), position);
  if (!AnyMismatch(rows)) return true;
  // Mismatches are logged in orange when --force lets the device through, and in red when it is
  // refused.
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
    // The text is split at the first '='. "LED=1" gives port LED and level "1". "LED" gives an
    // empty level, and "A=B=1" gives level "B=1"; both are refused.
    const size_t eq = assignment.find('=');
    const std::string port = assignment.substr(0, eq);
    const std::string level = eq == std::string::npos ? std::string() : assignment.substr(eq + 1);
    // A level other than 0 or 1, or a SetPin call that fails, gets the same message. Assignments
    // made before the failing one stay applied.
    if ((level != "0" && level != "1") || !core.SetPin(port, level == "1")) {
      AddToProtocol("Cannot set " + assignment + ": expected PORT=0|1 with an output cell", clRed);
      return false;
    }
  }
  // Drivers are enabled only after every --set value has been applied, and the first port that
  // cannot be enabled stops the loop.
  for (const std::string& port : options.enable) {
    if (!core.EnablePin(port, true)) {
      AddToProtocol("Cannot enable " + port + ": no control cell", clRed);
      return false;
    }
  }
  return true;
}

void AddFormatOptions(CLI::App* sub, std::string& format, std::string& offset) {
  sub->add_option("--format", format,
                  "image format: raw, ihex, srec or elf (default: by the file's name, raw for "
                  "any other name)");
  sub->add_option("--offset", offset, "flash address of a raw image (0x... for hex)");
}

bool ParseFormatOption(const std::string& text, std::optional<TImageFormat>& format) {
  // An empty option leaves `format` as it was and counts as success.
  if (text.empty()) return true;
  format = ParseFormatName(text);
  if (!format) AddToProtocol("--format is none of raw, ihex, srec, elf: " + text, clRed);
  return format.has_value();
}

std::optional<uint32_t> ParseOffset(const std::string& text) {
  // The value is parsed as an int32_t, so negative values are refused and no address above
  // 0x7FFFFFFF can be given.
  const std::optional<int32_t> value = text::ParseInteger(text);
  if (!value || *value < 0) {
    AddToProtocol("--offset is no address: " + text, clRed);
    return std::nullopt;
  }
  return static_cast<uint32_t>(*value);
}

std::string DatasheetSeconds(double seconds) {
  std::ostringstream out;
  // The default float format with precision 3 gives three significant digits: 1.7854 becomes "1.79
  // s", and 0.000704 stays "0.000704 s".
  out << std::setprecision(3) << seconds << " s";
  return out.str();
}

const char* SpiAddressingName(TSpiAddressing addressing) {
  static constexpr const char* kNames[] = {"3-byte", "4-byte only", "4-byte instructions",
                                           "4-byte mode"};
  // The enum value is used directly as the array index, so the order of the names must match the
  // order of TSpiAddressing's enumerators.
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
  // The "source" key carries the geometry's Revision field.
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
          {"command_set_name", g.CommandSetText()},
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
          {"sector_erase_max_s", g.SectorEraseMax},
          {"word_program_typical_s", g.WordProgramTypical},
          {"word_program_max_s", g.WordProgramMax},
          {"block_locking", g.BlockLocking}};
}

void PrintNorGeometry(const TNorGeometry& g, bool details) {
  std::cout << "flash: " << g.Name << ", " << g.Description() << "\n";
  // Without details, only the summary line is printed.
  if (!details) return;
  std::cout << "  command set " << g.CommandSetText() << ", buffer program: typical "
            << DatasheetSeconds(g.BufferProgramTypical) << ", at most "
            << DatasheetSeconds(g.BufferProgramMax) << "\n  sector erase: typical "
            << DatasheetSeconds(g.SectorEraseTypical) << ", at most "
            << DatasheetSeconds(g.SectorEraseMax) << "\n";
  // The word-program times and the block-locking line are printed only for parts where
  // IntelCommands() holds.
  if (g.IntelCommands()) {
    std::cout << "  word program: typical " << DatasheetSeconds(g.WordProgramTypical)
              << ", at most " << DatasheetSeconds(g.WordProgramMax) << "\n  blocks "
              << (g.BlockLocking ? "locked at power-up: each is unlocked before its erase"
                                 : "not locked by the part")
              << "\n";
  }
}
