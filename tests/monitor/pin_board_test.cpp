// The pins a pin view shows: package pins from the BSDL file, their cells and their
// states after a scan.

#include <gtest/gtest.h>

#include <algorithm>

#include "bsdl/bsdl_parser.h"
#include "monitor/pin_board.h"
#include "platform/paths.h"
#include "support/bsdl_fixtures.h"

namespace {

// A pin with an output (cell 1) under a control cell (cell 2, off at 0) and an input
// (cell 0), captured and driven as given (bit k for cell k).
struct TClassifyCase {
  // Printed after each failed expectation to name the row.
  const char* Name;
  // In the order input, output, control, then the control value that disables the output; -1 means
  // the pin has no such cell.
  TPinCells Cells;
  bool Extest;
  // Byte k holds cell k's bit.
  std::vector<uint8_t> Captured, Driven;
  TPinState Expected;
};

// Parses the demo BSDL file and builds its pins at chain position 1, the position the captures in
// the toggle test carry.
TDevicePins DemoMcuPins() {
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  int32_t irLength = 0;
  const std::string text = ReadRegularFile(DemoDirectory() + "pl_mcu100.bsd");
  // Both callbacks are empty, so whatever the parser reports through them is dropped.
  ParseBSDLText(
      text, cells, instructions, irLength, [](const std::string&, uint32_t) {}, [] {});
  // The text gives the package and pin map, and the parsed cells give each port its cells.
  return TDevicePins(1, "", text, cells);
}

}  // namespace

TEST(PinBoard, ClassifiesAPinByItsCellsAndTheMode) {
  const TPinCells tristate{0, 1, 2, 0};
  const TPinCells inputOnly{0, -1, -1, -1};
  const TPinCells outputOnly{-1, 1, 2, 0};
  const TPinCells openDrain{-1, 1, 1, 1};  // OUTPUT2 controlling itself: 1 releases
  // A traced row: "sample, disabled, input high" captures control cell 2 as 0, its disable value,
  // so the output is off and input cell 0 (1) gives InputHigh. "extest, open drain released"
  // drives cell 1 to 1, which is its own disable value, and with no input cell gives HighZ.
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
    // A capture of only one byte cannot cover cells 1 and 2, hence Unknown rather than a guess.
    EXPECT_EQ(ClassifyPin(c.Cells, capture), c.Expected) << c.Name;
  }
  // PinLevel reduces a state to one character, the same for driven and input states of a level.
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

  // Lowercase "tout0" finds TOUT0, so the lookup ignores case.
  const int32_t tout0 = pins.Find("tout0");
  ASSERT_GE(tout0, 0);
  const TPinInfo& info = pins.Pins()[static_cast<size_t>(tout0)];
  EXPECT_EQ(info.Pin, "59");
  // No input cell, output cell 74, control cell 73, disabled when the control is 0.
  EXPECT_EQ(info.Cells, (TPinCells{-1, 74, 73, 0}));
  EXPECT_EQ(info.Function, "OUTPUT3");
  EXPECT_EQ(pins.Find("65"), pins.Find("TIN0"));  // by package pin
  // -1 is how Find reports no match, so callers must check it before indexing Pins().
  EXPECT_EQ(pins.Find("NO_SUCH_PIN"), -1);
}

