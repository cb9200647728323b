// pinloom-cli chain [sample | extest | check]: the whole chain at once. Every device
// gets its BSDL file from the library (the installed files, the project's directory,
// --bsdl-dir) or from --device-bsdl; pins are named DEVICE.PORT, where DEVICE is the
// position, a --ref name, the BSDL entity or the database description.

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <memory>

#include "bscan/device_check.h"
#include "cli/cli_chain.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "platform/text_utils.h"

namespace {

// Resolves a device by any name FindDevice accepts. On failure it logs the reason in red, prefixed
// "Chain:", and returns nullopt so the caller can stop with false. The index is narrowed to
// int32_t because the session's per-device setters take int32_t positions.
std::optional<int32_t> PositionOf(TSession& core, const std::string& name) {
  std::string why;
  const std::optional<size_t> device = core.ChainModel().FindDevice(name, &why);
  if (!device) {
    AddToProtocol("Chain: " + why, clRed);
    return std::nullopt;
  }
  return static_cast<int32_t>(*device);
}

}  // namespace

// Splits at the first '=', so "1=a=b" gives "1" and "a=b". "U2", "=U2" and "1=" are rejected and
// logged, and `left` and `right` keep whatever they held before.
bool SplitAssignment(const std::string& text, std::string& left, std::string& right) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
    AddToProtocol("Chain: expected NAME=VALUE, got " + text, clRed);
    return false;
  }
  left = text.substr(0, eq);
  right = text.substr(eq + 1);
  return true;
}

// Applies each NAME=REF in order and stops at the first failure. References applied before that
// failure stay set. An empty list succeeds.
bool ApplyDeviceRefs(TSession& core, const std::vector<std::string>& refs) {
  std::string left, right;
  for (const std::string& ref : refs) {
    if (!SplitAssignment(ref, left, right)) return false;
    const std::optional<int32_t> position = PositionOf(core, left);
    if (!position || !core.SetDeviceRef(*position, right)) return false;
  }
  return true;
}

// The BSDL directories are set before ConnectAndDetect runs. The references are applied right
// after detection, so --no-bsdl and --device-bsdl below can already name a device by its --ref
// name.
bool PrepareChain(TCliSession& session, const TChainOptions& options) {
  TSession& core = session.Core();
  core.SetBsdlDirectories(options.bsdlDirs);
  if (!ConnectAndDetect(session) || !ApplyDeviceRefs(core, options.refs)) return false;
  // Reused by each --device-bsdl entry; SplitAssignment overwrites both on success.
  std::string left, right;
  for (const std::string& device : options.noBsdl) {
    const std::optional<int32_t> position = PositionOf(core, device);
    if (!position || !core.SetDeviceBsdl(*position, "")) return false;
  }
  // Runs after --no-bsdl, so a device named by both options gets the --device-bsdl file last.
  // `options.force` lets a file be used that disagrees with the chain.
  for (const std::string& file : options.deviceBsdl) {
    if (!SplitAssignment(file, left, right)) return false;
    const std::optional<int32_t> position = PositionOf(core, left);
    if (!position || !core.SetDeviceBsdl(*position, right, options.force)) return false;
  }
  return true;
}

