// pinloom-cli nor id | program | verify | read: the NOR Flash page, headless. The
// session's page settings hold them (a project sets them); the options given here
// override single settings.

#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/cli_device.h"
#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/text_utils.h"

namespace {

// The order of these enumerators is the index into kActionNames at the end of RunNor, so a new
// action needs its name inserted at the same position there.
enum class TNorAction { Id, Info, Program, Verify, Read };
// The commands' names, in the order of TNorAction.
constexpr const char* kActionNames[] = {"nor id", "nor info", "nor program", "nor verify",
                                        "nor read"};

// RegisterNorCommand makes a single shared instance for all five subcommands, so a field is filled
// only by a subcommand that registers an option for it; an unset optional means the page's setting
// is kept.
struct TNorOptions : TDeviceOptions {
  std::optional<std::string> image;
  // Unset keeps the page's start selection when a type is chosen; with auto RunNor reads it as
  // sector 0 of the part.
  std::optional<int> startSector;
  // A type name from the page's list, or "auto" in any letter case.
  std::optional<std::string> flash;
  std::optional<std::string> mode;
  bool noVerify = false;
  std::string out;
  // Byte address where "nor read" starts; without --length the read runs from here to the end of
  // the flash.
  uint32_t address = 0;
  std::optional<uint32_t> length;
  // Raw texts for ParseFormatOption and ParseOffset; an empty text means the option was not given.
  std::string format, offset;
};

// Selects `item` in a list, as a user would; false (logged) when the list has none.
bool SelectItem(TChoice& list, const std::string& item, const std::string& what) {
  // A negative index is the not-found answer, and the list's selection is then left as it was.
  const int index = list.IndexOf(item);
  if (index < 0) {
    AddToProtocol("Unknown " + what + ": " + item, clRed);
    return false;
  }
  list.Select(index);
  return true;
}

// The page's controls with the options' overrides; the type and mode as the change
// handler sets them up. "auto" (and `identify`) chooses the part's own CFI query: the
// type list and its start sectors then do not apply.
bool ApplyOverrides(TPageSettings& pages, const TNorOptions& options, bool identify) {
  // --flash switches auto on or off explicitly; without it the project's NorIdentify stays. The
  // text is upper-cased first, so "auto" and "Auto" both match.
  if (options.flash) pages.NorIdentify = text::UpperCase(*options.flash) == "AUTO";
  // "nor info" forces identification even when a type is given, so "nor info --flash S29GL256N"
  // ignores the type: the return below comes before the type is selected.
  pages.NorIdentify = pages.NorIdentify || identify;
  if (!ParseFormatOption(options.format, pages.NorFormat)) return false;
  // The mode is upper-cased before the lookup, so a lower-case --mode finds an upper-case list
  // item.
  if (options.mode &&
      !SelectItem(pages.NorMode, text::UpperCase(*options.mode), "bus mode (BYTE or WORD)")) {
    return false;
  }
  // A path given on the command line is resolved against the working directory before it is
  // stored.
  if (options.image) pages.NorImage = std::filesystem::absolute(*options.image).string();
  // With identification, the type selection, the start list and its range check are all skipped;
  // RunNor takes the start sector from the option instead.
  if (pages.NorIdentify) return true;
  if (options.flash && !SelectItem(pages.NorFlash, *options.flash, "NOR flash type")) {
    return false;
  }
  // Saved before NorFlashChanged runs, so the earlier selection can be reapplied once the change
  // handler has set the start list up again.
  const int startIndex = pages.NorStart.Index;
  pages.NorFlashChanged();
  // Without --start-sector, the page's selection: none stays none (the run refuses it).
  const int start = options.startSector.value_or(startIndex);
  // Only the upper bound is checked here. Example: with 128 start sectors, 0 through 127 are
  // accepted and 128 is logged and refused.
  if (start >= pages.NorStart.Count()) {
    AddToProtocol("Start sector out of range: " + std::to_string(start), clRed);
    return false;
  }
  pages.NorStart.Select(start);
  return true;
}

// An empty image is programmed and verified without a fault, and is no success here.
bool ImageEmpty(uint64_t size, const TNORFlashType& flash) {
  // The caller chooses the unit: program passes image bytes, verify passes the count of words
  // compared.
  if (size > 0) return false;
  AddToProtocol("image is empty: " + flash.FileName, clRed);
  return true;
}

// Runs one nor subcommand: device selection with the overrides, the optional offset parse, then at
// most one job, reported as JSON or as an outcome line. Returns the exit code 0 or 1.
int RunNor(TCliSession& session, const TNorOptions& options, TNorAction action) {
  TSession& core = session.Core();
  TPageSettings& pages = core.Settings();
  nlohmann::json result;
  // The overrides run inside SelectDevice as a callback, and ok holds what SelectDevice returns;
  // Info passes identify=true.
  bool ok = SelectDevice(
      session, options, [&] { return ApplyOverrides(pages, options, action == TNorAction::Info); });
  // Constructed before any job and destroyed on return, so its lifetime spans every job below.
  const TCliProgress progress(session);
  std::optional<uint32_t> offset;
  // A bad offset text sets ok to false, which skips every job below but still prints the outcome.
  if (ok && !options.offset.empty()) {
    offset = ParseOffset(options.offset);
    ok = offset.has_value();
  }
  // With "auto" the type list's start sectors are not the part's: the option's (default
  // 0) counts the part's sectors.
  const bool identify = pages.NorIdentify;
  // With a chosen type, the page's selected start index is used as is; when setup succeeded,
  // ApplyOverrides has already range-checked it.
  const int startSector = identify ? options.startSector.value_or(0) : pages.NorStart.Index;
  // The setup keys go into the result only when setup succeeded.
  if (ok) {
    core.SettingsChanged();
    result["flash"] = identify ? "auto" : pages.NorFlash.Text();
    result["mode"] = pages.NorMode.Text();
    result["start_sector"] = startSector;
  }
  // The job on the page's settings; the descriptor keeps the pins its checks found.
  auto run = [&](TFlashJob job, TNorSettings settings) {
    // Every job gets the same start sector and offset, so what a job uses matches the start_sector
    // reported above.
    settings.StartSector = startSector;
    settings.Offset = offset;
    TNorJobResult done = core.RunNor(settings, job);
    // With auto, the page's type descriptor is left as it was.
    if (!identify) pages.NORFlash = done.Flash;
    return done;
  };
  // Id and Info run the same Identify job; Info differs only in the forced auto and the fuller
  // geometry print.
  if (ok && (action == TNorAction::Id || action == TNorAction::Info)) {
    const TNorIdResult id = run(TFlashJob::Identify, core.NorSettings()).Identify;
    if (id.Geometry) {
      result["part"] = id.Part;
      result["geometry"] = NorGeometryJson(*id.Geometry);
      if (!session.Options().json) PrintNorGeometry(*id.Geometry, action == TNorAction::Info);
    }
    // Identification fails when the ID could not be read or does not match, or when CFI answered
    // and disagrees; a part that gives no CFI answer can still pass.
    ok = id.Read && id.Matches && (!id.CfiAnswered || id.CfiAgrees);
    // The device ID is written as eight hex digits.
    result["device_id"] = text::IntToHex(id.DeviceID, 8);
    result["matches"] = id.Matches;
    if (id.CfiAnswered) {
      nlohmann::json regions = nlohmann::json::array();
      for (const auto& [sectors, bytes] : id.CfiRegions) {
        regions.push_back({{"sectors", sectors}, {"bytes", bytes}});
      }
      result["cfi"] = {{"size", id.CfiSize},
                       {"write_buffer", id.CfiWriteBuffer},
                       {"regions", regions},
                       {"agrees", id.CfiAgrees}};
    }
  } else if (ok && action == TNorAction::Program) {
    // Verification after programming is on unless --no-verify is given; it is set on the core
    // before the job runs.
    core.SetVerify(!options.noVerify);
    const TNorJobResult job = run(TFlashJob::Program, core.NorSettings());
    const TNorRunResult& program = job.Program;
    // Succeeded alone is not enough: a zero-byte image also fails, and ImageEmpty logs it.
    ok = program.Succeeded && !ImageEmpty(program.ImageBytes, job.Flash);
    result["image_bytes"] = program.ImageBytes;
    result["sectors_erased"] = program.SectorsErased;
    result["pages_programmed"] = program.PagesProgrammed;
    result["pages_skipped"] = program.PagesSkipped;
    result["stopped"] = program.Stopped;
    // The "verified" key is present only when the program result carries a verify outcome.
    if (program.Verified) result["verified"] = *program.Verified;
    result["part"] = program.Part;
    result["image_summary"] = program.ImageSummary;
    if (!session.Options().json && !program.ImageSummary.empty()) {
      std::cout << "image: " << program.ImageSummary << "\n";
    }
  } else if (ok && action == TNorAction::Verify) {
    const TNorJobResult job = run(TFlashJob::Verify, core.NorSettings());
    const TNorVerifyResult& verify = job.Verify;
    // Zero words compared fails even when Ok() holds.
    ok = verify.Ok() && !ImageEmpty(verify.Words, job.Flash);
    result["words"] = verify.Words;
    result["different_words"] = verify.DifferentWords;
    // first_difference is written only when at least one word differed.
    if (verify.DifferentWords > 0) {
      result["first_difference"] = text::IntToHex(verify.FirstDifference, 8);
    }
  } else if (ok && action == TNorAction::Read) {
    // With "auto" the part's size is known only once it is identified: nothing asked
    // reads to its end.
    const auto size = static_cast<uint32_t>(std::max(pages.NORFlash.Size, 0));
    // An explicit --length wins; with auto and no length it stays unset; otherwise the read covers
    // the rest of the flash, or 0 bytes when the address is past the end. Example: 16777216 bytes
    // and --address 1048576 give 15728640.
    const std::optional<uint32_t> length =
        options.length || identify
            ? options.length
            : std::optional<uint32_t>(size > options.address ? size - options.address : 0);
    TNorSettings settings = core.NorSettings();
    settings.ReadAddress = options.address;
    settings.ReadLength = length;
    settings.ReadPath = options.out;
    const TNorJobResult job = run(TFlashJob::Read, settings);
    ok = job.ReadOk;
    result["address"] = options.address;
    // On success this is the byte count actually read; otherwise the length that was asked for, or
    // 0 when it was unset.
    result["length"] = ok ? job.ReadBytes : length.value_or(0);
    result["out"] = options.out;
  }
  if (session.Options().json) {
    // Keys from JobJson overwrite any same-named keys set above.
    result.update(session.JobJson());
    session.PrintJson(result, ok);
  } else {
    // The action's integer value indexes kActionNames.
    session.PrintOutcome(kActionNames[static_cast<int>(action)], ok);
  }
  return ok ? 0 : 1;
}

// Every subcommand gets the same device and page options, bound to the same shared fields.
void AddPageOptions(CLI::App* sub, TNorOptions& options) {
  AddDeviceOptions(sub, options);
  sub->add_option("--flash", options.flash,
                  "flash type: S29GL128N, S29GL256N, S29GL512N, or auto: the part's CFI query");
  sub->add_option("--mode", options.mode, "bus mode: BYTE or WORD");
  sub->add_option("--start-sector", options.startSector, "start sector (item of the start list)")
      ->check(SectorNumber());
  // Lets options this subcommand does not know be taken by the parent commands.
  sub->fallthrough();
}

}  // namespace

