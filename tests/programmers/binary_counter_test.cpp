// The Binary Counter page's run on a session with a chain of fake devices: the values
// driven, the batches, the waits and the refusals (the window's run lock:
// tests/app/form_counter_init_test.cpp).

#include "programmers/binary_counter.h"

#include <gtest/gtest.h>

#include "programmers/counter_init_fixture.h"

namespace {

class BinaryCounterTest : public TBinaryCounterFixtureOn<CellListFixture> {
 protected:
  TCounterResult RunCounter() { return session.RunCounter(session.Settings().Counter()); }

  // The counter value a queued scan of the main device carries on P0..P5: the main
  // device is nearest TDO, so its cells lead the stream.
  static int DrivenValue(const TFakeChainAdapter::TScan& scan) {
    int value = 0;
    for (int k = 0; k < 6; ++k) value |= int{GetBit(scan.Data.data(), k)} << k;
    return value;
  }
};

TEST_F(BinaryCounterTest, DrivesTheValuesInOrderEightPerBatchAndClearsTheFlags) {
  std::vector<int> gauge;
  // The progress values the run goes through (a gauge shows each new one).
  int shown = session.Progress();
  const int token = session.Subscribe([&](TSessionChange change) {
    if (change == TSessionChange::Progress && session.Progress() != shown) {
      gauge.push_back(shown = session.Progress());
    }
  });
  const size_t before = fake->Scans.size();
  RunCounter();
  session.Unsubscribe(token);

  // Sample (4 scans) and Extest (1), then the 64 queued values.
  ASSERT_EQ(fake->Scans.size(), before + 5 + 64);
  for (int i = 0; i < 64; ++i) {
    const TFakeChainAdapter::TScan& scan = fake->Scans[before + 5 + static_cast<size_t>(i)];
    EXPECT_FALSE(scan.Read) << i;
    EXPECT_EQ(DrivenValue(scan), i) << i;
  }
  std::vector<size_t> batches;
  for (size_t end : fake->Executions) batches.push_back(end - before - 5);
  EXPECT_EQ(batches, (std::vector<size_t>{8, 16, 24, 32, 40, 48, 56, 64}));
  // The pins end at 63, with the five controlled drivers enabled (safe 1 -> 0).
  const std::vector<bool>& driven = fake->Devices[1].Driven;
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(driven[static_cast<size_t>(k)]) << k;
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(driven[static_cast<size_t>(6 + k)]) << k;
  EXPECT_FALSE(session.Mode().WriteOnly);
  EXPECT_FALSE(session.Mode().AddOnly);

  std::vector<int> expected{0};
  for (int i = 1; i < 64; ++i) {
    if (i * 100 / 64 != expected.back()) expected.push_back(i * 100 / 64);
  }
  expected.push_back(100);
  EXPECT_EQ(gauge, expected);
  const auto log = LogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      std::make_pair(std::string("DDR PinIndex not found for P5"), clOrange)),
            log.end());
}

TEST_F(BinaryCounterTest, StopsBeforeAnyScanWithoutPositionOrOutputCell) {
  const size_t before = fake->Scans.size();
  session.SelectDevice(-1);
  EXPECT_FALSE(RunCounter().Ran);
  EXPECT_EQ(LogMessages().back(), " Not connected to a JTAG device");

  session.SelectDevice(1);
  SetCounterBit(3, "IN");
  EXPECT_FALSE(RunCounter().Ran);
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_EQ(host.Messages[0].Text, "Output PinIndex not found for IN");
  EXPECT_EQ(fake->Scans.size(), before);
}

TEST_F(BinaryCounterTest, PauseTextAndWaits) {
  for (const auto& [text, pause] : std::vector<std::pair<std::string, int32_t>>{
           {"0", 0}, {"25", 25}, {"-5", -5}, {"$10", 16}, {"abc", 100}, {"", 100}}) {
    EXPECT_EQ(TBinaryCounter::PauseFrom(text), pause) << text;
  }
  session.Settings().CounterPause = "x";
  host.Calls.clear();
  const TCounterResult result = RunCounter();
  EXPECT_TRUE(result.Ran);
  EXPECT_EQ(result.Pause, 100);
  // Each of the 64 steps waits its 100 ms on the event loop.
  EXPECT_EQ(std::count(host.Calls.begin(), host.Calls.end(), "ProcessMessagesFor(101)"), 64);
}

}  // namespace
