/*
 * Keeps the Pins window's model in step with the session. Follow reacts to session changes by
 * reloading the board, re-marking the connection-test faults, or clearing the pause message.
 * SetRunning starts sampling through the session's pin source, and each Tick then does one scan:
 * Refresh applies it to the board, appends a sample to the waveform history and updates the rate.
 * WaitForRun holds back scans and clicks while any session run is in progress. Clicks, searches
 * and picks change drive levels, highlights and traces; SaveVcd writes the history; most changes
 * end with Changed so the window redraws.
 */
#include "app/pin_view.h"

#include <algorithm>
#include <chrono>

#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "session/session.h"

namespace {

// Shown in red on the status line and logged in red when a scan fails.
constexpr const char* kScanFailed = "Pins: the scan failed; the values shown are stale";
constexpr const char* kExtestNeeded =
    "Pins: driving a pin needs EXTEST; press Sample first (the device then drives its pins)";

// The whole-chain form of the EXTEST message, naming the device that needs it.
std::string ChainExtestNeeded(const std::string& device) {
  return "Pins: driving a pin of " + device +
         " needs EXTEST; give the device the EXTEST instruction, then Run again (the devices "
         "enter it safely)";
}

// The next level of a click's cycle: drive 1, drive 0, release (a pin that cannot be
// released drives 1 again).
TPinDrive NextDrive(TPinDrive now, bool releasable) {
  switch (now) {
    case TPinDrive::Released:
      return TPinDrive::High;
    case TPinDrive::High:
      return TPinDrive::Low;
    // Low, and any other state, ends up here.
    default:
      return releasable ? TPinDrive::Released : TPinDrive::High;
  }
}

const char* DriveText(TPinDrive drive) {
  switch (drive) {
    case TPinDrive::High:
      return " drives 1";
    case TPinDrive::Low:
      return " drives 0";
    default:
      return " released";
  }
}

// "1 pin", "3 pins".
std::string Counted(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The rate is measured over about this long.
constexpr uint64_t kRateWindowNs = 500'000'000;

// Only differences of these values are used, for the rate and the VCD times, so the steady clock's
// epoch does not matter.
uint64_t NowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

TPinView::TPinView(TSession& session)
    : TForm("PinView", "Pins", 120, 120, 640, 560), session_(session) {
  SetVisible(false);
  // The token is kept so the destructor can unsubscribe. The view starts hidden and already holds
  // the current board.
  token_ = session_.Subscribe([this](TSessionChange change) { Follow(change); });
  Reload();
}

TPinView::~TPinView() {
  session_.Unsubscribe(token_);
}

void TPinView::Follow(TSessionChange change) {
  const bool chain = WholeChain();
  // A scope or chain change always reloads. In single-device scope, a BSDL or position change also
  // reloads. In whole-chain scope, a chain-model change reloads only when the key (position, name
  // and file of each device with a file) differs, so a model change that keeps the same files
  // keeps the traces and history.
  const bool reload =
      change == TSessionChange::PinScope || change == TSessionChange::Chain ||
      (!chain && (change == TSessionChange::Bsdl || change == TSessionChange::Position)) ||
      (chain && change == TSessionChange::ChainModel && ChainKey() != chainKey_);
  if (reload) {
    Reload();
  } else if (change == TSessionChange::ConnectionTest) {
    MarkFailingPins();
    Changed();
  } else if (change == TSessionChange::Run && waitingForRun_ && session_.RunInProgress().empty()) {
    SetStatus("", false);
    Changed();
  }
}

void TPinView::MarkFailingPins() {
  faults_.clear();
  faultAt_.clear();
  faultSummary_.clear();
  // faultAt_ is reshaped to the board with -1 everywhere before any early return. This keeps Fault
  // in range even when there is no prepared test result.
  for (const TDevicePins& device : board_.Devices())
    faultAt_.emplace_back(device.Pins().size(), -1);
  const std::optional<TConnTestResult>& last = session_.LastConnectionTest();
  if (!last || !last->Prepared) return;
  faults_ = FailingPins(last->Board, last->Run);
  std::vector<std::string> nets;
  size_t marked = 0;
  for (size_t i = 0; i < faults_.size(); ++i) {
    const TPinFault& fault = faults_[i];
    for (size_t d = 0; d < board_.Devices().size(); ++d) {
      const TDevicePins& device = board_.Devices()[d];
      // A fault lands on a device only when the chain positions match, and then on the pin whose
      // port Find returns. Faults with no matching pin are neither marked nor counted.
      const int32_t pin = device.Position() == fault.Position ? device.Find(fault.Port) : -1;
      if (pin < 0) continue;
      faultAt_[d][static_cast<size_t>(pin)] = static_cast<int32_t>(i);
      ++marked;
      if (std::find(nets.begin(), nets.end(), fault.Net) == nets.end()) nets.push_back(fault.Net);
    }
  }
  if (marked > 0) {
    // For example, 3 marked pins on 2 distinct nets give "Connection test: 3 pins of 2 failing
    // nets marked ...".
    faultSummary_ = "Connection test: " + Counted(marked, "pin") + " of " +
                    Counted(nets.size(), "failing net") +
                    " marked with a cross (hover over a pin for the diagnosis)";
  }
}

const TPinFault* TPinView::Fault(size_t device, size_t pin) const {
  if (device >= faultAt_.size() || pin >= faultAt_[device].size()) return nullptr;
  const int32_t at = faultAt_[device][pin];
  return at < 0 ? nullptr : &faults_[static_cast<size_t>(at)];
}

std::vector<std::string> TPinView::ChainKey() const {
  std::vector<std::string> key;
  for (const TChainDevice& device : session_.ChainDevices()) {
    if (device.HasFile()) {
      // One entry per device with a file, such as position, a space, the name, a space, then the
      // file path.
      key.push_back(std::to_string(device.Position) + " " + device.Name() + " " +
                    device.File->Path);
    }
  }
  return key;
}

bool TPinView::WholeChain() const {
  return session_.PinScope() == TPinScope::WholeChain;
}

void TPinView::SetWholeChain(bool on) {
  session_.SetPinScope(on ? TPinScope::WholeChain : TPinScope::SelectedDevice);
}

void TPinView::Changed() {
  if (OnChanged) OnChanged();
}

void TPinView::SetStatus(std::string text, bool error) {
  status_ = std::move(text);
  statusError_ = error;
  waitingForRun_ = false;
}

void TPinView::Reload() {
  // Stops sampling and rebuilds the highlights as all zeros in the new board's shape. Traces and
  // history are dropped because their device and pin indexes refer to the old board.
  running_ = false;
  board_ = session_.PinBoard();
  chainKey_ = ChainKey();
  highlighted_.clear();
  for (const TDevicePins& device : board_.Devices())
    highlighted_.emplace_back(device.Pins().size(), 0);
  MarkFailingPins();
  traces_.clear();
  history_.clear();
  samples_ = 0;
  rate_ = 0;
  SetStatus("", false);
  Changed();
}

void TPinView::SetRunning(bool run) {
  if (run == running_) return;
  // running_ is cleared first, so a stop, a refused start or a failed start all leave the view
  // stopped. A start during a run is refused, and WaitForRun shows the pause instead.
  running_ = false;
  if (run && !WaitForRun()) {
    if (board_.Devices().empty()) {
      SetStatus(WholeChain() ? "Pins: no device of the chain has a BSDL file"
                             : "Pins: load a BSDL file and choose the chain position first",
                true);
    } else if (session_.PinSource().Start()) {
      running_ = true;
      // The rate window starts afresh with each start.
      rateStartNs_ = NowNs();
      rateSamples_ = 0;
      SetStatus("", false);
    } else {
      SetStatus("Pins: the device could not be prepared for sampling (see the log)", true);
    }
  }
  Changed();
}

void TPinView::Tick() {
  if (running_ && !WaitForRun()) Refresh();
}

bool TPinView::WaitForRun() {
  const std::string& run = session_.RunInProgress();
  // Returns true for as long as a run lasts. Only the first call of such a wait sets the status
  // and calls Changed.
  if (run.empty()) return false;
  if (!waitingForRun_) {
    SetStatus("Pins: paused while \"" + run + "\" runs", false);
    waitingForRun_ = true;
    Changed();
  }
  return true;
}

bool TPinView::Scan() {
  // On failure the view stops and the board is marked stale; the caller gets false and does
  // nothing further with scan_.
  if (session_.PinSource().Refresh(scan_)) return true;
  running_ = false;
  board_.MarkStale();
  AddToProtocol(kScanFailed, clRed);
  SetStatus(kScanFailed, true);
  Changed();
  return false;
}

bool TPinView::Refresh() {
  if (board_.Devices().empty() || !Scan()) return false;
  const uint64_t now = NowNs();
  board_.Apply(scan_);
  ++samples_;
  Record(now);
  MeasureRate(now);
  Changed();
  return true;
}

void TPinView::MeasureRate(uint64_t nowNs) {
  ++rateSamples_;
  if (!running_) return;
  // For example, 30 samples counted over 600,000,000 ns give 30 × 1e9 / 6e8 = 50 samples per
  // second. The window then restarts from this sample. Shorter windows leave the rate as it was.
  const uint64_t elapsed = nowNs - rateStartNs_;
  if (elapsed < kRateWindowNs) return;
  rate_ = static_cast<double>(rateSamples_) * 1e9 / static_cast<double>(elapsed);
  rateStartNs_ = nowNs;
  rateSamples_ = 0;
}

void TPinView::Record(uint64_t nowNs) {
  // Nothing is stored while no pin is picked.
  if (traces_.empty()) return;
  TSample sample{nowNs, {}};
  for (const TTrace& trace : traces_)
    sample.Levels += PinLevel(board_.Devices()[trace.Device].State(trace.Pin));
  history_.push_back(std::move(sample));
  while (history_.size() > kHistory) history_.pop_front();
}

void TPinView::Click(size_t device, size_t pin) {
  if (device >= board_.Devices().size() || pin >= board_.Devices()[device].Pins().size()) return;
  // Clicks are ignored during a run; the status line already says that the view is paused.
  if (WaitForRun()) return;
  const TDevicePins& pins = board_.Devices()[device];
  const TPinInfo& info = pins.Pins()[pin];
  if (!info.Cells.Drives()) {
    SetStatus("Pins: " + info.Port + " has no output cell to drive", false);
    Changed();
    return;
  }
  TPinStateSource& source = session_.PinSource();
  // The pin source decides, by the device's chain position, whether the device is in EXTEST. The
  // message is orange in the log and not marked as an error.
  if (!source.CanDrive(pins.Position())) {
    const std::string text =
        WholeChain() ? ChainExtestNeeded(pins.Name()) : std::string(kExtestNeeded);
    SetStatus(text, false);
    AddToProtocol(text, clOrange);
    Changed();
    return;
  }
  const TPinDrive next =
      NextDrive(source.Drive(pins.Position(), info.Cells), info.Cells.Releasable());
  source.SetDrive(pins.Position(), info.Cells, next);
  SetStatus("Pins: " + pins.Name() + "." + info.Port + DriveText(next), false);
  // While running, the next Tick's scan applies the new drive.
  if (running_) {
    Changed();
    return;
  }
  // A scan captures before it drives: the first drives the new values, the second
  // reads the pins as they are driven, and shows them.
  if (Scan()) Refresh();
}

void TPinView::Search(const std::string& pattern) {
  const std::string upper = text::UpperCase(pattern);
  for (size_t d = 0; d < board_.Devices().size(); ++d) {
    const std::vector<TPinInfo>& pins = board_.Devices()[d].Pins();
    for (size_t k = 0; k < pins.size(); ++k) {
      // Pattern and names are both upper-cased, so matching ignores case. An empty pattern clears
      // every highlight. The loops rely on highlighted_ having the board's shape from Reload.
      highlighted_[d][k] = !upper.empty() && (MatchWildcard(text::UpperCase(pins[k].Port), upper) ||
                                              MatchWildcard(text::UpperCase(pins[k].Pin), upper));
    }
  }
  Changed();
}

bool TPinView::Highlighted(size_t device, size_t pin) const {
  return device < highlighted_.size() && pin < highlighted_[device].size() &&
         highlighted_[device][pin] != 0;
}

void TPinView::Pick(size_t device, size_t pin) {
  if (device >= board_.Devices().size() || pin >= board_.Devices()[device].Pins().size()) return;
  const auto at = std::find_if(traces_.begin(), traces_.end(),
                               [&](const TTrace& t) { return t.Device == device && t.Pin == pin; });
  if (at != traces_.end()) {
    traces_.erase(at);
  } else if (traces_.size() < kMaxTraces) {
    const TDevicePins& pins = board_.Devices()[device];
    traces_.push_back({device, pin, pins.Name() + "." + pins.Pins()[pin].Port});
  }
  // The strip's columns hold one level per trace: a new set of traces starts afresh.
  history_.clear();
  Changed();
}

bool TPinView::SaveVcd(const std::string& path) {
  std::vector<TMonitorSignal> signals;
  for (const TTrace& trace : traces_) signals.push_back({trace.Device, trace.Pin, trace.Name});
  try {
    TMonitorVcd vcd(path, signals, session_.TckHz());
    TMonitorResult result;
    result.Samples = history_.size();
    const uint64_t start = history_.empty() ? 0 : history_.front().TimeNs;
    // Every trace starts as 'x', so the first sample writes each level that is not 'x'; after that
    // only changes are written.
    std::string last(traces_.size(), 'x');
    for (const TSample& sample : history_) {
      for (size_t k = 0; k < sample.Levels.size(); ++k) {
        if (sample.Levels[k] == last[k]) continue;
        // Times are relative to the first kept sample, and each change names its trace by index.
        vcd.Change(sample.TimeNs - start, static_cast<uint32_t>(k), sample.Levels[k]);
        last[k] = sample.Levels[k];
      }
    }
    // For example, samples at host times 1.0 s and 1.5 s give end = 500,000,000 ns and Seconds =
    // 0.5. With an empty history both are 0.
    const uint64_t end = history_.empty() ? 0 : history_.back().TimeNs - start;
    result.Seconds = static_cast<double>(end) * 1e-9;
    vcd.Finish(result, end);
  } catch (const EPinloomError& e) {
    SetStatus(std::string("Pins: ") + e.what(), true);
    AddToProtocol(StatusText(), clRed);
    Changed();
    return false;
  }
  AddToProtocol("Pins: waveform written to " + path, clGreen);
  return true;
}

void TPinView::SaveVcdClick() {
  if (const std::optional<std::string> path =
          session_.Host().SaveFileDialog("Value change dump (*.vcd)|*.vcd", "vcd", ""))
    SaveVcd(*path);
}