namespace {

// A device with no database entry gets an empty description, and a device without a file gets an
// empty bsdl_file and entity rather than null.
nlohmann::json DevicesJson(const TSession& core) {
  nlohmann::json devices = nlohmann::json::array();
  for (const TChainDevice& d : core.ChainDevices()) {
    devices.push_back({{"position", d.Position},
                       {"idcode", d.IDCode},
                       {"name", d.Name()},
                       {"description", d.Known ? d.Entry.Description : ""},
                       {"ir_length", d.IRLength},
                       {"bsdl_file", d.HasFile() ? d.File->Path : ""},
                       {"entity", d.HasFile() ? d.File->Entity : ""},
                       {"instruction", d.Instruction}});
  }
  return devices;
}

void PrintDevices(const TSession& core) {
  // The name column as wide as the longest name (a database description can be long).
  size_t nameWidth = 16;
  for (const TChainDevice& d : core.ChainDevices())
    nameWidth = std::max(nameWidth, d.Name().size() + 2);
  const auto name = static_cast<int>(nameWidth);
  // std::left stays set on std::cout, so the row values below are left-aligned too.
  std::cout << std::left << std::setw(4) << "pos" << std::setw(11) << "IDCODE" << std::setw(name)
            << "name" << std::setw(4) << "IR" << std::setw(12) << "instruction"
            << "BSDL file\n";
  for (const TChainDevice& d : core.ChainDevices()) {
    std::cout << std::setw(4) << d.Position << std::setw(11) << d.IDCode << std::setw(name)
              << d.Name() << std::setw(4) << d.IRLength << std::setw(12) << d.Instruction
              << (d.HasFile() ? d.File->Path : "(none: BYPASS)") << "\n";
  }
}

// Every pin of every device that has a capture: the input cell's value, else the output
// cell's.
nlohmann::json PinsJson(const TSession& core) {
  nlohmann::json pins = nlohmann::json::array();
  // Only devices that have a capture contribute pins. The boolean value is written as 1 or 0.
  for (const TChainPinValue& value : CapturedPins(core.ChainDevices())) {
    pins.push_back({{"pin", value.Name},
                    {"position", value.Pin.Device},
                    {"port", value.Pin.Port},
                    {"cell", value.Cell},
                    {"value", value.Value ? 1 : 0}});
  }
  return pins;
}

int Report(TCliSession& session, bool ok) {
  const TSession& core = session.Core();
  // Pins are gathered even when `ok` is false, so a failed run's JSON still shows whatever was
  // captured.
  const nlohmann::json pins = PinsJson(core);
  if (session.Options().json) {
    session.PrintJson({{"devices", DevicesJson(core)}, {"pins", pins}}, ok);
  } else {
    // Text output: the pin name padded to 32 columns, then 0 or 1. The devices table is not
    // printed here.
    for (const nlohmann::json& pin : pins) {
      std::cout << std::left << std::setw(32) << pin["pin"].get<std::string>()
                << pin["value"].get<int>() << "\n";
    }
  }
  return ok ? 0 : 1;
}

int RunList(TCliSession& session, const TChainOptions& options) {
  const bool ok = PrepareChain(session, options);
  // Under --json the devices are printed even when preparation failed. Text output prints the
  // table only on success.
  if (session.Options().json) {
    session.PrintJson({{"devices", DevicesJson(session.Core())}}, ok);
  } else if (ok) {
    PrintDevices(session.Core());
  }
  return ok ? 0 : 1;
}

int RunSample(TCliSession& session, const TChainOptions& options) {
  // ChainSample runs only when PrepareChain succeeded, because of the short-circuit &&.
  return Report(session, PrepareChain(session, options) && session.Core().ChainSample());
}

}  // namespace

// Every device with a file is first put in SAMPLE. Then each device that owns a --set or --enable
// pin is switched to EXTEST, so devices not named keep sampling. --hold is applied last, which
// sets its instruction on the device after everything above.
bool SetUpExtest(TSession& core, const TChainOptions& options) {
  for (const TChainDevice& d : core.ChainDevices()) {
    if (d.HasFile() && !core.SetDeviceInstruction(d.Position, "SAMPLE")) return false;
  }
  const auto drive = [&core](const std::string& name) {
    const std::optional<TChainPin> pin = core.FindChainPin(name);
    // Fails when the name matches no chain pin. The instruction is set on the device that owns the
    // pin.
    return pin && core.SetDeviceInstruction(static_cast<int32_t>(pin->Device), "EXTEST");
  };
  std::string left, right;
  for (const std::string& set : options.set) {
    if (!SplitAssignment(set, left, right)) return false;
    // Only the exact texts "0" and "1" are accepted; "true" or "01" fail.
    if (right != "0" && right != "1") {
      AddToProtocol("Chain: a pin's value is 0 or 1, got " + set, clRed);
      return false;
    }
    if (!drive(left) || !core.SetChainPin(left, right == "1")) return false;
  }
  for (const std::string& name : options.enable) {
    if (!drive(name) || !core.EnableChainPin(name, true)) return false;
  }
  for (const std::string& hold : options.hold) {
    if (!SplitAssignment(hold, left, right)) return false;
    const std::optional<int32_t> position = PositionOf(core, left);
    // The instruction is upper-cased, so "--hold U2=highz" sets "HIGHZ".
    if (!position || !core.SetDeviceInstruction(*position, text::UpperCase(right))) return false;
  }
  return true;
}

