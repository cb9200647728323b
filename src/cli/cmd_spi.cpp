// pinloom-cli spi id / program / verify / read: the SPI Flasher page, headless. The
// options set the session's page settings, then the job runs on them as the "program"
// button runs on its page.

#include <filesystem>
#include <iostream>

#include "cli/cli_device.h"
#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

// One shared instance serves every spi subcommand; the defaults mean "not given".
struct TSpiOptions : TDeviceOptions {
  std::string flash;
  std::string sck, mosi, miso, cs;
  std::string image;
  int startSector = -1;  // -1: the page's
  bool noVerify = false;
  bool fastSpi = false;
  std::string out;
  // Kept as text so RunSpi can parse it with ParseInteger, which allows the 0x form named in the
  // help.
  std::string address = "0";
  // Unset means to the end of the flash, or an open length with auto.
  std::optional<uint32_t> length;
  std::string format;  // "": by the image's name
  std::string offset;  // "": the start sector's address
};

// Selects a port in one of the page's pin lists; false (logged) when the device has none.
bool SelectPort(TChoice& list, const std::string& label, const std::string& port) {
  // An empty port means the option was not given, and the pin list keeps its selection.
  if (port.empty()) return true;
  const int item = list.IndexOf(port);
  if (item < 0) {
    AddToProtocol(label + ": the device has no port " + port, clRed);
    return false;
  }
  list.Select(item);
  return true;
}

// The page's settings from the options; those not given keep what they hold (a flash
// type chosen by nobody becomes M25PX16). "auto" chooses the part's own description.
bool SetPageSettings(TPageSettings& pages, const TSpiOptions& options, bool identify) {
  // --flash switches auto on or off; without it the project's SpiIdentify stays. "info" forces
  // identification below.
  if (!options.flash.empty()) pages.SpiIdentify = text::UpperCase(options.flash) == "AUTO";
  pages.SpiIdentify = pages.SpiIdentify || identify;
  if (!ParseFormatOption(options.format, pages.SpiFormat)) return false;
  // Three cases: auto selects no type; a given --flash selects that type; with neither and an
  // empty list text, M25PX16 is selected. Otherwise the empty name keeps the current selection and
  // skips the change handler.
  const std::string flash = pages.SpiIdentify ? ""
                            : !options.flash.empty()
                                ? options.flash
                                : (pages.SpiFlash.Text().empty() ? "M25PX16" : "");
  if (!flash.empty()) {
    const int item = pages.SpiFlash.IndexOf(flash);
    if (item < 0) {
      AddToProtocol("Unknown SPI flash type " + flash, clRed);
      return false;
    }
    pages.SpiFlash.Select(item);
    // The change handler runs only after a new type has been selected.
    pages.SpiFlashChanged();
  }
  // The pins are checked in SCK, MOSI, MISO, CS order (lists 0 to 3); the first failure stops the
  // chain, so later pins keep their selections.
  if (!SelectPort(pages.SpiPin(0), "SCK", options.sck) ||
      !SelectPort(pages.SpiPin(1), "MOSI", options.mosi) ||
      !SelectPort(pages.SpiPin(2), "MISO", options.miso) ||
      !SelectPort(pages.SpiPin(3), "CS", options.cs)) {
    return false;
  }
  // -1 keeps the page's selection. With auto the start list is not the part's, so the option is
  // not applied here; RunSpi puts it into the job settings instead.
  if (options.startSector >= 0 && !pages.SpiIdentify) {
    // Example: a start list of 32 items accepts 0 through 31.
    if (options.startSector >= pages.SpiStart.Count()) {
      AddToProtocol("No start sector " + std::to_string(options.startSector) + " on the " +
                        pages.SpiFlash.Text(),
                    clRed);
      return false;
    }
    pages.SpiStart.Select(options.startSector);
  }
  // A name given on the command line is the shell's: relative to the working directory,
  // not to the project file.
  if (!options.image.empty()) pages.SpiImage = std::filesystem::absolute(options.image).string();
  // --fast-spi turns the fast clocking on; without it the project's setting holds.
  if (options.fastSpi) pages.FastSpi = true;
  return true;
}

