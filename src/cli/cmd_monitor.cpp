// pinloom-cli monitor: samples chosen pins of a chain device over and over, prints each
// pin's edges and writes a waveform with the host's time of each capture. Ctrl-C ends
// it with the file complete.

#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/cli_device.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"
#include "monitor/pin_monitor.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

struct TMonitorOptions : TDeviceOptions, TPinOptions {
  std::vector<std::string> pins;
  std::string duration;
  uint64_t samples = 0;
  std::string vcd;
};

// The pins the options name: PORT, a package pin, or DEVICE.PORT with the device's name
// or chain position. Nothing (logged) when one is unknown or has no boundary cell.
std::optional<std::vector<TMonitorSignal>> ResolvePins(const TPinBoard& board,
                                                       const std::vector<std::string>& names) {
  const TDevicePins& device = board.Devices().front();
  std::vector<TMonitorSignal> signals;
  for (const std::string& name : names) {
    const size_t dot = name.find('.');
    std::string pinName = name;
    if (dot != std::string::npos) {
      const std::string prefix = name.substr(0, dot);
      if (!text::SameText(prefix, device.Name()) && prefix != std::to_string(device.Position())) {
        AddToProtocol("monitor: " + name + ": the device is " + device.Name() + " (position " +
                          std::to_string(device.Position()) + ")",
                      clRed);
        return std::nullopt;
      }
      pinName = name.substr(dot + 1);
    }
    const int32_t pin = device.Find(pinName);
    if (pin < 0) {
      AddToProtocol("monitor: no pin " + pinName + " on " + device.Name(), clRed);
      return std::nullopt;
    }
    const TPinInfo& info = device.Pins()[static_cast<size_t>(pin)];
    if (!info.Cells.Observes() && !info.Cells.Drives()) {
      AddToProtocol("monitor: " + pinName + " has no boundary cell", clRed);
      return std::nullopt;
    }
    signals.push_back({0, static_cast<size_t>(pin), device.Name() + "." + info.Port});
  }
  return signals;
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
  if (!SelectDevice(session, options)) return fail("");
  if (!options.set.empty() || !options.enable.empty()) {
    // Drive the pins first: the device then stays in EXTEST and each sample drives them.
    if (core.Sample() != TSampleResult::Done || !ApplyPinOptions(core, options)) return fail("");
  }
  TPinBoard board = core.PinBoard();
  const std::optional<std::vector<TMonitorSignal>> signals = ResolvePins(board, options.pins);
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
                  "pins to watch, comma-separated: PORT, package pin or DEVICE.PORT")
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
  return {sub, [options](TCliSession& session) { return RunMonitor(session, *options); }};
}