TCliCommand RegisterNorCommand(CLI::App& app) {
  CLI::App* nor = app.add_subcommand("nor", "program, verify, read or identify the NOR flash");
  // Exactly one of the subcommands below must be given.
  nor->require_subcommand(1);
  // Shared pointers keep the options and the chosen action alive after this function returns,
  // because the callbacks and the returned runner capture them.
  auto options = std::make_shared<TNorOptions>();
  // Starts as Id; the parsed subcommand's callback overwrites it.
  auto action = std::make_shared<TNorAction>(TNorAction::Id);

  CLI::App* id = nor->add_subcommand("id", "read the identification and the CFI geometry");
  AddPageOptions(id, *options);
  id->callback([action] { *action = TNorAction::Id; });

  CLI::App* info =
      nor->add_subcommand("info", "identify the flash by its CFI query and say what it describes");
  AddPageOptions(info, *options);
  info->callback([action] { *action = TNorAction::Info; });

  CLI::App* program = nor->add_subcommand("program", "erase, program and verify the image");
  AddPageOptions(program, *options);
  program->add_option("--image", options->image,
                      "the image: raw binary, Intel HEX, S-record or ELF");
  AddFormatOptions(program, options->format, options->offset);
  program->add_flag("--no-verify", options->noVerify, "do not read the image back afterwards");
  program->callback([action] { *action = TNorAction::Program; });

  CLI::App* verify = nor->add_subcommand("verify", "compare the flash with the image");
  AddPageOptions(verify, *options);
  verify->add_option("--image", options->image,
                     "the image: raw binary, Intel HEX, S-record or ELF");
  AddFormatOptions(verify, options->format, options->offset);
  verify->callback([action] { *action = TNorAction::Verify; });

  CLI::App* read = nor->add_subcommand("read", "read a range of the flash into a file");
  AddPageOptions(read, *options);
  // --out is required only for read; the other subcommands leave it empty.
  read->add_option("--out", options->out, "the file to write")->required();
  read->add_option("--address", options->address, "first byte address (default 0)");
  read->add_option("--length", options->length, "bytes (default: to the end of the flash)");
  read->callback([action] { *action = TNorAction::Read; });

  // The runner reads the options and the action when it is called, after parsing has filled them.
  return {nor,
          [options, action](TCliSession& session) { return RunNor(session, *options, *action); }};
}
