// The Pins window's state over the whole demo chain: every device with a BSDL file, a
// click that explains EXTEST in SAMPLE and drives in EXTEST, the effect read by another
// device; and back to the selected device alone.

#include "app/pin_view.h"

#include <gtest/gtest.h>

#include "session/session.h"
#include "support/demo_chain.h"
#include "support/demo_session.h"

namespace {

constexpr int32_t kCpld = kDemoCpld, kIox = kDemoIox;

class PinViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.Ready());
    ASSERT_TRUE(GiveDemoChainItsFiles(Session()));
  }
  TSession& Session() { return demo_.Session(); }
  // A device's index on the view's board and a pin's index on the device.
  std::pair<size_t, size_t> At(int32_t position, const char* port) const {
    const std::vector<TDevicePins>& devices = view_.Board().Devices();
    for (size_t d = 0; d < devices.size(); ++d) {
      if (devices[d].Position() == position) {
        return {d, static_cast<size_t>(devices[d].Find(port))};
      }
    }
    ADD_FAILURE() << "no device at " << position;
    return {0, 0};
  }
  TPinState State(int32_t position, const char* port) const {
    const auto [d, p] = At(position, port);
    return view_.Board().Devices()[d].State(p);
  }

  TDemoSession demo_;
  TPinView view_{demo_.Session()};
};

}  // namespace

TEST_F(PinViewTest, OnTheWholeChainAClickDrivesInExtestAndAnotherDeviceReadsIt) {
  ASSERT_EQ(view_.Board().Devices().size(), 1u) << "the selected device by default";
  view_.SetWholeChain(true);
  EXPECT_TRUE(view_.WholeChain());
  ASSERT_EQ(view_.Board().Devices().size(), 3u);

  view_.SetRunning(true);
  ASSERT_TRUE(view_.Running()) << view_.StatusText();
  view_.Tick();
  const auto [cpld, io00] = At(kCpld, "IO00");
  view_.Click(cpld, io00);
  EXPECT_NE(view_.StatusText().find("EXTEST"), std::string::npos) << view_.StatusText();
  view_.Tick();
  EXPECT_NE(State(kCpld, "IO00"), TPinState::DrivenHigh);

  ASSERT_TRUE(Session().SetDeviceInstruction(kCpld, "EXTEST"));
  EXPECT_EQ(view_.Board().Devices().size(), 3u) << "an instruction keeps the board";
  view_.SetRunning(false);
  view_.SetRunning(true);  // enters EXTEST
  ASSERT_TRUE(view_.Running()) << view_.StatusText();
  view_.Click(cpld, io00);
  EXPECT_NE(view_.StatusText().find("drives 1"), std::string::npos) << view_.StatusText();
  view_.Tick();
  view_.Tick();
  EXPECT_EQ(State(kCpld, "IO00"), TPinState::DrivenHigh);
  EXPECT_EQ(State(kIox, "P00"), TPinState::InputHigh);
  EXPECT_TRUE(demo_.Board().NetLevel("IOX.P00"));
  view_.Click(cpld, io00);
  view_.Tick();
  view_.Tick();
  EXPECT_EQ(State(kIox, "P00"), TPinState::InputLow);

  view_.SetWholeChain(false);
  EXPECT_FALSE(view_.Running());
  ASSERT_EQ(view_.Board().Devices().size(), 1u);
  EXPECT_EQ(view_.Board().Devices().front().Name(), "PL_MCU100");
}

TEST_F(PinViewTest, ALostLinkStopsTheRunWithARedLineAndTheLastValuesStayMarkedStale) {
  view_.SetWholeChain(true);
  view_.SetRunning(true);
  view_.Tick();
  ASSERT_TRUE(view_.Running()) << view_.StatusText();
  const TPinState before = State(kIox, "P00");
  ASSERT_NE(before, TPinState::Unknown);
  Session().Adapter.Library().JTAG_Close(Session().Adapter.Handle());
  view_.Tick();
  EXPECT_FALSE(view_.Running());
  EXPECT_TRUE(view_.StatusIsError());
  for (const TDevicePins& device : view_.Board().Devices()) EXPECT_TRUE(device.Stale());
  EXPECT_EQ(State(kIox, "P00"), before) << "the last values stay";
}
