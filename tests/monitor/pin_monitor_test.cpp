// The pin monitor on the simulated demo board: what it records is what the board's nets
// did (the square wave on USR_BTN1, a pin driven in EXTEST), in a complete waveform.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "monitor/pin_monitor.h"
#include "platform/pinloom_error.h"
#include "support/demo_session.h"
#include "support/fifo.h"
#include "support/temp_dir.h"
#include "support/vcd_reader.h"

namespace {

// The demo board's USR_BTN1 toggles every half period of its square wave.
constexpr uint64_t kHalfPeriodCycles = 100000;

// Each test runs on a fresh simulated demo session; SetUp stops the test if the session is not
// ready.
class PinMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.Ready()); }

  TSession& Session() { return demo_.Session(); }

  // A monitor of the selected device's pins by port name.
  TMonitorResult Run(const std::vector<std::string>& ports, const TMonitorLimits& limits,
                     TMonitorHooks hooks = {}) {
    // The session's board is copied into board_ on each call, so states set by a run can be read
    // afterwards from board_.
    board_ = Session().PinBoard();
    std::vector<TMonitorSignal> signals;
    for (const std::string& port : ports) {
      const int32_t pin = board_.Devices().front().Find(port);
      EXPECT_GE(pin, 0) << port;
      // Each signal is named "MCU." plus its port, the name the waveform tests look up.
      signals.push_back({0, static_cast<size_t>(pin), "MCU." + port});
    }
    TPinMonitor monitor(Session().PinSource(), board_, signals);
    // The monitor's signal list is kept so checks after the run can find each pin's index.
    signals_ = monitor.Signals();
    return monitor.Run(limits, hooks);
  }

  TDemoSession demo_;
  TPinBoard board_;
  std::vector<TMonitorSignal> signals_;
};

// Sets only the sample count; every other limit keeps its default.
TMonitorLimits Samples(uint64_t n) {
  TMonitorLimits limits;
  limits.Samples = n;
  return limits;
}

// How many times a square wave of the given half period changed between two cycles.
uint64_t EdgesBetween(uint64_t from, uint64_t to) {
  // Counts the half-period boundaries crossed. Example: from 150000 to 420000 gives 4 - 1 = 3
  // edges, at 200000, 300000 and 400000.
  return to / kHalfPeriodCycles - from / kHalfPeriodCycles;
}

}  // namespace

TEST_F(PinMonitorTest, TheSquareWaveShowsAsManyEdgesAsTheCyclesThatPassedHold) {
  // The board's cycle count, taken before and after the run, brackets the edges the run could see.
  const uint64_t before = demo_.Board().Cycles();
  const TMonitorResult result = Run({"USR_BTN1", "TIN0"}, Samples(12000));
  const uint64_t after = demo_.Board().Cycles();
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.Samples, 12000u);
  const uint64_t expected = EdgesBetween(before, after);
  ASSERT_GE(expected, 8u) << "the run must span several half periods";
  const TPinEdges& button = result.Pins[0];
  const uint64_t seen = button.Rising + button.Falling;
  // An edge between the run's start (or end) and its first (or last) capture is missed.
  EXPECT_LE(seen, expected);
  // At most one edge may be lost at the ends.
  EXPECT_GE(seen + 1, expected);
  // A square wave alternates, so rising and falling counts differ by at most one.
  EXPECT_LE(button.Rising > button.Falling ? button.Rising - button.Falling
                                           : button.Falling - button.Rising,
            1u);
  EXPECT_EQ(result.Pins[1].Rising + result.Pins[1].Falling, 0u) << "TIN0 is pulled down";
  EXPECT_EQ(result.Pins[1].Level, '0');
  // The final Level must match the net as the board leaves it.
  EXPECT_EQ(button.Level, demo_.Board().NetLevel("MCU.USR_BTN1") ? '1' : '0');
}