// Builds the whole JSON document on the session's job info; every key is always present, and
// identification, verify and geometry are null when the run produced none.
nlohmann::json ResultJson(TCliSession& session, const TSpiResult& result) {
  nlohmann::json doc = session.JobJson();
  doc["identification"] = nullptr;
  if (result.Identification) {
    std::string text;
    // The bytes become two-digit hex separated by single spaces, for example "01 02 03".
    for (uint8_t b : *result.Identification)
      text += (text.empty() ? "" : " ") + text::IntToHex(b, 2);
    doc["identification"] = text;
  }
  doc["image"] = result.ImagePath;
  doc["image_bytes"] = result.ImageBytes;
  doc["sectors_erased"] = result.SectorsErased;
  doc["pages_programmed"] = result.PagesProgrammed;
  doc["pages_skipped"] = result.PagesSkipped;
  doc["verify"] = nullptr;
  if (result.Verify) {
    doc["verify"] = {{"ok", result.Verify->Ok},
                     {"first_difference", result.Verify->FirstDifference},
                     {"differences", result.Verify->Differences}};
  }
  // The size of the data buffer the run returned.
  doc["bytes_read"] = result.Data.size();
  doc["stopped"] = result.Stopped;
  doc["part"] = result.Part;
  doc["geometry"] = result.Geometry ? SpiGeometryJson(*result.Geometry) : nlohmann::json();
  doc["image_summary"] = result.ImageSummary;
  return doc;
}

// What "spi info" adds to the one-line description: the commands and times the run uses.
void PrintGeometry(const TSpiGeometry& g) {
  // An opcode of 12 prints as "0Ch".
  auto opcode = [](uint8_t op) { return text::IntToHex(op, 2) + "h"; };
  std::cout << "  addressing: " << SpiAddressingName(g.Addressing) << ", read "
            << opcode(g.ReadOpcode) << ", page program " << opcode(g.ProgramOpcode) << ", pages of "
            << g.PageSize << " bytes\n";
  for (const TSpiEraseType& e : g.Erases) {
    std::cout << "  erase " << SizeText(e.Size) << ": " << opcode(e.Opcode)
              << (e.Opcode4 != 0 ? " (4-byte " + opcode(e.Opcode4) + ")" : "") << ", typical "
              << DatasheetSeconds(e.TypicalSeconds) << ", at most "
              << DatasheetSeconds(e.MaxSeconds) << "\n";
  }
  std::cout << "  page program: typical " << DatasheetSeconds(g.PageProgramTypical) << ", at most "
            << DatasheetSeconds(g.PageProgramMax) << "\n  busy: "
            << (g.FlagStatusPolling ? "flag status (70h) bit 7" : "status (05h) bit 0") << "\n";
}

// The part and the image a run found, before the job's summary line.
void PrintSummary(const std::string& command, const TSpiResult& result) {
  // Nothing about the part is printed unless both a part name and a geometry came back.
  if (!result.Part.empty() && result.Geometry) {
    std::cout << "flash: " << result.Part << ", " << result.Geometry->Description() << "\n";
    // Only "info" prints the detailed geometry.
    if (command == "info") PrintGeometry(*result.Geometry);
  }
  if (!result.ImageSummary.empty()) std::cout << "image: " << result.ImageSummary << "\n";
}

// Runs one spi subcommand: setup in the SelectDevice callback, one job, then the file write and
// empty-image checks, reported as JSON or text. Returns the exit code 0 or 1.
int RunSpi(TCliSession& session, const std::string& command, const TSpiOptions& options) {
  TSpiResult result;
  TSession& core = session.Core();
  // The address is parsed before device selection but checked inside the callback, so a bad
  // address fails setup and is logged.
  const std::optional<int32_t> address = text::ParseInteger(options.address);
  std::optional<uint32_t> offset;
  const bool ready = SelectDevice(session, options, [&] {
    if (!address || *address < 0) {
      AddToProtocol("--address is no address: " + options.address, clRed);
      return false;
    }
    if (!options.offset.empty()) {
      offset = ParseOffset(options.offset);
      if (!offset) return false;
    }
    // "info" always identifies by the part's own tables.
    return SetPageSettings(core.Settings(), options, command == "info");
  });
  // When setup fails no job runs, and the default-constructed result is reported.
  if (ready) {
    core.SettingsChanged();
    core.SetVerify(!options.noVerify);
    const bool identify = core.Settings().SpiIdentify;
    // The size of the page's type descriptor; with auto it is not used for the length.
    const int32_t flashSize = core.Settings().SPIFlash.Size;
    const auto from = static_cast<uint32_t>(address.value_or(0));
    // With "auto" the part's size is known only once it is identified: nothing asked
    // reads to its end.
    const std::optional<uint32_t> length =
        options.length || identify
            ? options.length
            : std::optional<uint32_t>(from < static_cast<uint32_t>(flashSize)
                                          ? static_cast<uint32_t>(flashSize) - from
                                          : 0);
    const TCliProgress progress(session);
    // "id" and "info" both identify, and any name other than program or verify reads.
    const TFlashJob job = command == "id" || command == "info" ? TFlashJob::Identify
                          : command == "program"               ? TFlashJob::Program
                          : command == "verify"                ? TFlashJob::Verify
                                                               : TFlashJob::Read;
    TSpiSettings settings = core.SpiSettings();
    settings.Offset = offset;
    // The type list's start sectors are not the part's: the option's (default 0) counts
    // the part's largest erase.
    if (identify) settings.StartSector = std::max(options.startSector, 0);
    // The start address and the length go to the job apart from the settings.
    result = core.RunSpi(settings, job, from, length);
  }
  // The file is written here, after the job, and only for a read that succeeded; a write failure
  // is logged and turns the result into a failure.
  if (command == "read" && result.Ok) {
    try {
      WriteFileChecked(options.out, std::string(result.Data.begin(), result.Data.end()));
    } catch (const EPinloomError& e) {
      AddToProtocol(e.what(), clRed);
      result.Ok = false;
    }
  }
  // An empty image passes the job itself, so it is refused here and logged.
  if ((command == "program" || command == "verify") && result.Ok && result.ImageBytes == 0) {
    AddToProtocol("image is empty: " + result.ImagePath, clRed);
    result.Ok = false;
  }
  if (session.Options().json) {
    session.PrintJson(ResultJson(session, result), result.Ok);
  } else {
    // The part and image lines come before the outcome line.
    PrintSummary(command, result);
    session.PrintOutcome("spi " + command, result.Ok);
  }
  return result.Ok ? 0 : 1;
}

