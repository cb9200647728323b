// pinloom-cli nor id | program | verify | read: the NOR Flash page, headless. The page's
// controls hold the settings (a project sets them); the options given here override
// single controls.

#include <filesystem>
#include <iostream>
#include <optional>

#include "app/uMain.h"
#include "cli/cli_device.h"
#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/text_utils.h"

namespace {

enum class TNorAction { Id, Info, Program, Verify, Read };

struct TNorOptions : TDeviceOptions {
  std::optional<std::string> image;
  std::optional<int> startSector;
  std::optional<std::string> flash;
  std::optional<std::string> mode;
  bool noVerify = false;
  std::string out;
  uint32_t address = 0;
  std::optional<uint32_t> length;
  std::string format, offset;
};

// Selects `item` in a list, as a user would; false (logged) when the list has none.
bool SelectItem(TComboBox& list, const std::string& item, const std::string& what) {
  const int index = list.IndexOf(item);
  if (index < 0) {
    AddToProtocol("Unknown " + what + ": " + item, clRed);
    return false;
  }
  list.SetItemIndex(index);
  return true;
}

// The page's controls with the options' overrides; the type and mode as the change
// handler sets them up.
bool ApplyOverrides(const TNorOptions& options, bool identify) {
  TForm1& form = *Form1;
  const TNorJob project = form.NorJob;
  form.NorJob.Identify =
      identify || (options.flash ? text::UpperCase(*options.flash) == "AUTO" : project.Identify);
  form.NorJob.StartSector = options.startSector.value_or(0);
  if (!ApplyImageOptions(options.format, options.offset, form.NorJob.Format, form.NorJob.Offset)) {
    return false;
  }
  if (options.format.empty()) form.NorJob.Format = project.Format;
  if (form.NorJob.Identify) {
    if (options.mode && !SelectItem(form.combo_nor_flash_mode, text::UpperCase(*options.mode),
                                    "bus mode (BYTE or WORD)")) {
      return false;
    }
    if (options.image) {
      form.txt_norflash_binary.SetText(std::filesystem::absolute(*options.image).string());
    }
    return true;
  }
  if (options.flash && !SelectItem(form.combo_norflash, *options.flash, "NOR flash type")) {
    return false;
  }
  if (options.mode && !SelectItem(form.combo_nor_flash_mode, text::UpperCase(*options.mode),
                                  "bus mode (BYTE or WORD)")) {
    return false;
  }
  const int startIndex = form.combo_norflash_address.ItemIndex();
  form.combo_norflashChange();
  const int start = options.startSector.value_or(std::max(startIndex, 0));
  if (start < 0 || static_cast<size_t>(start) >= form.combo_norflash_address.Items().size()) {
    AddToProtocol("Start sector out of range: " + std::to_string(start), clRed);
    return false;
  }
  form.combo_norflash_address.SetItemIndex(start);
  if (options.image) {
    form.txt_norflash_binary.SetText(std::filesystem::absolute(*options.image).string());
  }
  return true;
}

uint64_t ImageSize() {
  return ImageDataBytes(
      ResolveAgainstFile(Form1->txt_norflash_binary.Text(), Form1->ProjectFileName),
      Form1->NorJob.Format);
}

int RunNor(TCliSession& session, const TNorOptions& options, TNorAction action) {
  TForm1& form = *Form1;
  nlohmann::json result;
  bool ok = SelectDevice(session, options) && ApplyOverrides(options, action == TNorAction::Info);
  if (ok) {
    // With "auto" the type list and its start list are not what the run uses.
    const bool identify = form.NorJob.Identify;
    result["flash"] = identify ? "auto" : form.combo_norflash.Text();
    result["mode"] = form.combo_nor_flash_mode.Text();
    result["start_sector"] =
        identify ? form.NorJob.StartSector : form.combo_norflash_address.ItemIndex();
  }
  if (ok && (action == TNorAction::Id || action == TNorAction::Info)) {
    const TNorIdResult id = form.RunNorIdentify();
    if (id.Geometry) {
      result["part"] = id.Part;
      result["geometry"] = NorGeometryJson(*id.Geometry);
    }
    ok = id.Read && id.Matches && (!id.CfiAnswered || id.CfiAgrees);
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
    form.ItemVerifyAfterProgramming.SetChecked(!options.noVerify);
    const TCliProgress progress(session, form.ProgressGauge, "nor program", ImageSize());
    const TNorRunResult run = form.RunNorProgramming();
    ok = run.Succeeded;
    result["image_bytes"] = run.ImageBytes;
    result["sectors_erased"] = run.SectorsErased;
    result["pages_programmed"] = run.PagesProgrammed;
    result["pages_skipped"] = run.PagesSkipped;
    result["stopped"] = run.Stopped;
    if (run.Verified) result["verified"] = *run.Verified;
    result["part"] = run.Part;
    result["image_summary"] = run.ImageSummary;
  } else if (ok && action == TNorAction::Verify) {
    const TCliProgress progress(session, form.ProgressGauge, "nor verify", ImageSize());
    const TNorVerifyResult verify = form.RunNorVerify();
    ok = verify.Ok();
    result["words"] = verify.Words;
    result["different_words"] = verify.DifferentWords;
    if (verify.DifferentWords > 0) {
      result["first_difference"] = text::IntToHex(verify.FirstDifference, 8);
    }
  } else if (ok && action == TNorAction::Read) {
    // With "auto" the part's size is known only once it is identified.
    const auto size = static_cast<uint32_t>(std::max(form.NORFlash.Size, 0));
    const std::optional<uint32_t> length =
        options.length || form.NorJob.Identify
            ? options.length
            : std::optional<uint32_t>(size > options.address ? size - options.address : 0);
    const TCliProgress progress(session, form.ProgressGauge, "nor read", length.value_or(0));
    ok = form.RunNorRead(options.address, length, options.out);
    std::error_code error;
    const uintmax_t written = std::filesystem::file_size(options.out, error);
    result["address"] = options.address;
    result["length"] = ok && !error ? written : length.value_or(0);
    result["out"] = options.out;
  }
  result["ok"] = ok;
  if (session.Options().json) {
    session.PrintJson(result);
  } else {
    std::cout << "nor: " << result.dump() << "\n";
  }
  return ok ? 0 : 1;
}

void AddPageOptions(CLI::App* sub, TNorOptions& options) {
  AddDeviceOptions(sub, options);
  sub->add_option("--flash", options.flash,
                  "flash type: S29GL128N, S29GL256N, S29GL512N, or auto: the part's CFI query");
  sub->add_option("--mode", options.mode, "bus mode: BYTE or WORD");
  sub->add_option("--start-sector", options.startSector, "start sector (item of the start list)");
  sub->fallthrough();
}

}  // namespace

TCliCommand RegisterNorCommand(CLI::App& app) {
  CLI::App* nor = app.add_subcommand("nor", "program, verify, read or identify the NOR flash");
  nor->require_subcommand(1);
  auto options = std::make_shared<TNorOptions>();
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
  read->add_option("--out", options->out, "the file to write")->required();
  read->add_option("--address", options->address, "first byte address (default 0)");
  read->add_option("--length", options->length, "bytes (default: to the end of the flash)");
  read->callback([action] { *action = TNorAction::Read; });

  return {nor,
          [options, action](TCliSession& session) { return RunNor(session, *options, *action); }};
}
