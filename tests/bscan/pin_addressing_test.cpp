/*
 * These tests cover how the session's pin lookups turn a port name into boundary-cell indices, and
 * how the setters write both the cell list and the scan engine's write image. The fixture puts a
 * 16-cell model straight into the session. That model covers a bidirectional pin with its control,
 * control cells with safe values 1, 0 and X, clock and observe-only cells, a control reference
 * that is no integer, a port split over an input and an output cell, and a port named twice. Each
 * lookup answers through its return value and its out parameter, and logs one navy line.
 */
#include <gtest/gtest.h>

#include "bscan/cell_list_fixture.h"

namespace {

using Log = std::vector<std::pair<std::string, TColor>>;

class PinAddressingTest : public CellListFixture {
 protected:
  void SetUp() override {
    std::vector<TBScan_Cell> cells;
    // All 16 cells start as INTERNAL, so only the rows replaced below carry a port function.
    for (int i = 0; i < 16; ++i) cells.push_back(Cell(i, "*", "INTERNAL", "X"));
    cells[5] = Cell(5, "IO5", "BIDIR", "X", "6");
    cells[6] = Cell(6, "*", "CONTROL", "1");
    cells[7] = Cell(7, "SAFE0", "CONTROL", "0");
    cells[8] = Cell(8, "CLK", "CLOCK", "X");
    cells[9] = Cell(9, "OBS", "OBSERVE_ONLY", "X");
    // "1x" as the control cell number cannot be parsed as an integer;
    // ControlCellNumberThatIsNoInteger relies on it.
    cells[10] = Cell(10, "BAD", "OUTPUT3", "X", "1x");
    cells[11] = Cell(11, "PIN12", "INPUT", "X");
    cells[12] = Cell(12, "PIN12", "OUTPUT3", "X", "13");
    cells[13] = Cell(13, "*", "CONTROL", "1");
    cells[14] = Cell(14, "DUP", "OUTPUT2", "X");
    cells[15] = Cell(15, "DUP", "OUTPUT2", "X");
    SetCells(cells);
  }
};

TEST_F(PinAddressingTest, LookupsByPortName) {
  struct Case {
    std::string port;
    int32_t ddr, output, input;
  };
  // The DDR index is the control cell named by the output cell: the PIN12 output (12) names 13.
  // IO5, being bidirectional, is both input and output at 5. DUP yields its first output, 14, and
  // no control. CLK and OBS yield nothing, and "pin12" fails these lookups.
  for (const Case& c : std::vector<Case>{{"PIN12", 13, 12, 11},
                                         {"IO5", 6, 5, 5},
                                         {"DUP", -1, 14, -1},
                                         {"CLK", -1, -1, -1},
                                         {"OBS", -1, -1, -1},
                                         {"pin12", -1, -1, -1},
                                         {"NONE", -1, -1, -1}}) {
    const size_t before = LogEntries().size();
    // 99 is a sentinel: a failed lookup must overwrite it with -1 rather than leave it as it was.
    int32_t ddr = 99, output = 99, input = 99;
    EXPECT_EQ(session.Pins().GetBitIndexDDR(c.port, ddr), c.ddr >= 0) << c.port;
    EXPECT_EQ(session.Pins().GetBitIndexOutput(c.port, output), c.output >= 0) << c.port;
    EXPECT_EQ(session.Pins().GetBitIndexInput(c.port, input), c.input >= 0) << c.port;
    EXPECT_EQ(ddr, c.ddr) << c.port;
    EXPECT_EQ(output, c.output) << c.port;
    EXPECT_EQ(input, c.input) << c.port;
    const Log log = LogEntries();
    // Only the lines logged by this case are compared; `before` cuts off those of earlier cases.
    EXPECT_EQ(Log(log.begin() + static_cast<long>(before), log.end()),
              (Log{{"BitIndexDDR for " + c.port + " " + std::to_string(c.ddr), clNavy},
                   {"BitIndexOutput for " + c.port + " " + std::to_string(c.output), clNavy},
                   {"BitIndexInput for " + c.port + " " + std::to_string(c.input), clNavy}}));
  }
  // Unlike the three lookups above, CellIndexFromPort ignores case; for a port split over two
  // cells it gives the input cell, 11.
  EXPECT_EQ(session.Pins().CellIndexFromPort("pin12"), 11);
  EXPECT_EQ(session.Pins().CellIndexFromPort("Io5"), 5);
  EXPECT_EQ(session.Pins().CellIndexFromPort("NONE"), -1);
}

TEST_F(PinAddressingTest, ControlCellNumberThatIsNoInteger) {
  int32_t index = 99;
  EXPECT_FALSE(session.Pins().GetBitIndexDDR("BAD", index));
  EXPECT_EQ(index, -1);
  // The parse failure is reported as a single red line, and the index still reads -1.
  EXPECT_EQ(LogEntries(), (Log{{"Exception: index_of_control_cell := StrToInt(s);", clRed}}));
}

TEST_F(PinAddressingTest, SettersWriteListAndImage) {
  struct Case {
    int32_t row;
    bool enable;
    std::string value;
  };
  // Safe 1 (row 6): enable drives 0; safe 0 (row 7) and X (row 8): enable drives 1.
  for (const Case& c : std::vector<Case>{{6, true, "0"},
                                         {6, false, "1"},
                                         {7, true, "1"},
                                         {7, false, "0"},
                                         {8, true, "1"},
                                         {8, false, "0"}}) {
    // Seeds the image bit with the opposite of the expected value, so the check below proves that
    // the setter wrote it.
    PutBit(session.ScanEngine.WriteArea(), c.row, c.value == "0");
    EXPECT_TRUE(session.Pins().SetControlCell(c.row, c.enable));
    EXPECT_EQ(Value(c.row), c.value) << c.row << " " << c.enable;
    EXPECT_EQ(GetBit(session.ScanEngine.WriteArea(), c.row), c.value == "1")
        << c.row << " " << c.enable;
  }
  EXPECT_TRUE(session.Pins().SetCellValue(12, true));
  EXPECT_EQ(Value(12), "1");
  EXPECT_TRUE(GetBit(session.ScanEngine.WriteArea(), 12));
  EXPECT_TRUE(session.Pins().SetCellValue(12, false));
  EXPECT_EQ(Value(12), "0");
  EXPECT_FALSE(GetBit(session.ScanEngine.WriteArea(), 12));
}

TEST_F(PinAddressingTest, SettersRefuseRowsOutsideTheList) {
  std::vector<uint8_t> image(session.ScanEngine.BSRImage().begin(),
                             session.ScanEngine.BSRImage().begin() + 8);
  const std::vector<TListItem> rows = session.Bsdl().ListBoundaryScanCells.Rows();
  // Row -1 stands for "no cell": both setters accept it and change nothing.
  EXPECT_TRUE(session.Pins().SetControlCell(-1, true));  // none: nothing to do
  for (int32_t negative : {-1, -2, -100}) EXPECT_TRUE(session.Pins().SetCellValue(negative, true));
  // SetControlCell refuses any other negative row; 16 and above lie past the 16 rows.
  for (int32_t bad : {-2, -100, 16, 17, 1 << 30})
    EXPECT_FALSE(session.Pins().SetControlCell(bad, true)) << bad;
  for (int32_t bad : {16, 17, 1 << 30}) EXPECT_FALSE(session.Pins().SetCellValue(bad, true)) << bad;
  // The first 8 bytes (64 bits) cover all 16 cells, so an unchanged image and unchanged rows show
  // that the refused calls had no side effect.
  EXPECT_EQ(std::vector<uint8_t>(session.ScanEngine.BSRImage().begin(),
                                 session.ScanEngine.BSRImage().begin() + 8),
            image);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(session.Bsdl().ListBoundaryScanCells.Row(static_cast<int>(i)).SubItems,
              rows[i].SubItems);
  }
}

}  // namespace
