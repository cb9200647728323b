// The programmers' seam on the simulated demo board: a batch of queued write-read scans
// captures exactly what the same scans capture one by one.

#include "programmers/pin_seam.h"

#include <gtest/gtest.h>

#include "support/session_fixture.h"

namespace {

class PinSeamTest : public DemoSessionFixture {
 protected:
  // TOUT0..5 driven (their common control cell enabled); each scan's capture shows on
  // TIN0..5 what the scan before it drove, through the board's loopback wires.
  void SetUp() override {
    DemoSessionFixture::SetUp();
    TPinSeam& pins = session.PinSeam();
    ASSERT_EQ(pins.Sample(), TSampleResult::Done);
    for (int k = 0; k < 6; ++k) {
      ASSERT_TRUE(pins.OutputCell("TOUT" + std::to_string(k), outputs[k]));
      ASSERT_TRUE(pins.InputCell("TIN" + std::to_string(k), inputs[k]));
    }
    int32_t control = -1;
    ASSERT_TRUE(pins.ControlCell("TOUT0", control));
    pins.SetControlCell(control, true);
    ASSERT_TRUE(pins.Extest());
  }
  void Drive(int value) {
    for (int k = 0; k < 6; ++k) session.PinSeam().SetImageBit(outputs[k], ((value >> k) & 1) != 0);
  }
  int Read(const std::function<bool(int32_t)>& bit) const {
    int value = 0;
    for (int k = 0; k < 6; ++k) value |= int{bit(inputs[k])} << k;
    return value;
  }
  int32_t outputs[6]{};
  int32_t inputs[6]{};
  const std::vector<int> values{5, 63, 0, 42, 17, 17, 1, 62, 33};
};

TEST_F(PinSeamTest, ABatchedReadCapturesWhatImmediateScansCapture) {
  TPinSeam& pins = session.PinSeam();
  std::vector<int> immediate;
  for (int value : values) {
    Drive(value);
    ASSERT_TRUE(pins.Shift().Ok());
    immediate.push_back(Read([&](int32_t cell) { return pins.CapturedBit(cell); }));
  }

  Drive(0);
  ASSERT_TRUE(pins.Shift().Ok());  // the same start: the pins at 0
  pins.SetShiftMode({false, true});
  for (int value : values) {
    Drive(value);
    ASSERT_TRUE(pins.Shift().Ok());
  }
  ASSERT_EQ(pins.Execute(), FTC_SUCCESS);
  pins.SetShiftMode({});
  ASSERT_EQ(pins.SentCaptures(), values.size());
  std::vector<int> batched;
  for (size_t k = 0; k < values.size(); ++k) {
    batched.push_back(Read([&](int32_t cell) { return pins.CapturedBit(k, cell); }));
  }
  EXPECT_EQ(batched, immediate);
  // Each capture shows the value the scan before it drove.
  EXPECT_EQ(batched, (std::vector<int>{0, 5, 63, 0, 42, 17, 17, 1, 62}));
}

}  // namespace