TEST(PinBoard, AFileWithoutPinMapGivesATableByPort) {
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  int32_t irLength = 0;
  ParseBSDLText(
      kDemoChip, cells, instructions, irLength, [](const std::string&, uint32_t) {}, [] {});
  // The empty text shows the table is built from the cells alone.
  for (const std::string& text : {std::string(kDemoChip), std::string()}) {
    const TDevicePins pins(0, "", text, cells);
    EXPECT_EQ(pins.Layout().Kind, TPackageKind::List);
    // The message tells which of the two loop passes failed.
    ASSERT_EQ(pins.Pins().size(), 2u) << "text given: " << !text.empty();
    // PA0 has no input cell, output cell 1, and control cell 2 that disables at 1.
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
  // One SAMPLE capture for position 1, all 122 cells at 0, so TIN0's input reads low.
  TPinScan scan{
      {TDeviceCapture{1, false, std::vector<uint8_t>(122, 0), std::vector<uint8_t>(122, 0)}}};
  board.Apply(scan);
  EXPECT_EQ(pins.State(tin0), TPinState::InputLow);
  EXPECT_FALSE(pins.Toggled(tin0)) << "the first scan has nothing to compare with";

  scan.Devices[0].Captured[80] = 1;  // TIN0's input cell
  board.Apply(scan);
  EXPECT_EQ(pins.State(tin0), TPinState::InputHigh);
  EXPECT_TRUE(pins.Toggled(tin0));
  // TIN1's cell kept its value across both scans.
  EXPECT_FALSE(pins.Toggled(tin1));

  // MarkStale flags the device but keeps its last states.
  board.MarkStale();
  EXPECT_TRUE(pins.Stale());
  EXPECT_EQ(pins.State(tin0), TPinState::InputHigh) << "the last values stay";
  // A capture of another position leaves the device alone.
  scan.Devices[0].Position = 2;
  board.Apply(scan);
  // A scan that matches no device position clears nothing, so the flag stays.
  EXPECT_TRUE(pins.Stale());
}

namespace {

// kDemoChip's two ports with a port list and a pin map around them.
std::string DemoChipWithPinMap(const std::string& pinMap) {
  // Adds the generic, the port list and the PIN_MAP attribute before TAP_SCAN_IN. The constant is
  // added only for a non-empty map, so "" leaves PIN_MAP naming a PKG that is never defined.
  std::string text = kDemoChip;
  text.insert(text.find("  attribute TAP_SCAN_IN"),
              "  generic (PHYSICAL_PIN_MAP : string := \"PKG\");\n"
              "  port (PA0 : out bit; PA1 : in bit; VDD : linkage bit);\n"
              "  attribute PIN_MAP of DEMO_CHIP : entity is PHYSICAL_PIN_MAP;\n" +
                  (pinMap.empty() ? std::string()
                                  : "  constant PKG : PIN_MAP_STRING := " + pinMap + ";\n"));
  return text;
}

}  // namespace

TEST(PinBoard, BadPinMapsGiveThePinsTheyCanAndEveryPortWithCells) {
  struct TCase {
    const char* Name;
    std::string PinMap;
    std::vector<std::string> Pins;  // the pins' names; a port shown by its name: "PA1"
    const char* Problem;            // a text a problem line holds; "" none
  };
  // Traced: in "a pin listed twice", PA0 takes pin 1 and PA1's claim on it is refused, so PA1
  // shows by its port name. In the unterminated cases, parsing keeps what came before the break.
  const std::vector<TCase> cases = {
      {"clean", "\"PA0 : 1, PA1 : 2, VDD : (3, 4)\"", {"1", "2", "3", "4"}, ""},
      {"a port missing from the map",
       "\"PA0 : 1, VDD : 3\"",
       {"1", "3", "PA1"},
       "PA1 has boundary cells but no package pin"},
      {"a port missing from the port list",
       "\"PA0 : 1, PA1 : 2, NOPE : 9\"",
       {"1", "2", "9"},
       "port NOPE is not in the port list"},
      {"a pin listed twice", "\"PA0 : 1, PA1 : 1\"", {"1", "PA1"}, "pin 1 is named twice"},
      {"an unterminated string", "\"PA0 : 1, PA1 : 2", {"1", "PA1"}, "at PA1 was skipped"},
      {"an unterminated list", "\"PA0 : 1, VDD : (3, 4, PA1 : 2\"", {"1", "PA1"}, "was skipped"},
      {"an empty map", "\"\"", {"PA0", "PA1"}, ""},
      {"no map at all: the port list", "", {"PA0", "PA1", "VDD"}, ""},
  };
  for (const TCase& c : cases) {
    const std::string text = DemoChipWithPinMap(c.PinMap);
    std::vector<TBScan_Cell> cells;
    std::vector<TBScan_InstructionRegister> instructions;
    int32_t irLength = 0;
    ParseBSDLText(
        text, cells, instructions, irLength, [](const std::string&, uint32_t) {}, [] {});
    // The demo chip has three cells: PA1's input 0, PA0's output 1 and its control 2.
    ASSERT_EQ(cells.size(), 3u) << c.Name;
    const TDevicePins pins(0, "", text, cells);
    std::vector<std::string> names;
    for (const TPinInfo& pin : pins.Pins()) names.push_back(pin.Pin);
    std::vector<std::string> expected = c.Pins;
    // Both lists are sorted because only the set of names is checked, not the order of the pins.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << c.Name;
    // The layout needs one place per pin, including pins shown by port name.
    EXPECT_EQ(pins.Layout().Pins.size(), pins.Pins().size()) << c.Name << ": every pin has a place";
    // Both ports with cells can be watched, whatever the map says.
    EXPECT_EQ(pins.Pins()[static_cast<size_t>(pins.Find("PA0"))].Cells.Output, 1) << c.Name;
    EXPECT_EQ(pins.Pins()[static_cast<size_t>(pins.Find("PA1"))].Cells.Input, 0) << c.Name;
    // Joins every problem line, so one substring search covers all of them.
    const std::string problems = [&pins] {
      std::string all;
      for (const std::string& p : pins.Problems()) all += p + "\n";
      return all;
    }();
    // An empty Problem means no problem line may appear.
    if (*c.Problem == '\0') {
      EXPECT_EQ(problems, "") << c.Name;
    } else {
      EXPECT_NE(problems.find(c.Problem), std::string::npos) << c.Name << ": " << problems;
    }
  }
}

TEST(PinBoard, TwoThousandPinsDrawAsAQuadPackage) {
  std::string map = "\"V : (";
  for (int i = 1; i <= 2000; ++i) map += (i > 1 ? "," : "") + std::to_string(i);
  map += ")\"";
  const std::string text =
      "entity BIG is\n port (V : inout bit_vector (1999 downto 0));\n"
      " attribute PIN_MAP of BIG : entity is \"PKG2000\";\n"
      " constant PKG2000 : PIN_MAP_STRING := " +
      map + ";\nend BIG;\n";
  // With no cells, every pin comes from the map alone.
  const TDevicePins pins(0, "", text, {});
  ASSERT_EQ(pins.Pins().size(), 2000u);
  EXPECT_EQ(pins.Layout().Kind, TPackageKind::Quad);
  // 2000 pins over four sides give 500 per side.
  EXPECT_EQ(pins.Layout().PinsPerSide, 500);
  // The port runs 1999 downto 0, so the last pin listed, 2000, is V(0).
  EXPECT_EQ(pins.Pins()[static_cast<size_t>(pins.Find("2000"))].Port, "V(0)");
}
