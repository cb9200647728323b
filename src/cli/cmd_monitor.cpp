// pinloom-cli monitor: samples chosen pins over and over, prints each pin's edges and
// writes a waveform with the host's time of each capture. With --bsdl (or a project) it
// watches that device alone; without, every device of the chain that has a BSDL file, as
// pinloom-cli chain names them. Ctrl-C ends it with the file complete.

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>

#include "cli/cli_chain.h"
#include "cli/cli_device.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "monitor/pin_monitor.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

struct TMonitorOptions : TDeviceOptions, TPinOptions {
  TChainOptions chain;
  std::vector<std::string> pins;
  std::string duration;
  uint64_t samples = 0;
  std::string vcd;
};

// How the names of pins find their device on the board (an index of its devices), each
// logging why it found none: by a DEVICE prefix, or for a name without one.
struct TDeviceLookup {
  std::function<std::optional<size_t>(const std::string& device)> ByName;
  std::function<std::optional<size_t>(const std::string& pin)> ByPin;
};

std::optional<size_t> NotFound(const std::string& why) {
  AddToProtocol("monitor: " + why, clRed);
  return std::nullopt;
}

// The selected device: the only one on the board, named by its entity or position.
TDeviceLookup SelectedDeviceLookup(const TPinBoard& board) {
  const TDevicePins& device = board.Devices().front();
  return {[&device](const std::string& name) -> std::optional<size_t> {
            if (text::SameText(name, device.Name()) || name == std::to_string(device.Position()))
              return 0;
            return NotFound(name + ": the device is " + device.Name() + " (position " +
                            std::to_string(device.Position()) + ")");
          },
          [](const std::string&) -> std::optional<size_t> { return 0; }};
}

// The whole chain: a device by the chain's names, a pin without one by the port that
// only one device has.
TDeviceLookup ChainLookup(const TChainModel& chain, const TPinBoard& board) {
  const auto onBoard = [&chain, &board](size_t position) -> std::optional<size_t> {
    for (size_t k = 0; k < board.Devices().size(); ++k) {
      if (board.Devices()[k].Position() == static_cast<int32_t>(position)) return k;
    }
    return NotFound(chain.Devices().at(position).Name() + " has no BSDL file");
  };
  return {[&chain, onBoard](const std::string& name) -> std::optional<size_t> {
            std::string why;
            const std::optional<size_t> position = chain.FindDevice(name, &why);
            return position ? onBoard(*position) : NotFound(why);
          },
          [&chain, onBoard](const std::string& pin) -> std::optional<size_t> {
            std::string why;
            const std::optional<TChainPin> found = chain.FindPin(pin, &why);
            return found ? onBoard(found->Device) : NotFound(why);
          }};
}

// The pins the options name: [DEVICE.]PORT or [DEVICE.]package pin. Nothing (logged)
// when one is unknown or has no boundary cell.
std::optional<std::vector<TMonitorSignal>> ResolvePins(const TPinBoard& board,
                                                       const TDeviceLookup& lookup,
                                                       const std::vector<std::string>& names) {
  std::vector<TMonitorSignal> signals;
  for (const std::string& name : names) {
    // Port names hold no dot, so the last one separates the device.
    const size_t dot = name.rfind('.');
    const std::string pinName = dot == std::string::npos ? name : name.substr(dot + 1);
    const std::optional<size_t> index =
        dot == std::string::npos ? lookup.ByPin(name) : lookup.ByName(name.substr(0, dot));
    if (!index) return std::nullopt;
    const TDevicePins& device = board.Devices()[*index];
    const int32_t pin = device.Find(pinName);
    if (pin < 0) {
      NotFound("no pin " + pinName + " on " + device.Name());
      return std::nullopt;
    }
    const TPinInfo& info = device.Pins()[static_cast<size_t>(pin)];
    if (!info.Cells.Observes() && !info.Cells.Drives()) {
      NotFound(device.Name() + "." + pinName + " has no boundary cell");
      return std::nullopt;
    }
    signals.push_back({*index, static_cast<size_t>(pin), device.Name() + "." + info.Port});
  }
  return signals;
}

// The selected device, its pins driven first when the options say (Sample, then
// EXTEST: each sample then drives them). False (logged) when a step fails.
bool PrepareSelectedDevice(TCliSession& session, const TMonitorOptions& options) {
  TSession& core = session.Core();
  if (!SelectDevice(session, options)) return false;
  if (options.set.empty() && options.enable.empty()) return true;
  return core.Sample() == TSampleResult::Done && ApplyPinOptions(core, options);
}

// The whole chain, the devices whose pins the options drive in EXTEST (entered when
// sampling starts), the others in SAMPLE/PRELOAD.
bool PrepareChainDevices(TCliSession& session, const TMonitorOptions& options) {
  TChainOptions chain = options.chain;
  chain.force = options.force;
  chain.set = options.set;
  chain.enable = options.enable;
  if (!PrepareChain(session, chain)) return false;
  session.Core().SetPinScope(TPinScope::WholeChain);
  return (chain.set.empty() && chain.enable.empty()) || SetUpExtest(session.Core(), chain);
}

std::string StatusLine(const TMonitorResult& result) {
  char head[64];
  std::snprintf(head, sizeof head, "monitor %llu samples  %.1f/s ",
                static_cast<unsigned long long>(result.Samples), result.SamplesPerSecond());
  std::string line = head;
  for (const TPinEdges& pin : result.Pins) line += " " + pin.Name + "=" + pin.Level;
  return line;
}

