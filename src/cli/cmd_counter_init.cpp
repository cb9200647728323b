// pinloom-cli counter / init: the Binary Counter and Init pages, headless.

#include <iostream>

#include "cli/cli_device.h"
#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

struct TCounterOptions : TDeviceOptions {
  std::vector<std::string> bits;  // ports of bits 0 ... 5; none: the page's six
  std::optional<std::string> pause;
};

// --bits and --pause as such: at most six ports, none twice, a pause in milliseconds.
bool CheckCounterOptions(const TCounterOptions& options) {
  // --bits may name up to TBinaryCounter::kBits ports; giving none keeps the page's own bit lists,
  // so an empty vector passes this check.
  if (options.bits.size() > TBinaryCounter::kBits) {
    AddToProtocol("--bits takes at most 6 ports", clRed);
    return false;
  }
  // This compares each port with every earlier one, so the message names the first repeated pair.
  // For example, --bits A,B,A reports bits 0 and 2.
  for (size_t k = 0; k < options.bits.size(); ++k) {
    for (size_t j = 0; j < k; ++j) {
      if (options.bits[j] == options.bits[k]) {
        AddToProtocol("--bits names " + options.bits[k] + " twice (bits " + std::to_string(j) +
                          " and " + std::to_string(k) + ")",
                      clRed);
        return false;
      }
    }
  }
  // An absent --pause counts as 0 and passes, so the message below dereferences options.pause only
  // when it was given and is either not a decimal number or negative.
  const std::optional<int32_t> pause =
      options.pause ? text::ParseDecimal(*options.pause) : std::optional<int32_t>(0);
  if (!pause || *pause < 0) {
    AddToProtocol("--pause takes milliseconds (0 or more), not " + *options.pause, clRed);
    return false;
  }
  return true;
}

// Selects the ports of --bits in the bit lists by exact match, as a project does;
// false (logged) for a port the device does not have.
bool SelectCounterPorts(TPageSettings& pages, const std::vector<std::string>& ports) {
  // Port k goes into bit list k, in the order given. When a port is missing, the bits before it
  // stay selected and the rest are left as they were.
  for (size_t k = 0; k < ports.size(); ++k) {
    TChoice& list = pages.CounterBit(k);
    // A negative index means the list has no entry with exactly this text.
    const int item = list.IndexOf(ports[k]);
    if (item < 0) {
      AddToProtocol("Bit " + std::to_string(k) + ": the device has no port " + ports[k], clRed);
      return false;
    }
    list.Select(item);
  }
  return true;
}

// The counter's settings: the page's, with --bits driving only the pins it names.
TCounterSettings CounterSettings(const TPageSettings& pages, const TCounterOptions& options) {
  TCounterSettings settings = pages.Counter();
  // With --bits, the counter is cut to as many bits as ports were named. For example, --bits A,B,C
  // sets Bits to 3. Without --bits, the page's own count stays.
  if (!options.bits.empty()) settings.Bits = static_cast<int>(options.bits.size());
  return settings;
}

nlohmann::json CounterPorts(const TCounterSettings& settings) {
  nlohmann::json ports = nlohmann::json::array();
  // Only the first Bits entries of Ports are reported, which matches the count that
  // CounterSettings set.
  for (int k = 0; k < settings.Bits; ++k) ports.push_back(settings.Ports[static_cast<size_t>(k)]);
  return ports;
}

int RunCounter(TCliSession& session, const TCounterOptions& options) {
  TSession& core = session.Core();
  TPageSettings& pages = core.Settings();
  TCounterResult result;
  // The option check runs first, and port selection goes to SelectDevice as a callback. Either
  // failure skips the run but still reaches the output below.
  bool ok = CheckCounterOptions(options) &&
            SelectDevice(session, options, [&] { return SelectCounterPorts(pages, options.bits); });
  if (ok) {
    // A given --pause is written into the page settings before SettingsChanged. Without it, the
    // page's or project's pause stays.
    if (options.pause) pages.CounterPause = *options.pause;
    core.SettingsChanged();
    // The progress object lives only for the rest of this block, so it spans the counter run and
    // ends with it.
    const TCliProgress progress(session);
    result = core.RunCounter(CounterSettings(pages, options));
    if (result.FailedTransfers > 0) {
      AddToProtocol("Counter: " + std::to_string(result.FailedTransfers) +
                        " scans or batches failed on the adapter",
                    clRed);
    }
    // Success needs the counter to have run and every adapter transfer to have succeeded. Logging
    // the failed count above does not change this.
    ok = result.Ran && result.FailedTransfers == 0;
  }
  // The JSON document is printed on failure too. In that case result keeps its default values,
  // while bits still comes from the current page settings.
  if (session.Options().json) {
    nlohmann::json doc = session.JobJson();
    doc["steps"] = result.Steps;
    doc["bits"] = CounterPorts(CounterSettings(pages, options));
    doc["pause"] = result.Pause;
    session.PrintJson(doc, ok);
  } else {
    session.PrintOutcome("counter", ok);
  }
  return ok ? 0 : 1;
}

struct TInitOptions : TDeviceOptions {
  std::string script;
};