// Every subcommand gets the same device, flash, pin and clocking options, bound to the same shared
// fields.
void AddPageOptions(CLI::App* sub, TSpiOptions& options) {
  AddDeviceOptions(sub, options);
  sub->add_option("--flash", options.flash,
                  "M25PX16, M25PX32, M25PX64 (default M25PX16), or auto: the part's JEDEC ID "
                  "and SFDP tables");
  sub->add_option("--sck", options.sck, "port wired to the flash's clock (C)");
  sub->add_option("--mosi", options.mosi, "port wired to the flash's data input (D)");
  sub->add_option("--miso", options.miso, "port wired to the flash's data output (Q)");
  sub->add_option("--cs", options.cs, "port wired to the flash's chip select (S#)");
  sub->add_flag("--fast-spi", options.fastSpi,
                "clock the flash with two chained scans per bit instead of three");
  // Lets options this subcommand does not know be taken by the parent commands.
  sub->fallthrough();
}

// Only program and verify register these options.
void AddImageOptions(CLI::App* sub, TSpiOptions& options) {
  sub->add_option("--image", options.image,
                  "the image: raw binary, Intel HEX, S-record or ELF (default: the project's)");
  sub->add_option("--start-sector", options.startSector,
                  "first 64 KiB sector (with auto: of the largest erase) a raw image goes to "
                  "(default 0)")
      ->check(SectorNumber());
  AddFormatOptions(sub, options.format, options.offset);
}

}  // namespace

// Every subcommand shares one options object and one command name.
TCliCommand RegisterSpiCommand(CLI::App& app) {
  CLI::App* spi = app.add_subcommand("spi", "identify, program, verify or read an SPI flash");
  spi->require_subcommand(1);
  auto options = std::make_shared<TSpiOptions>();
  // Set by the callback of the parsed subcommand and read by the runner at run time.
  auto command = std::make_shared<std::string>();
  // add captures spi and options by reference; it is only called inside this function, while both
  // are alive.
  auto add = [&](const std::string& name, const std::string& help) {
    CLI::App* sub = spi->add_subcommand(name, help);
    AddPageOptions(sub, *options);
    // name is captured by value, since the parameter refers to a temporary string.
    sub->callback([command, name] { *command = name; });
    return sub;
  };
  add("id", "read the flash's identification");
  add("info", "identify the flash by its JEDEC ID and SFDP tables and say what they describe");
  CLI::App* program = add("program", "erase, program and verify an image");
  AddImageOptions(program, *options);
  program->add_flag("--no-verify", options->noVerify, "do not read the image back");
  CLI::App* verify = add("verify", "compare the flash with an image");
  AddImageOptions(verify, *options);
  CLI::App* read = add("read", "read a range of the flash into a file");
  // --out is required only for read.
  read->add_option("--out", options->out, "file to write")->required();
  read->add_option("--address", options->address, "first address (default 0; 0x... for hex)");
  read->add_option("--length", options->length, "bytes (default: to the end of the flash)");
  return {spi,
          [options, command](TCliSession& session) { return RunSpi(session, *command, *options); }};
}
