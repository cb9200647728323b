// The demo board end to end: detection, Sample and Extest of its microcontroller, as
// the simulator sees them.

#include <gtest/gtest.h>

#include "platform/text_utils.h"
#include "support/session_fixture.h"

namespace {

// Every lookup reads the session's cell list; the list's column numbers run one past the
// `TCellColumn` values, hence the `+ 1` in Text.
class DemoBoardTest : public DemoSessionFixture {
 protected:
  const TListView& List() const { return session.Bsdl().ListBoundaryScanCells; }
  std::string Text(int row, TCellColumn column) const { return List().Cell(row, column + 1); }

  // Every cell shows what the simulator captured last; the cells that observe a pin
  // (inputs and bidirectional cells) show the level of its net.
  void ExpectCellsShowCaptures() const {
    // Counts the rows that observe a pin, so that a list with almost no inputs cannot pass the
    // check by skipping nearly every row.
    int pins = 0;
    for (int row = 0; row < List().Count(); ++row) {
      // A row number is also the cell's bit index in the simulator's capture of device 1, the
      // microcontroller.
      const bool captured = board->Device(1).CapturedBit(static_cast<uint32_t>(row));
      EXPECT_EQ(Text(row, colValue), captured ? "1" : "0") << "row " << row;
      const std::string function = Text(row, colFunction);
      if (function != "INPUT" && function != "BIDIR") continue;
      ++pins;
      // The simulator names a net after the device and the port, e.g. "MCU." + "TIN0".
      const bool level = board->NetLevel("MCU." + Text(row, colPort));
      EXPECT_EQ(Text(row, colValue), level ? "1" : "0")
          << "row " << row << " " << Text(row, colPort);
    }
    EXPECT_GT(pins, 20);
  }
};

TEST_F(DemoBoardTest, DetectsAndNamesTheChain) {
  EXPECT_EQ(session.Chain().IDCodes,
            (std::vector<std::string>{"1C51A56B", "4F80156B", "0E6D256B"}));
  EXPECT_EQ(session.Chain().Devices[1].Description, "PL_MCU100 (Pinloom demo microcontroller)");
  EXPECT_EQ(session.Chain().Devices[2].IRLen, 5);
  EXPECT_EQ(session.Position(), 1);
}

// For each position, the IR scan loads IDCODE into that device only, and every other device must
// be in BYPASS. A 32-bit DR scan must then return that device's code.
TEST_F(DemoBoardTest, ScansReachTheDeviceAtEveryPosition) {
  // IDCODE opcodes of the CPLD, the microcontroller and the I/O expander.
  const std::vector<std::pair<uint32_t, uint32_t>> idcodes{
      {0xFE, 0x1C51A56B}, {0x1, 0x4F80156B}, {0x2, 0x0E6D256B}};
  for (int32_t p = 0; p < 3; ++p) {
    const uint32_t irLength = session.Chain().Devices[static_cast<size_t>(p)].IRLen;
    // Clears the first 8 bytes so that no stale bits above the opcode are shifted in. Byte 0 holds
    // the opcode, e.g. 0xFE for the CPLD, and the device's IR length limits how many bits are
    // sent.
    std::fill_n(session.ScanEngine.WriteArea(), 8, uint8_t{0});
    session.ScanEngine.WriteArea()[0] = static_cast<uint8_t>(idcodes[static_cast<size_t>(p)].first);
    ASSERT_EQ(session.ScanEngine.ScanIR(p, irLength), FTC_SUCCESS);
    for (int32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(board->Device(static_cast<size_t>(j)).InstructionName(),
                j == p ? "IDCODE" : "BYPASS")
          << p << " " << j;
    }
    ASSERT_EQ(session.ScanEngine.ScanDR(p, 32), FTC_SUCCESS);
    uint32_t read = 0;
    // The read area holds the least significant byte first: going from byte 3 down to byte 0, each
    // shifted in by 8, bytes 6B 15 80 4F give 0x4F80156B.
    for (int b = 3; b >= 0; --b) read = (read << 8) | session.ScanEngine.ReadArea()[b];
    EXPECT_EQ(read, idcodes[static_cast<size_t>(p)].second) << p;
  }
}

TEST_F(DemoBoardTest, SampleShowsEveryNetLevelAndLeavesExtest) {
  EXPECT_EQ(session.Sample(), TSampleResult::Done);
  ExpectCellsShowCaptures();
  for (int row = 0; row < List().Count(); ++row) {
    // A control cell at its safe value leaves its driver off, so the row reads "input"; any other
    // value reads "output".
    if (Text(row, colFunction) != "CONTROL") continue;
    EXPECT_EQ(Text(row, colDirection),
              Text(row, colValue) == Text(row, colSafe) ? "input" : "output")
        << row;
  }
  // Sample ends with the microcontroller in EXTEST and its neighbours in BYPASS.
  EXPECT_EQ(board->Device(1).InstructionName(), "EXTEST");
  EXPECT_EQ(board->Device(0).InstructionName(), "BYPASS");
  EXPECT_EQ(board->Device(2).InstructionName(), "BYPASS");
}

TEST_F(DemoBoardTest, ExtestDrivesALoopedBackOutput) {
  ASSERT_EQ(session.Sample(), TSampleResult::Done);
  int32_t out = -1, in = -1, control = -1;
  ASSERT_TRUE(session.Pins().GetBitIndexOutput("TOUT0", out));
  ASSERT_TRUE(session.Pins().GetBitIndexInput("TIN0", in));
  ASSERT_TRUE(session.Pins().GetBitIndexDDR("TOUT0", control));
  // The level changes at each step, so a stale capture from the previous round would fail the
  // check.
  for (bool level : {true, false, true}) {
    ASSERT_TRUE(session.Pins().SetCellValue(out, level));
    // Enables the TOUT0 driver; without it the board's TIN0 net would not follow the output cell.
    ASSERT_TRUE(session.Pins().SetControlCell(control, true));
    ASSERT_TRUE(session.Extest());
    EXPECT_EQ(board->NetLevel("MCU.TIN0"), level);
    // The scan that drives the output captured before its update: the next one sees
    // the wire's new level.
    ASSERT_TRUE(session.Extest());
    EXPECT_EQ(Text(in, colValue), level ? "1" : "0");
    EXPECT_EQ(Text(out, colValue), level ? "1" : "0");  // the output row keeps its value
  }
}

// Removes SAMPLE and lower-cases every remaining name, so Sample has to find its instruction under
// another name and regardless of case.
TEST_F(DemoBoardTest, PreloadOnlyAndLowerCaseNamesStillSample) {
  auto& table = session.Bsdl().Instructions;
  std::erase_if(table, [](const TBScan_InstructionRegister& i) { return i.Name == "SAMPLE"; });
  for (TBScan_InstructionRegister& i : table) i.Name = text::LowerCase(i.Name);
  EXPECT_EQ(session.Sample(), TSampleResult::Done);
  ExpectCellsShowCaptures();
  EXPECT_EQ(board->Device(1).InstructionName(), "EXTEST");
}

}  // namespace