TEST_F(PinMonitorTest, APinDrivenInExtestBetweenTwoRunsShowsTheNewLevel) {
  const TMonitorResult first = Run({"TOUT0", "TIN0"}, Samples(3));
  ASSERT_TRUE(first.Ok);
  EXPECT_EQ(first.Pins[1].Level, '0');

  // The session samples first, then sets TOUT0 high and enables its output, before the second run.
  ASSERT_EQ(Session().Sample(), TSampleResult::Done);
  ASSERT_TRUE(Session().SetPin("TOUT0", true));
  ASSERT_TRUE(Session().EnablePin("TOUT0", true));
  const TMonitorResult second = Run({"TOUT0", "TIN0"}, Samples(3));
  ASSERT_TRUE(second.Ok);
  EXPECT_EQ(second.Pins[0].Level, '1');
  // The run updated board_, so the pin's state shows the drive.
  EXPECT_EQ(board_.Devices()[0].State(signals_[0].Pin), TPinState::DrivenHigh);
  EXPECT_EQ(second.Pins[1].Level, '1') << "TOUT0 is wired to TIN0";
  EXPECT_TRUE(demo_.Board().NetLevel("MCU.TIN0")) << "the board's net follows the drive";
  EXPECT_EQ(second.Pins[1].Rising, 0u) << "the drive took effect before the first sample";
}

TEST_F(PinMonitorTest, TheWaveformHoldsEveryEdgeInHostTimeAndEndsWithTheRate) {
  TTempDir dir;
  const std::string path = dir / "pins.vcd";
  TMonitorResult result;
  {
    board_ = Session().PinBoard();
    const int32_t pin = board_.Devices().front().Find("USR_BTN1");
    const std::vector<TMonitorSignal> signals{{0, static_cast<size_t>(pin), "MCU.USR_BTN1"}};
    // 6000000 is the TCK rate written into the waveform's comments.
    TMonitorVcd vcd(path, signals, 6000000);
    TPinMonitor monitor(Session().PinSource(), board_, signals);
    uint64_t clock = 0;
    TMonitorHooks hooks;
    hooks.Vcd = &vcd;
    // Each call advances the clock by 1000 ns, so the first capture lands at 1000.
    hooks.NowNs = [&clock] { return clock += 1000; };
    result = monitor.Run(Samples(4000), hooks);
  }
  ASSERT_TRUE(result.Ok);
  const TVcd vcd = ReadVcd(path);
  EXPECT_EQ(vcd.Timescale, "1ns");
  const std::vector<TVcd::TChange>& changes = vcd.ChangesOf("MCU.USR_BTN1");
  ASSERT_GE(changes.size(), 3u);
  EXPECT_EQ(changes.front().Value, "x") << "unknown until the first capture";
  EXPECT_EQ(changes[1].Time, 1000u) << "the first capture, one clock step after the start";
  // One change for the initial x, one for the first capture, and one per edge.
  EXPECT_EQ(changes.size(), 2 + result.Pins[0].Rising + result.Pins[0].Falling);
  EXPECT_EQ(vcd.EndTime, 4000u * 1000u);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_NE(text.str().find("$comment host time of each capture; TCK 6000000 Hz $end"),
            std::string::npos);
  // The captures span 1000 to 4000000 ns, that is 0.003999 s, and 3999 intervals over that span
  // give 1000000 samples/s.
  EXPECT_NE(text.str().find("$comment 4000 samples in 0.003999 s: 1000000.0 samples/s; TCK "
                            "6000000 Hz $end"),
            std::string::npos)
      << text.str().substr(text.str().size() - 200);
}

TEST_F(PinMonitorTest, CancelEndsTheRunWithTheWaveformComplete) {
  TTempDir dir;
  const std::string path = dir / "cancelled.vcd";
  int samples = 0;
  TMonitorResult result;
  {
    board_ = Session().PinBoard();
    const std::vector<TMonitorSignal> signals{
        {0, static_cast<size_t>(board_.Devices().front().Find("TIN0")), "MCU.TIN0"}};
    // No TCK rate is given here.
    TMonitorVcd vcd(path, signals, std::nullopt);
    TPinMonitor monitor(Session().PinSource(), board_, signals);
    TMonitorHooks hooks;
    hooks.Vcd = &vcd;
    // Returns true on its fifth call, which ends the run at five samples.
    hooks.Cancelled = [&samples] { return ++samples == 5; };
    result = monitor.Run({}, hooks);
    // Complete before the writer goes: the monitor finished it.
    EXPECT_NO_THROW(ReadVcd(path));
  }
  EXPECT_TRUE(result.Ok);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_EQ(result.Samples, 5u);
}

