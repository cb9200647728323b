// The pins a pin view shows: package pins from the BSDL file, their cells and their
// states after a scan.

#include <gtest/gtest.h>

#include "bsdl/bsdl_parser.h"
#include "monitor/pin_board.h"
#include "platform/paths.h"
#include "support/bsdl_fixtures.h"

namespace {

// A pin with an output (cell 1) under a control cell (cell 2, off at 0) and an input
// (cell 0), captured and driven as given (bit k for cell k).
struct TClassifyCase {
  const char* Name;
  TPinCells Cells;
  bool Extest;
  std::vector<uint8_t> Captured, Driven;
  TPinState Expected;
};

TDevicePins DemoMcuPins() {
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  int32_t irLength = 0;
  const std::string text = ReadRegularFile(DemoDirectory() + "pl_mcu100.bsd");
  ParseBSDLText(
      text, cells, instructions, irLength, [](const std::string&, uint32_t) {}, [] {});
  return TDevicePins(1, "", text, cells);
}

}  // namespace

TEST(PinBoard, ClassifiesAPinByItsCellsAndTheMode) {
  const TPinCells tristate{0, 1, 2, 0};
  const TPinCells inputOnly{0, -1, -1, -1};
  const TPinCells outputOnly{-1, 1, 2, 0};
  const TPinCells openDrain{-1, 1, 1, 1};  // OUTPUT2 controlling itself: 1 releases
  const TClassifyCase cases[] = {
      // SAMPLE: the device's logic drives; the capture tells level and enable.
      {"sample, enabled, high", tristate, false, {0, 1, 1}, {0, 0, 0}, TPinState::DrivenHigh},
      {"sample, disabled, input high", tristate, false, {1, 0, 0}, {0, 1, 1}, TPinState::InputHigh},
      {"sample, input only, low", inputOnly, false, {0, 1, 1}, {1, 1, 1}, TPinState::InputLow},
      // EXTEST: what was shifted in drives, whatever the capture says.
      {"extest, enabled, low", tristate, true, {1, 1, 0}, {1, 0, 1}, TPinState::DrivenLow},
      {"extest, released, input low", tristate, true, {0, 1, 1}, {0, 1, 0}, TPinState::InputLow},
      {"extest, released, no input", outputOnly, true, {1, 1, 1}, {0, 1, 0}, TPinState::HighZ},
      {"extest, open drain pulls low", openDrain, true, {1, 1, 1}, {0, 0, 0}, TPinState::DrivenLow},
      {"extest, open drain released", openDrain, true, {1, 1, 1}, {0, 1, 0}, TPinState::HighZ},
      {"no cells: linkage", TPinCells{}, false, {1, 1, 1}, {1, 1, 1}, TPinState::Linkage},
      {"capture shorter than the cells", tristate, false, {1}, {1}, TPinState::Unknown},
  };
  for (const TClassifyCase& c : cases) {
    TDeviceCapture capture;
    capture.Extest = c.Extest;
    capture.Captured = c.Captured;
    capture.Driven = c.Driven;
    EXPECT_EQ(ClassifyPin(c.Cells, capture), c.Expected) << c.Name;
  }
  EXPECT_EQ(PinLevel(TPinState::DrivenHigh), '1');
  EXPECT_EQ(PinLevel(TPinState::InputLow), '0');
  EXPECT_EQ(PinLevel(TPinState::HighZ), 'z');
  EXPECT_EQ(PinLevel(TPinState::Linkage), 'x');
}

TEST(PinBoard, TheDemoMcuIsAQuadPackageOfFourSidesOf25WithItsCells) {
  const TDevicePins pins = DemoMcuPins();
  EXPECT_EQ(pins.Name(), "PL_MCU100");
  EXPECT_EQ(pins.Package(), "LQFP100");
  EXPECT_EQ(pins.Layout().Kind, TPackageKind::Quad);
  EXPECT_EQ(pins.Layout().PinsPerSide, 25);
  EXPECT_EQ(pins.Pins().size(), 96u);  // four of the 100 pins are not bonded
  EXPECT_TRUE(pins.Problems().empty());

  const int32_t tout0 = pins.Find("tout0");
  ASSERT_GE(tout0, 0);
  const TPinInfo& info = pins.Pins()[static_cast<size_t>(tout0)];
  EXPECT_EQ(info.Pin, "59");
  EXPECT_EQ(info.Cells, (TPinCells{-1, 74, 73, 0}));
  EXPECT_EQ(info.Function, "OUTPUT3");
  EXPECT_EQ(pins.Find("65"), pins.Find("TIN0"));  // by package pin
  EXPECT_EQ(pins.Find("NO_SUCH_PIN"), -1);
}

TEST(PinBoard, AFileWithoutPinMapGivesATableByPort) {
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  int32_t irLength = 0;
  ParseBSDLText(
      kDemoChip, cells, instructions, irLength, [](const std::string&, uint32_t) {}, [] {});
  for (const std::string& text : {std::string(kDemoChip), std::string()}) {
    const TDevicePins pins(0, "", text, cells);
    EXPECT_EQ(pins.Layout().Kind, TPackageKind::List);
    ASSERT_EQ(pins.Pins().size(), 2u) << "text given: " << !text.empty();
    EXPECT_EQ(pins.Pins()[pins.Find("PA0")].Cells, (TPinCells{-1, 1, 2, 1}));
    EXPECT_EQ(pins.Pins()[pins.Find("PA1")].Cells.Input, 0);
  }
}

TEST(PinBoard, APinWhoseLevelChangedBetweenTwoScansIsToggling) {
  TPinBoard board;
  board.Add(DemoMcuPins());
  TDevicePins& pins = board.Devices().front();
  const auto tin0 = static_cast<size_t>(pins.Find("TIN0"));
  const auto tin1 = static_cast<size_t>(pins.Find("TIN1"));
  TPinScan scan{
      {TDeviceCapture{1, false, std::vector<uint8_t>(122, 0), std::vector<uint8_t>(122, 0)}}};
  board.Apply(scan);
  EXPECT_EQ(pins.State(tin0), TPinState::InputLow);
  EXPECT_FALSE(pins.Toggled(tin0)) << "the first scan has nothing to compare with";

  scan.Devices[0].Captured[80] = 1;  // TIN0's input cell
  board.Apply(scan);
  EXPECT_EQ(pins.State(tin0), TPinState::InputHigh);
  EXPECT_TRUE(pins.Toggled(tin0));
  EXPECT_FALSE(pins.Toggled(tin1));

  board.MarkStale();
  EXPECT_TRUE(pins.Stale());
  EXPECT_EQ(pins.State(tin0), TPinState::InputHigh) << "the last values stay";
  // A capture of another position leaves the device alone.
  scan.Devices[0].Position = 2;
  board.Apply(scan);
  EXPECT_TRUE(pins.Stale());
}
