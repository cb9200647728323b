/*
 * Runs the sampling loop. Each Refresh of the source is applied to the board, and each watched
 * pin's level is read from the board to count rising and falling edges. Changes are forwarded to
 * the optional waveform. TMonitorVcd wraps TVcdWriter; one variable per watched signal is
 * identified by its index. ParseDuration turns command-line text into seconds.
 */
#include "monitor/pin_monitor.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/vcd_writer.h"

namespace {

// Longer runs are a typing error, not a measurement.
constexpr double kMaxSeconds = 7 * 24 * 3600.0;

// Only differences of this value are used, so the clock's epoch does not matter.
uint64_t SteadyNowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::string RateText(const TMonitorResult& result) {
  char text[128];
  std::snprintf(text, sizeof text, "%llu samples in %.6f s: %.1f samples/s",
                static_cast<unsigned long long>(result.Samples), result.Seconds,
                result.SamplesPerSecond());
  return text;
}

}  // namespace

double TMonitorResult::SamplesPerSecond() const {
  // Counts intervals between captures: 11 samples over 2 s give 10 / 2 = 5.0 samples/s. One
  // sample, or no elapsed time, gives 0.
  return Samples > 1 && Seconds > 0 ? static_cast<double>(Samples - 1) / Seconds : 0.0;
}

// ---- Waveform ------------------------------------------------------------------------

TMonitorVcd::TMonitorVcd(const std::string& path, const std::vector<TMonitorSignal>& watched,
                         std::optional<uint32_t> tckHz)
    : tck_(tckHz ? "TCK " + std::to_string(*tckHz) + " Hz" : "TCK unknown") {
  std::vector<TVcdWriter::TVar> vars;
  // "MCU.TIN0" splits at the first dot into scope "MCU" and name "TIN0"; a name without a dot goes
  // into scope "pins". The variable id is k, the index that Change is given.
  for (size_t k = 0; k < watched.size(); ++k) {
    const std::string& name = watched[k].Name;
    const size_t dot = name.find('.');
    vars.push_back({dot == std::string::npos ? "pins" : name.substr(0, dot),
                    dot == std::string::npos ? name : name.substr(dot + 1),
                    static_cast<uint32_t>(k)});
  }
  TVcdWriter::THeader header;
  header.Version = "pinloom monitor";
  header.Timescale = "1ns";
  header.Top = "chain";
  header.Comment = "host time of each capture; " + tck_;
  writer_ = std::make_unique<TVcdWriter>(path, header, vars, std::string(watched.size(), 'x'), 0);
}

TMonitorVcd::~TMonitorVcd() = default;

void TMonitorVcd::Change(uint64_t timeNs, uint32_t signal, char level) {
  writer_->Change(timeNs, signal, level);
}

void TMonitorVcd::Finish(const TMonitorResult& result, uint64_t endNs) {
  writer_->Comment(RateText(result) + "; " + tck_);
  writer_->Flush(endNs);
}

// ---- Sampling ------------------------------------------------------------------------

TPinMonitor::TPinMonitor(TPinStateSource& source, TPinBoard& board,
                         std::vector<TMonitorSignal> watched)
    : source_(source), board_(board), signals_(std::move(watched)) {}

TMonitorResult TPinMonitor::Run(const TMonitorLimits& limits, const TMonitorHooks& hooks) {
  const auto now = hooks.NowNs ? hooks.NowNs : SteadyNowNs;
  TMonitorResult result;
  for (const TMonitorSignal& signal : signals_) result.Pins.push_back({signal.Name});
  const uint64_t start = now();
  // `last` starts at `start`, so a run with no sample finishes the waveform at time 0.
  uint64_t first = 0, last = start;
  result.Ok = source_.Start();
  TPinScan scan;
  while (result.Ok) {
    if (limits.Samples && result.Samples >= *limits.Samples) break;
    // The time limit counts from the first capture, not from Start, and is checked only once a
    // sample exists.
    if (limits.Seconds && result.Samples > 0 &&
        static_cast<double>(last - first) * 1e-9 >= *limits.Seconds)
      break;
    if (!source_.Refresh(scan)) {
      result.Ok = false;
      break;
    }
    last = now();
    if (result.Samples++ == 0) first = last;
    board_.Apply(scan);
    for (size_t k = 0; k < signals_.size(); ++k) {
      const TMonitorSignal& signal = signals_[k];
      // at() throws when a signal's device or pin index is outside the board.
      const char level = PinLevel(board_.Devices().at(signal.Device).State(signal.Pin));
      TPinEdges& edges = result.Pins[k];
      // Level starts at 'x', so the first sample always records a change without counting an edge.
      // Only a direct 0 to 1 or 1 to 0 counts, so 0, z, 1 adds no edge.
      if (level == edges.Level) continue;
      if (edges.Level == '0' && level == '1') ++edges.Rising;
      if (edges.Level == '1' && level == '0') ++edges.Falling;
      edges.Level = level;
      // Waveform times count from before Start, so the time Start took comes before the first
      // change.
      if (hooks.Vcd != nullptr) hooks.Vcd->Change(last - start, static_cast<uint32_t>(k), level);
    }
    result.Seconds = static_cast<double>(last - first) * 1e-9;
    if (hooks.Progress) hooks.Progress(result);
    // Checked after the sample is counted, so a cancelled run keeps the sample it just took.
    if (hooks.Cancelled && hooks.Cancelled()) {
      result.Cancelled = true;
      break;
    }
  }
  // What the board shows is from before the failure.
  if (!result.Ok) board_.MarkStale();
  if (hooks.Vcd != nullptr) hooks.Vcd->Finish(result, last - start);
  return result;
}

// ---- Options -------------------------------------------------------------------------

std::optional<double> ParseDuration(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // At least one digit is needed; leading blanks and a leading '+' are refused.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  const std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
  static constexpr std::array<std::pair<std::string_view, double>, 7> kUnits{
      {{"", 1}, {"s", 1}, {"ms", 1e-3}, {"us", 1e-6}, {"ns", 1e-9}, {"m", 60}, {"h", 3600}}};
  for (const auto& [name, scale] : kUnits) {
    if (unit != name) continue;
    const double seconds = value * scale;
    // Rejects 0, negatives, infinity, NaN and anything over 604800 s.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxSeconds) return std::nullopt;
    return seconds;
  }
  return std::nullopt;
}
