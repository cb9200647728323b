// pinloom-cli counter / init: the Binary Counter and Init pages, headless.

#include <iostream>

#include "cli/cli_device.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

struct TCounterOptions : TDeviceOptions {
  std::vector<std::string> bits;  // ports of bits 0 ... 5
  std::optional<std::string> pause;
};

// Selects the ports of --bits in the six bit lists by exact match, as a project does;
// false (logged) for a port the device does not have.
bool SelectCounterPorts(TPageSettings& pages, const std::vector<std::string>& ports) {
  if (ports.size() > TBinaryCounter::kBits) {
    AddToProtocol("--bits takes at most 6 ports", clRed);
    return false;
  }
  for (size_t k = 0; k < ports.size(); ++k) {
    TChoice& list = pages.CounterBit(k);
    const int item = list.IndexOf(ports[k]);
    if (item < 0) {
      AddToProtocol("Bit " + std::to_string(k) + ": the device has no port " + ports[k], clRed);
      return false;
    }
    list.Select(item);
  }
  return true;
}

nlohmann::json CounterPorts(const TCounterSettings& settings) {
  nlohmann::json ports = nlohmann::json::array();
  for (const std::string& port : settings.Ports) ports.push_back(port);
  return ports;
}

int RunCounter(TCliSession& session, const TCounterOptions& options) {
  TSession& core = session.Core();
  TPageSettings& pages = core.Settings();
  TCounterResult result;
  bool ok = SelectDevice(session, options) && SelectCounterPorts(pages, options.bits);
  if (ok) {
    if (options.pause) pages.CounterPause = *options.pause;
    core.SettingsChanged();
    result = core.RunCounter(pages.Counter());
    if (result.FailedTransfers > 0) {
      AddToProtocol("Counter: " + std::to_string(result.FailedTransfers) +
                        " scans or batches failed on the adapter",
                    clRed);
    }
    ok = result.Ran && result.FailedTransfers == 0;
  }
  if (session.Options().json) {
    session.PrintJson(
        {{"steps", result.Steps}, {"bits", CounterPorts(pages.Counter())}, {"ok", ok}});
  } else {
    std::cout << "counter: " << result.Steps << " steps on";
    for (const std::string& port : pages.Counter().Ports) std::cout << " " << port;
    std::cout << (ok ? "  OK" : "  FAILED") << "\n";
  }
  return ok ? 0 : 1;
}

struct TInitOptions : TDeviceOptions {
  std::string script;
};

// The script file's lines (CR, LF or CR LF), as the Init page's memo holds them.
std::optional<std::vector<std::string>> ReadScript(const std::string& path) {
  TMemo memo("script");
  try {
    memo.UserSetText(ReadRegularFile(path));  // a FIFO is refused, not waited on
  } catch (const EPinloomError& e) {
    AddToProtocol(e.what(), clRed);
    return std::nullopt;
  }
  return memo.Lines();
}

int RunInit(TCliSession& session, const TInitOptions& options) {
  // Without --script, the project's script (the Init page's memo).
  TSession& core = session.Core();
  const std::optional<std::vector<std::string>> script =
      options.script.empty() && session.ProjectLoaded() ? std::optional(core.Settings().InitLines)
                                                        : ReadScript(options.script);
  bool ok = script.has_value();
  if (!ok) AddToProtocol("Init script not readable: " + options.script, clRed);
  ok =
      ok && SelectDevice(session, options) && core.Sample() == TSampleResult::Done && core.Extest();
  if (ok) {
    core.Settings().InitLines = *script;
    core.SettingsChanged();
    core.RunInit(*script);
    // A scan captures before it updates: this one reads the pins as the script left them.
    ok = core.Extest();
  }
  if (session.Options().json) {
    session.PrintJson({{"cells", session.CellsJson()}, {"ok", ok}});
  } else {
    session.PrintCells();
  }
  return ok ? 0 : 1;
}

}  // namespace

TCliCommand RegisterCounterCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("counter", "step six pins through the values 0 ... 63");
  auto options = std::make_shared<TCounterOptions>();
  AddDeviceOptions(sub, *options);
  sub->add_option("--bits", options->bits, "ports of bits 0 ... 5 (default: the first six ports)")
      ->delimiter(',');
  sub->add_option("--pause", options->pause, "pause after each step in ms (default 0)");
  return {sub, [options](TCliSession& session) { return RunCounter(session, *options); }};
}

TCliCommand RegisterInitCommand(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("init", "sample, extest, then run an Init values script on the pins");
  auto options = std::make_shared<TInitOptions>();
  AddDeviceOptions(sub, *options);
  sub->add_option("--script", options->script,
                  "the script: one command,port line each (default: the one of --project)");
  return {sub, [options](TCliSession& session) { return RunInit(session, *options); }};
}