// The script file's lines (CR, LF or CR LF), as the Init page's memo holds them.
std::optional<std::vector<std::string>> ReadScript(const std::string& path) {
  // The text passes through the same memo type the Init page uses, so the line splitting matches
  // the page's.
  TMemo memo("script");
  try {
    memo.UserSetText(ReadRegularFile(path));  // a FIFO is refused, not waited on
  } catch (const EPinloomError& e) {
    AddToProtocol(e.what(), clRed);
    return std::nullopt;
  }
  return memo.Lines();
}

// The script's problems, after the system's own lines: errors in red, warnings in
// orange, each naming its line.
void LogInitProblems(const TInitResult& result) {
  // Problems are logged in the order the result holds them, each with its script line number.
  for (const TInitProblem& problem : result.Problems) {
    AddToProtocol("Init script line " + std::to_string(problem.Line) + ": " + problem.Text,
                  problem.Error ? clRed : clOrange);
  }
}

nlohmann::json InitJson(TCliSession& session, const TInitResult& result) {
  nlohmann::json problems = nlohmann::json::array();
  for (const TInitProblem& problem : result.Problems) {
    problems.push_back({{"line", problem.Line},
                        {"severity", problem.Error ? "error" : "warning"},
                        {"text", problem.Text}});
  }
  // The errors and warnings counts come from the result's own counting methods, next to the full
  // problem list.
  return {{"cells", session.CellsJson()},
          {"lines_run", result.LinesRun},
          {"errors", result.Errors()},
          {"warnings", result.Warnings()},
          {"problems", std::move(problems)}};
}

int RunInit(TCliSession& session, const TInitOptions& options) {
  // Without --script, the project's script (the Init page's memo).
  TSession& core = session.Core();
  // Without --script and with a project loaded, the project's stored lines are used. In every
  // other case, including a given --script with a project loaded, ReadScript reads options.script.
  const std::optional<std::vector<std::string>> script =
      options.script.empty() && session.ProjectLoaded() ? std::optional(core.Settings().InitLines)
                                                        : ReadScript(options.script);
  bool ok = script.has_value();
  if (!ok) {
    // The message depends on whether --script was empty, not on why reading failed.
    AddToProtocol(options.script.empty() ? "No Init script: give --script FILE or --project FILE"
                                         : "Init script not readable: " + options.script,
                  clRed);
  }
  // The steps run in order and stop at the first failure: select the device, require a completed
  // Sample, then enter EXTEST before any script line is shifted.
  ok =
      ok && SelectDevice(session, options) && core.Sample() == TSampleResult::Done && core.Extest();
  TInitResult result;
  if (ok) {
    // The script, whether read from a file or taken from the project, replaces the Init lines in
    // the settings before SettingsChanged.
    core.Settings().InitLines = *script;
    core.SettingsChanged();
    result = core.RunInit(*script);
    LogInitProblems(result);
    // A scan captures before it updates: this one reads the pins as the script left them.
    ok = core.Extest() && result.Errors() == 0;
  }
  // When a step before the run failed, the output shows the default result with zero lines run.
  if (session.Options().json) {
    session.PrintJson(InitJson(session, result), ok);
  } else {
    session.PrintCells();
    std::cout << "init: " << result.LinesRun << " lines run, " << result.Errors() << " errors, "
              << result.Warnings() << " warnings" << (ok ? "  OK" : "  FAILED") << "\n";
  }
  return ok ? 0 : 1;
}

}  // namespace

TCliCommand RegisterCounterCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("counter", "step six pins through the values 0 ... 63");
  // The options are held by a shared pointer so that the run lambda returned below keeps them
  // alive after registration.
  auto options = std::make_shared<TCounterOptions>();
  AddDeviceOptions(sub, *options);
  // The comma delimiter lets one --bits value list several ports, in bit order.
  sub->add_option("--bits", options->bits,
                  "ports of bits 0 ... 5, separated by commas; only these pins count (default: "
                  "the six bit lists, as the page or the project sets them); a port named "
                  "twice is refused")
      ->delimiter(',');
  sub->add_option("--pause", options->pause,
                  "pause after each step in ms, a whole number of 0 or more (default 0)");
  return {sub, [options](TCliSession& session) { return RunCounter(session, *options); }};
}

// This text becomes the help footer of the init subcommand.
constexpr const char* kInitSyntax =
    "Init script: one line per pin, COMMAND,PORT; text from // on is a comment, letter case\n"
    "and spaces do not matter, empty lines are skipped. Every line addresses the port's\n"
    "control cell (the cell that switches its output driver) and is shifted at once:\n"
    "  OUT,PORT   the output driver on: the control cell gets its enabling value\n"
    "  IN,PORT    the output driver off (the pin released): the disabling value\n"
    "  N,PORT     a number: its lowest 8 bits, 0 or not, written into the control cell\n"
    "Example (demo/init.txt):  IN,UART_TX   // released\n"
    "                          OUT,NWP      // driven\n"
    "A line naming a port the device does not have, or whose command is neither IN, OUT\n"
    "nor a number, is an error: exit 1. A port without a control cell changes nothing: a\n"
    "warning, counted in the summary.";

TCliCommand RegisterInitCommand(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("init", "sample, extest, then run an Init values script on the pins");
  auto options = std::make_shared<TInitOptions>();
  AddDeviceOptions(sub, *options);
  sub->add_option("--script", options->script,
                  "the script: one command,port line each (default: the one of --project)");
  sub->footer(kInitSyntax);
  return {sub, [options](TCliSession& session) { return RunInit(session, *options); }};
}
