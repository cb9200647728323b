#pragma once
// The pin monitor: samples chosen pins over and over through a pin source (one scan per
// sample), counts each pin's edges and records a waveform with the host's time of each
// capture. It stops after a number of samples, after a time, when told to cancel, or
// when a scan fails; the waveform file is complete in every case.
//
// Usage:
//   TPinMonitor monitor(source, board, {{0, pinIndex, "MCU.TIN0"}, ...});
//   TMonitorVcd vcd(path, monitor.Signals(), tckHz);      // before sampling: refuses a FIFO
//   TMonitorHooks hooks; hooks.Vcd = &vcd; hooks.Cancelled = ...;
//   TMonitorResult r = monitor.Run(limits, hooks);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/pin_board.h"
#include "monitor/pin_source.h"

class TVcdWriter;

// A pin to watch: a pin of a device of the board, and the name it is shown by.
struct TMonitorSignal {
  size_t Device = 0;  // index into the board's devices
  size_t Pin = 0;     // index into the device's pins
  std::string Name;   // "MCU.TIN0"
};

struct TMonitorLimits {
  std::optional<uint64_t> Samples;  // none: no limit
  std::optional<double> Seconds;    // none: no limit
};

struct TPinEdges {
  std::string Name;
  char Level = 'x';  // after the last sample
  uint64_t Rising = 0;
  uint64_t Falling = 0;
};

struct TMonitorResult {
  bool Ok = false;         // no scan failed
  bool Cancelled = false;  // stopped by the cancel hook
  uint64_t Samples = 0;
  double Seconds = 0;  // from the first capture to the last
  std::vector<TPinEdges> Pins;
  double SamplesPerSecond() const;
};

// A value change dump of the watched pins: time in nanoseconds of the host's clock from
// the monitor's start, one variable per pin (scope: the device; name: the pin), 'x'
// until the first capture. The header's $comment names the TCK, the closing one the
// sample count, time and rate.
class TMonitorVcd {
 public:
  // Throws EPinloomError when the path is not a regular file or cannot be written.
  TMonitorVcd(const std::string& path, const std::vector<TMonitorSignal>& watched,
              std::optional<uint32_t> tckHz);
  ~TMonitorVcd();
  TMonitorVcd(const TMonitorVcd&) = delete;
  TMonitorVcd& operator=(const TMonitorVcd&) = delete;

  void Change(uint64_t timeNs, uint32_t signal, char level);
  // The closing comment and the last time stamp; the file is complete afterwards.
  // Throws EPinloomError when writing failed.
  void Finish(const TMonitorResult& result, uint64_t endNs);

 private:
  std::unique_ptr<TVcdWriter> writer_;
  std::string tck_;
};

struct TMonitorHooks {
  TMonitorVcd* Vcd = nullptr;
  // Asked after every sample; true ends the run.
  std::function<bool()> Cancelled;
  // After every sample, with the run so far.
  std::function<void(const TMonitorResult&)> Progress;
  // Nanoseconds of a monotonic clock; the steady clock when none.
  std::function<uint64_t()> NowNs;
};

class TPinMonitor {
 public:
  TPinMonitor(TPinStateSource& source, TPinBoard& board, std::vector<TMonitorSignal> watched);

  const std::vector<TMonitorSignal>& Signals() const { return signals_; }
  // Starts the source and samples until a limit, the cancel hook or a failed scan.
  TMonitorResult Run(const TMonitorLimits& limits, const TMonitorHooks& hooks);

 private:
  TPinStateSource& source_;
  TPinBoard& board_;
  std::vector<TMonitorSignal> signals_;
};

// A duration as given on a command line: a number with a unit (ns, us, ms, s, m, h; s
// when none), such as "10s", "500ms", "1.5". None for anything else, for 0 or less and
// for more than a week.
std::optional<double> ParseDuration(std::string_view text);
