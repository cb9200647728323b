#pragma once
// The Pins window's state, a view of the session: the package of the selected device,
// or of every chain device with a BSDL file, with each pin's state, the "Run" toggle that refreshes
// it with one scan per timer tick, the samples per second, clicks that drive a pin in EXTEST (drive
// 1, drive 0, release), a search that highlights pins by port or pin name, and the waveform strip:
// the last samples of the pins the user picks, which "Save as VCD" writes. The Qt window draws it
// and forwards the user's actions; everything runs on the user-interface thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "conntest/report.h"
#include "controls/controls.h"
#include "monitor/pin_board.h"
#include "monitor/pin_monitor.h"

class TSession;
enum class TSessionChange;

class TPinView : public TForm {
 public:
  // The samples the waveform strip keeps, and the pins it shows at most.
  static constexpr size_t kHistory = 400;
  static constexpr size_t kMaxTraces = 8;

  explicit TPinView(TSession& session);
  ~TPinView() override;
  TPinView(const TPinView&) = delete;
  TPinView& operator=(const TPinView&) = delete;

  const TPinBoard& Board() const { return board_; }
  bool Running() const { return running_; }
  double SamplesPerSecond() const { return rate_; }
  uint64_t Samples() const { return samples_; }
  // The line under the tool bar: what went wrong (red) or what a click needs.
  const std::string& StatusText() const { return status_; }
  bool StatusIsError() const { return statusError_; }

  // The session's devices again (after a BSDL load, a new position or chain, another
  // scope); stops.
  void Reload();
  // Every chain device with a BSDL file (true), or the selected device alone.
  bool WholeChain() const;
  void SetWholeChain(bool on);
  // The "Run" toggle; starting prepares the device (SAMPLE/PRELOAD unless in EXTEST).
  void SetRunning(bool run);
  // A timer tick: one scan while running.
  void Tick();
  // One scan now; false (the view stops, the values are marked stale) when it failed.
  bool Refresh();
  // A click on a pin: in EXTEST cycles drive 1 / drive 0 / release, effective with the
  // next scan (shown at once when not running); otherwise says that EXTEST is needed.
  void Click(size_t device, size_t pin);

  // Pins whose port or pin name matches the pattern (wildcards * and ?, case ignored);
  // an empty pattern highlights none.
  void Search(const std::string& pattern);
  bool Highlighted(size_t device, size_t pin) const;

  // The pins of the nets the session's last connection test failed: what is wrong at a
  // pin (nullptr where nothing is), and a line that says how many are marked (empty when
  // none). They follow the session's last result.
  const TPinFault* Fault(size_t device, size_t pin) const;
  const std::string& FaultSummary() const { return faultSummary_; }

  // The waveform strip.
  struct TTrace {
    size_t Device, Pin;
    std::string Name;
  };
  struct TSample {
    uint64_t TimeNs;     // host time of the capture
    std::string Levels;  // one per trace: '0', '1', 'z', 'x'
  };
  // Adds the pin to the strip, or takes it off when it is there.
  void Pick(size_t device, size_t pin);
  const std::vector<TTrace>& Traces() const { return traces_; }
  const std::deque<TSample>& History() const { return history_; }
  // Writes the strip's samples as a VCD in host time; false (shown in the status line)
  // when the file cannot be written.
  bool SaveVcd(const std::string& path);
  // "Save as VCD": asks for the file, then SaveVcd.
  void SaveVcdClick();

  // Told after every change of what the view shows.
  std::function<void()> OnChanged;

 private:
  void Changed();
  void SetStatus(std::string text, bool error);
  // One scan into scan_; on failure the view stops and marks its values stale.
  bool Scan();
  // Whether a run (a job, an SVF play, ...) is in progress, said on the status line. A
  // run lets window messages through while it works, and a scan of the view's own
  // between the run's would move the run's lines: the view then neither scans nor drives.
  bool WaitForRun();
  void Record(uint64_t nowNs);
  void MeasureRate(uint64_t nowNs);

  // The chain's devices with a file as the board shows them: position, name, file.
  std::vector<std::string> ChainKey() const;
  // A change of the session: reloads when the devices shown may have changed.
  void Follow(TSessionChange change);
  // The last connection test's failing pins onto the board's pins.
  void MarkFailingPins();

  TSession& session_;
  int token_ = 0;
  TPinBoard board_;
  std::vector<std::string> chainKey_;
  TPinScan scan_;
  bool running_ = false;
  uint64_t samples_ = 0;
  double rate_ = 0;
  uint64_t rateStartNs_ = 0;
  uint64_t rateSamples_ = 0;
  std::string status_;
  bool statusError_ = false;
  bool waitingForRun_ = false;                     // the status line says so
  std::vector<std::vector<uint8_t>> highlighted_;  // per device, per pin
  std::vector<TPinFault> faults_;
  std::vector<std::vector<int32_t>> faultAt_;  // per device, per pin: index into faults_, or -1
  std::string faultSummary_;
  std::vector<TTrace> traces_;
  std::deque<TSample> history_;
};