void PrintSummary(const TMonitorResult& result, std::optional<uint32_t> tckHz) {
  std::printf("%-24s %-5s %10s %10s\n", "pin", "level", "rising", "falling");
  for (const TPinEdges& pin : result.Pins) {
    std::printf("%-24s %-5c %10llu %10llu\n", pin.Name.c_str(), pin.Level,
                static_cast<unsigned long long>(pin.Rising),
                static_cast<unsigned long long>(pin.Falling));
  }
  std::printf("%llu samples in %.3f s (%.1f samples/s), TCK %s%s\n",
              static_cast<unsigned long long>(result.Samples), result.Seconds,
              result.SamplesPerSecond(),
              tckHz ? (std::to_string(*tckHz) + " Hz").c_str() : "unknown",
              result.Cancelled ? ", stopped" : "");
}

nlohmann::json ResultJson(const TMonitorResult& result, std::optional<uint32_t> tckHz,
                          const std::string& vcd) {
  nlohmann::json pins = nlohmann::json::array();
  for (const TPinEdges& pin : result.Pins) {
    pins.push_back({{"name", pin.Name},
                    {"level", std::string(1, pin.Level)},
                    {"rising", pin.Rising},
                    {"falling", pin.Falling}});
  }
  nlohmann::json json = {{"cancelled", result.Cancelled},
                         {"samples", result.Samples},
                         {"seconds", result.Seconds},
                         {"samples_per_second", result.SamplesPerSecond()},
                         {"pins", pins}};
  json["tck_hz"] = tckHz ? nlohmann::json(*tckHz) : nlohmann::json(nullptr);
  json["vcd"] = vcd.empty() ? nlohmann::json(nullptr) : nlohmann::json(vcd);
  return json;
}

int RunMonitor(TCliSession& session, const TMonitorOptions& options) {
  TSession& core = session.Core();
  const auto fail = [&session](const std::string& why) {
    if (!why.empty()) AddToProtocol("monitor: " + why, clRed);
    if (session.Options().json) session.PrintJson({}, false);
    return 1;
  };
  const bool wholeChain = options.bsdl.empty() && !session.ProjectLoaded();
  if (!(wholeChain ? PrepareChainDevices(session, options)
                   : PrepareSelectedDevice(session, options))) {
    return fail("");
  }
  TPinBoard board = core.PinBoard();
  if (board.Devices().empty()) return fail("no device of the chain has a BSDL file");
  const std::optional<std::vector<TMonitorSignal>> signals = ResolvePins(
      board, wholeChain ? ChainLookup(core.ChainModel(), board) : SelectedDeviceLookup(board),
      options.pins);
  if (!signals) return fail("");
  const std::optional<uint32_t> tckHz = core.TckHz();
  std::unique_ptr<TMonitorVcd> vcd;
  if (!options.vcd.empty()) {
    try {
      vcd = std::make_unique<TMonitorVcd>(options.vcd, *signals, tckHz);
    } catch (const EPinloomError& e) {
      return fail(e.what());
    }
  }

  TMonitorLimits limits;
  if (options.samples > 0) limits.Samples = options.samples;
  if (!options.duration.empty()) limits.Seconds = ParseDuration(options.duration);
  if (!limits.Samples && !limits.Seconds) AddToProtocol("monitor: sampling until Ctrl-C", clGray);

  TPinMonitor monitor(core.PinSource(), board, *signals);
  TMonitorHooks hooks;
  hooks.Vcd = vcd.get();
  hooks.Cancelled = [&session] { return session.Interrupted() != 0; };
  auto lastShown = std::chrono::steady_clock::now();
  hooks.Progress = [&session, &lastShown](const TMonitorResult& result) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown < std::chrono::milliseconds(100)) return;
    lastShown = now;
    session.SetStatus(StatusLine(result));
  };
  TMonitorResult result;
  try {
    result = monitor.Run(limits, hooks);
  } catch (const EPinloomError& e) {
    session.ClearStatus();
    return fail(e.what());
  }
  session.ClearStatus();
  if (!result.Ok) AddToProtocol("monitor: a scan failed; the last values are stale", clRed);
  // Stopped by Ctrl-C or SIGTERM: the program exits as every interrupted command does
  // (130), with the summary and the waveform of the samples taken.
  const std::optional<std::string> stopped =
      result.Cancelled ? std::optional<std::string>("stopped by a signal after " +
                                                    std::to_string(result.Samples) + " samples")
                       : std::nullopt;
  if (stopped) AddToProtocol("monitor: " + *stopped, clOrange);
  const bool ok = result.Ok && !stopped;
  if (session.Options().json) {
    session.PrintJson(ResultJson(result, tckHz, options.vcd), ok, stopped);
  } else {
    PrintSummary(result, tckHz);
  }
  return ok ? 0 : 1;
}

}  // namespace

TCliCommand RegisterMonitorCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "monitor", "sample pins over and over: edges per pin and a waveform (VCD) in host time");
  auto options = std::make_shared<TMonitorOptions>();
  AddDeviceOptions(sub, *options);
  sub->add_option("--pins", options->pins,
                  "pins to watch, comma-separated: PORT, package pin or DEVICE.PORT (without "
                  "--bsdl: of every chain device with a BSDL file, DEVICE as chain names it)")
      ->delimiter(',')
      ->required();
  auto* duration =
      sub->add_option("--duration", options->duration, "how long: 10s, 500ms, 2m (up to a week)")
          ->check(CLI::Validator(
              [](const std::string& value) {
                return ParseDuration(value) ? std::string()
                                            : "not a duration from 1 ns to a week: " + value;
              },
              "DURATION"));
  sub->add_option("--samples", options->samples, "how many samples")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1'000'000'000'000}))
      ->excludes(duration);
  sub->add_option("--vcd", options->vcd, "write the waveform to FILE (a regular file)");
  AddPinOptions(sub, *options);
  AddChainFileOptions(sub, options->chain);
  return {sub, [options](TCliSession& session) { return RunMonitor(session, *options); }};
}