TEST_F(PinMonitorTest, ALostLinkStopsTheRunWithTheLastValuesKeptAndMarkedStale) {
  // The adapter goes away after two samples.
  class TLosingSource : public TPinStateSource {
   public:
    explicit TLosingSource(TSession& session) : session_(session) {}
    bool Start() override { return session_.PinSource().Start(); }
    bool Refresh(TPinScan& scan) override {
      // The adapter closes before the third refresh delegates, so only two samples succeed.
      if (++scans_ == 3) session_.Adapter.Library().JTAG_Close(session_.Adapter.Handle());
      return session_.PinSource().Refresh(scan);
    }
    bool CanDrive(int32_t position) const override {
      return session_.PinSource().CanDrive(position);
    }
    TPinDrive Drive(int32_t position, const TPinCells& cells) const override {
      return session_.PinSource().Drive(position, cells);
    }
    bool SetDrive(int32_t position, const TPinCells& cells, TPinDrive drive) override {
      return session_.PinSource().SetDrive(position, cells, drive);
    }

   private:
    TSession& session_;
    int scans_ = 0;
  } source(Session());
  board_ = Session().PinBoard();
  const int32_t tin0 = board_.Devices().front().Find("TIN0");
  TPinMonitor monitor(source, board_, {{0, static_cast<size_t>(tin0), "MCU.TIN0"}});
  const TMonitorResult result = monitor.Run(Samples(10), {});
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Samples, 2u);
  const TDevicePins& pins = board_.Devices().front();
  EXPECT_TRUE(pins.Stale());
  // TIN0 keeps its last state although the run failed.
  EXPECT_EQ(pins.State(static_cast<size_t>(tin0)), TPinState::InputLow) << "the last values stay";
}

TEST(PinMonitorVcd, AFifoOrAPathThatCannotBeWrittenIsRefused) {
  TTempDir dir;
  ASSERT_TRUE(MakeFifo(dir / "fifo"));
  const std::vector<TMonitorSignal> signals{{0, 0, "MCU.TIN0"}};
  THangGuard guard;
  EXPECT_THROW(TMonitorVcd(dir / "fifo", signals, 1000), EPinloomError);
  EXPECT_THROW(TMonitorVcd(dir / "missing/dir/x.vcd", signals, 1000), EPinloomError);
  EXPECT_THROW(TMonitorVcd(dir.Path().string(), signals, 1000), EPinloomError);
}

TEST(PinMonitorOptions, DurationsWithUnitsUpToAWeek) {
  // Values without a unit are seconds. "168h" (604800 s, one week) is the largest accepted value.
  // Zero, negative, non-finite, spaced, unitless-number-only-unit and unknown-unit texts give
  // nullopt.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"10s", 10.0},         {"500ms", 0.5},        {"1.5", 1.5},           {"2m", 120.0},
      {"1h", 3600.0},        {"250us", 250e-6},     {"168h", 604800.0},     {"0", std::nullopt},
      {"0s", std::nullopt},  {"-1s", std::nullopt}, {"169h", std::nullopt}, {"1e300", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt}, {"10 s", std::nullopt}, {"10x", std::nullopt},
      {"", std::nullopt},    {"s", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    const std::optional<double> seconds = ParseDuration(text);
    // Checked with ASSERT so that the dereference below runs only when a value exists.
    ASSERT_EQ(seconds.has_value(), expected.has_value()) << text;
    if (expected) {
      EXPECT_DOUBLE_EQ(*seconds, *expected) << text;
    }
  }
}