namespace {

int RunExtest(TCliSession& session, const TChainOptions& options) {
  TSession& core = session.Core();
  // Each step runs only when the one before it succeeded. Report then prints whatever pins were
  // captured.
  const bool ok =
      PrepareChain(session, options) && SetUpExtest(core, options) && core.ChainExtest();
  return Report(session, ok);
}

// The single-device check for each device with a file, the file loaded as `check
// --bsdl` loads it.
int RunCheck(TCliSession& session, const TChainOptions& options) {
  TSession& core = session.Core();
  bool ok = PrepareChain(session, options);
  nlohmann::json results = nlohmann::json::array();
  // When preparation failed, the list stays empty, so nothing is probed and `checked` stays 0.
  const std::vector<TChainDevice> devices = ok ? core.ChainDevices() : std::vector<TChainDevice>{};
  size_t checked = 0;
  for (const TChainDevice& d : devices) {
    if (!d.HasFile()) continue;
    ++checked;
    // Loads the device's file into the single-device model and selects the device, so ProbeDevice
    // reads this device's identity and IR length.
    core.LoadBsdl(d.File->Path);
    core.SelectDevice(d.Position);
    const std::vector<TCheckRow> rows = ProbeDevice(core.Bsdl().Identity, core.Bsdl().IRLength,
                                                    core.Chain(), d.Position, core.BScan());
    const bool match = !AnyMismatch(rows);
    AddToProtocol("Device " + std::to_string(d.Position) +
                      (match ? " matches the BSDL file" : " does not match the BSDL file"),
                  match ? clGreen : clRed);
    // A mismatch fails the command, but the remaining devices are still checked and reported.
    ok = ok && match;
    if (!session.Options().json) {
      for (const TCheckRow& row : rows) {
        std::cout << std::left << std::setw(16) << d.Name() << std::setw(17) << row.What
                  << std::setw(36) << row.OnChain << std::setw(36) << row.InFile
                  << CheckOutcomeName(row.Outcome) << "\n";
      }
    }
    results.push_back({{"position", d.Position},
                       {"name", d.Name()},
                       {"checks", CheckRowsJson(rows)},
                       {"ok", match}});
  }
  // A chain with no device that has a BSDL file fails even though nothing mismatched.
  ok = ok && checked > 0;
  // In text mode the rows were already printed inside the loop; only JSON prints here.
  if (session.Options().json) session.PrintJson({{"devices", results}}, ok);
  return ok ? 0 : 1;
}

}  // namespace

// Binds the repeatable file and reference options to the shared TChainOptions fields that
// PrepareChain reads.
void AddChainFileOptions(CLI::App* sub, TChainOptions& options) {
  sub->add_option("--bsdl-dir", options.bsdlDirs,
                  "a directory of BSDL files searched after the installed ones (repeatable)");
  sub->add_option("--device-bsdl", options.deviceBsdl,
                  "POSITION=FILE: the BSDL file of one device (repeatable)");
  sub->add_option("--no-bsdl", options.noBsdl,
                  "DEVICE: no BSDL file for a device, which stays in BYPASS (repeatable)");
  sub->add_option("--ref", options.refs,
                  "POSITION=NAME: a reference designator that names a device's pins, e.g. "
                  "1=U2 (repeatable)");
}

namespace {

void AddChainOptions(CLI::App* sub, TChainOptions& options) {
  AddChainFileOptions(sub, options);
  // Passed to SetDeviceBsdl for --device-bsdl files only.
  sub->add_flag("--force", options.force,
                "use a --device-bsdl file that disagrees with the chain (IDCODE, IR length)");
}

}  // namespace

TCliCommand RegisterChainCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "chain", "the whole chain: every device with its BSDL file and instruction");
  auto options = std::make_shared<TChainOptions>();
  AddChainOptions(sub, *options);
  // Each sub-command uses fallthrough, so options it does not define, such as --ref after
  // "sample", go to the parent "chain" command. They fill the same TChainOptions.
  CLI::App* sample =
      sub->add_subcommand("sample", "capture every pin of every device with a BSDL file")
          ->fallthrough();
  CLI::App* extest =
      sub->add_subcommand("extest",
                          "drive the pins named, then read back every pin on the chain "
                          "(devices not driven stay in SAMPLE/PRELOAD)")
          ->fallthrough();
  extest->add_option("--set", options->set, "DEVICE.PORT=0|1: a pin's output value (repeatable)");
  extest->add_option("--enable", options->enable,
                     "DEVICE.PORT: switch a pin's output driver on (repeatable)");
  extest->add_option("--hold", options->hold,
                     "DEVICE=INSTRUCTION: hold a device in HIGHZ, CLAMP, BYPASS ... (repeatable)");
  CLI::App* check =
      sub->add_subcommand("check",
                          "check each device with a BSDL file: IDCODE, IR length, IR capture "
                          "and boundary length (drives no pin)")
          ->fallthrough();
  // Zero or one sub-command: none lists the chain, and two are rejected by the parser.
  sub->require_subcommand(0, 1);
  return {sub, [options, sample, extest, check](TCliSession& session) {
            // The parsed() checks pick the action. With no sub-command given, the command falls to
            // RunList.
            if (sample->parsed()) return RunSample(session, *options);
            if (extest->parsed()) return RunExtest(session, *options);
            if (check->parsed()) return RunCheck(session, *options);
            return RunList(session, *options);
          }};
}
