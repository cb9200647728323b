// Sample, Extest, the instruction loads and the probes of the selected device, on a
// session with a chain of fake devices (the window's buttons: tests/app/form_bscan_test.cpp).

#include <gtest/gtest.h>

#include "bscan/device_check.h"
#include "bscan/sample_extest_fixture.h"

namespace {

using Log = std::vector<std::pair<std::string, TColor>>;

using SampleExtestTest = TSampleExtestFixtureOn<CellListFixture>;

// The search ignores case. When SAMPLE is wanted, PRELOAD can answer, and the other way round; a
// name that is only lower-case "sample" does not match a table that holds just PRELOAD.
TEST_F(SampleExtestTest, FindInstructionMatchesAnyCaseAndSwapsSampleAndPreload) {
  struct Case {
    std::vector<std::string> names;
    std::string wanted;
    int32_t index;
  };
  for (const Case& c : std::vector<Case>{{{"BYPASS", "SAMPLE"}, "SAMPLE", 1},
                                         {{"bypass", "sample"}, "SAMPLE", 1},
                                         {{"BYPASS", "PRELOAD"}, "SAMPLE", 1},
                                         {{"SAMPLE", "Preload"}, "PRELOAD", 1},
                                         {{"SAMPLE"}, "PRELOAD", 0},
                                         {{"PRELOAD"}, "sample", -1},
                                         {{"BYPASS"}, "EXTEST", -1},
                                         {{}, "SAMPLE", -1}}) {
    // Each case starts from an empty table; only the names matter here, so the opcodes are
    // dummies.
    Bsdl().Instructions.clear();
    for (const std::string& n : c.names) Bsdl().Instructions.push_back({n, "0", 0});
    EXPECT_EQ(session.BScan().FindInstruction(c.wanted), c.index) << c.wanted;
  }
}

// An IR load must place the opcode string's bits least significant first, clear any unused bits of
// the last byte, and set the scan settings for exactly IRLength bits.
TEST_F(SampleExtestTest, InstructionLoadLayout) {
  struct Case {
    int32_t irLength;
    TBScan_InstructionRegister entry;
    std::vector<uint8_t> bytes;
  };
  // Replaces the two-device chain with a single 10-bit device, so that an instruction load reaches
  // it alone.
  session.Adapter.Library().ClearBackends();
  Connect({Device(10, 0x02222223)});
  session.DetectChain();
  session.SelectDevice(0);
  session.SetMode({true, false});  // the layout alone, on one device
  // Ten ones give 0xFF 0x03, and the 0xEE fill above 0x03 is cleared. For WIDE the numeric field
  // holds only 0xA5, so bit 39 (0x80 in byte 4) must come from the opcode string.
  for (const Case& c : std::vector<Case>{
           {10, {"EXTEST", "0000000000", 0}, {0x00, 0x00}},
           {10, {"ALL", "1111111111", 0x3FF}, {0xFF, 0x03}},
           {40, {"WIDE", "1000000000000000000000000000000010100101", 0xA5}, {0xA5, 0, 0, 0, 0x80}},
       }) {
    Bsdl().IRLength = c.irLength;
    Bsdl().Instructions = {c.entry};
    session.BScan().SetSelectedInstruction(0);
    std::fill_n(session.ScanEngine.WriteArea(), 8, uint8_t{0xEE});
    ASSERT_TRUE(session.BScan().LoadAndShift(true)) << c.entry.Name;
    EXPECT_EQ(std::vector<uint8_t>(session.ScanEngine.WriteArea(),
                                   session.ScanEngine.WriteArea() + c.bytes.size()),
              c.bytes)
        << c.entry.Name;
    EXPECT_TRUE(session.ScanEngine.Settings().Instruction);
    EXPECT_EQ(session.ScanEngine.Settings().BitCount, c.irLength);
    // ByteCount rounds up: 10 bits take 2 bytes, 40 bits take 5.
    EXPECT_EQ(session.ScanEngine.Settings().ByteCount, (c.irLength + 7) / 8);
    EXPECT_EQ(fake->Scans.back().Bits, static_cast<uint32_t>(c.irLength));
  }
}

// Nothing is shifted when the IR length is 0, when no instruction is selected, or when the cell
// list is empty.
TEST_F(SampleExtestTest, NothingToLoad) {
  const size_t scans = fake->Scans.size();
  Bsdl().IRLength = 0;
  session.BScan().SetSelectedInstruction(2);
  EXPECT_FALSE(session.BScan().LoadAndShift(true));
  session.BScan().SetSelectedInstruction(-1);
  Bsdl().IRLength = 4;
  EXPECT_FALSE(session.BScan().LoadAndShift(true));
  // Only the empty cell list logs something: a red warning that is also shown to the host once.
  const size_t lines = LogEntries().size();
  SetCells({});
  EXPECT_FALSE(session.BScan().LoadAndShift(false));
  EXPECT_EQ(fake->Scans.size(), scans);
  const Log log = LogEntries();
  EXPECT_EQ(Log(log.begin() + static_cast<long>(lines), log.end()),
            (Log{{"BSDL-> Warning: BitCount SDR = 0", clRed}}));
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_EQ(host.Messages[0].Text, "BSDL-> Warning: BitCount SDR = 0");
}

// The fake's pins are read through SAMPLE. EXTEST then drives back exactly the captured values, so
// no pin changes level at the switch.
TEST_F(SampleExtestTest, SampleCapturesEveryCellAndLeavesEXTESTDrivingThem) {
  SetPins({true, true, false, true, false, true});
  EXPECT_EQ(session.Sample(), TSampleResult::Done);  // EXTEST loaded: Extest is offered
  const std::vector<std::string> values{"1", "1", "0", "1", "0", "1"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Value(i), values[i]) << i;
  // Control cell 1 at its safe value 1: a disabled driver; cell 4 at 0, safe 0: too.
  EXPECT_EQ(Direction(1), "input");
  EXPECT_EQ(Direction(4), "input");
  EXPECT_EQ(Direction(0), "-");
  EXPECT_EQ(Main().Instruction, 0u);  // EXTEST
  EXPECT_EQ(Main().Driven, (std::vector<bool>{true, true, false, true, false, true}));
  EXPECT_EQ(fake->Devices[0].Instruction, fake->Devices[0].BypassOpcode());
  // 3 is EXTEST's index in kSampleExtestInstructions.
  EXPECT_EQ(session.BScan().SelectedInstruction(), 3);
  EXPECT_TRUE(session.ScanEngine.Settings().Instruction);  // the settings of the EXTEST load
  EXPECT_EQ(session.ScanEngine.Settings().BitCount, 4);

  SetPins({false, false, true, true, true, true});
  session.Sample();
  EXPECT_EQ(Direction(1), "output");  // 0 against safe 1
  EXPECT_EQ(Direction(4), "output");  // 1 against safe 0
}

// Without SAMPLE or PRELOAD, Sample stops before any scan.
TEST_F(SampleExtestTest, MissingInstructionsStopTheSample) {
  Bsdl().Instructions = {{"BYPASS", "1111", 15}};
  const size_t scans = fake->Scans.size();
  EXPECT_EQ(session.Sample(), TSampleResult::InstructionMissing);
  EXPECT_EQ(LogEntries().back(), (std::pair<std::string, TColor>{
                                     "BSDL-> Error: instruction SAMPLE/PRELOAD not found", clRed}));
  EXPECT_EQ(fake->Scans.size(), scans);

  // With SAMPLE alone, the captures still take place. Sample then stops at the missing EXTEST and
  // leaves the device under SAMPLE (opcode 2).
  Bsdl().Instructions = {{"SAMPLE", "0010", 2}};
  SetPins({true, false, true, false, true, false});
  EXPECT_EQ(session.Sample(), TSampleResult::InstructionMissing);
  EXPECT_EQ(LogEntries().back(),
            (std::pair<std::string, TColor>{"BSDL-> Error: instruction EXTEST not found", clRed}));
  EXPECT_EQ(Value(0), "1");  // the captures were made
  EXPECT_EQ(Main().Instruction, 2u);
}

// Selecting no device makes every scan fail: each of the four scans of a Sample logs its error in
// order, and the values stay as loaded, empty.
TEST_F(SampleExtestTest, FailedScansLogAndLeaveTheList) {
  session.SelectDevice(-1);
  session.Sample();
  const std::vector<std::string> log = LogMessages();
  EXPECT_EQ(
      std::vector<std::string>(log.end() - 4, log.end()),
      (std::vector<std::string>{"BSDL-> Error on Shift IR SAMPLE", "BSDL-> Error on Shift DR",
                                "BSDL-> Error on Shift DR", "BSDL-> Error on Shift IR EXTEST"}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Value(i), "") << i;
}

// In Extest, outputs, control cells and internal cells keep the values they drove. Only inputs and
// bidirectional cells take the capture.
TEST_F(SampleExtestTest, ExtestTakesInputsThatDifferFromWhatWasDriven) {
  SetPins({false, true, false, false, true, false});
  session.Sample();
  // The user drives OUT_A high and enables it; the board's wire makes IN_B follow, an
  // internal cell and the bidirectional pin read something else.
  ASSERT_TRUE(session.Pins().SetCellValue(0, true));
  ASSERT_TRUE(session.Pins().SetControlCell(1, true));
  SetPins({false, true, true, true, false, true});
  int notifications = 0;
  // Counts list notifications during Extest to show that all six row updates arrive as one change.
  const int token = Bsdl().ListBoundaryScanCells.Subscribe([&](TChange) { ++notifications; });
  session.Extest();
  Bsdl().ListBoundaryScanCells.Unsubscribe(token);
  // The driven bits are the list's values: the user's 1 and 0 in cells 0 and 1, and the rest from
  // the earlier Sample (0, 0, 1, 0).
  EXPECT_EQ(Main().Driven, (std::vector<bool>{true, false, false, false, true, false}));
  EXPECT_EQ(Value(0), "1");     // output: keeps its value though it captured 0
  EXPECT_EQ(Value(1), "0");     // control: keeps the driven value
  EXPECT_EQ(Value(2), "1");     // input: flips to the captured level
  EXPECT_EQ(Value(3), "1");     // bidirectional: takes the capture
  EXPECT_EQ(Value(4), "1");     // control: captured 0 against driven 1, kept
  EXPECT_EQ(Value(5), "0");     // internal: kept
  EXPECT_EQ(notifications, 1);  // one repaint for the whole capture
  // The last scan was the 6-bit DR scan, not an instruction load.
  EXPECT_FALSE(session.ScanEngine.Settings().Instruction);
  EXPECT_EQ(session.ScanEngine.Settings().BitCount, 6);
}

// Scans and captures use the smaller of the list's row count and the model's cell count, so
// neither side is indexed past its end.
TEST_F(SampleExtestTest, LoadAndCaptureStayWithinTheShorterOfListAndCells) {
  SetPins({true, true, true, true, true, true});
  // Six cells but three rows.
  Bsdl().CellList().Fill({Bsdl().Cells.begin(), Bsdl().Cells.begin() + 3});
  session.Sample();
  EXPECT_EQ(Bsdl().ListBoundaryScanCells.Count(), 3);
  EXPECT_EQ(Value(2), "1");
  // The settings left over are those of the closing 4-bit EXTEST load.
  EXPECT_EQ(session.ScanEngine.Settings().BitCount, 4);
  // Six rows, three cells: the scan is three bits long.
  SetCells({Cell(0, "A", "INPUT", "X"), Cell(1, "B", "INPUT", "X"), Cell(2, "C", "INPUT", "X")});
  Bsdl().CellList().Fill({Cell(0, "A", "INPUT", "X"), Cell(1, "B", "INPUT", "X"),
                          Cell(2, "C", "INPUT", "X"), Cell(3, "D", "INPUT", "X")});
  Main().Pins = {true, false, true};
  session.Extest();
  EXPECT_EQ(session.ScanEngine.Settings().BitCount, 3);
  // The fourth row, which has no cell, gets no capture and keeps its empty value.
  EXPECT_EQ(Value(3), "");
}

}  // namespace

namespace {

// The probe returns four rows (IDCODE, IR length, instruction capture and boundary length), each
// measured on the device at position 1. The fake's capture "0001" matches the file's "XX01"
// because X is not compared.
TEST_F(SampleExtestTest, ProbeMeasuresTheDeviceItChecks) {
  const std::vector<TCheckRow> rows =
      ProbeDevice(MainIdentity(), 4, session.ScanEngine.Chain(), 1, session.BScan());
  ASSERT_EQ(rows.size(), 4u);
  for (const TCheckRow& row : rows) EXPECT_EQ(row.Outcome, TCheckOutcome::Match) << row.What;
  EXPECT_EQ(rows[2].OnChain, "0001");
  EXPECT_EQ(rows[3].OnChain, "6");
}

TEST_F(SampleExtestTest, ProbeFindsEachDifference) {
  struct Case {
    TBSDLIdentity file;
    int32_t irLength;
    size_t row;  // the row that must show the mismatch
  };
  TBSDLIdentity otherId = MainIdentity();
  // Character 20 of the MSB-first string is IDCODE bit 11, which lies outside the version nibble,
  // so it must count.
  otherId.IDCode[20] = '1';
  TBSDLIdentity otherCapture = MainIdentity();
  otherCapture.InstructionCapture = "XX11";
  TBSDLIdentity longer = MainIdentity();
  longer.BoundaryLength = 7;
  // An IR length of 0 must also show up as a mismatch, not as "not checked".
  for (const Case& c : std::vector<Case>{{otherId, 4, 0},
                                         {MainIdentity(), 5, 1},
                                         {MainIdentity(), 0, 1},
                                         {otherCapture, 4, 2},
                                         {longer, 4, 3}}) {
    Bsdl().IRLength = c.irLength;
    const std::vector<TCheckRow> rows =
        ProbeDevice(c.file, c.irLength, session.ScanEngine.Chain(), 1, session.BScan());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[c.row].Outcome, TCheckOutcome::Mismatch) << c.row << " " << c.irLength;
  }
}

// A register longer than the probe lets its own capture out where ours should be: the
// measurement gives nothing rather than a wrong length, whatever the pins hold.
TEST_F(SampleExtestTest, BoundaryLengthBeyondTheLimitIsNotMeasured) {
  // With both pin levels, a boundary register filled with all zeros or all ones cannot pass for a
  // measured length. A limit of 3, below the 6 cells, gives nothing; a limit of 100 gives 6.
  for (const bool level : {false, true}) {
    SetPins(std::vector<bool>(6, level));
    EXPECT_EQ(session.BScan().MeasureBoundaryLength(3), std::nullopt) << level;
    EXPECT_EQ(session.BScan().MeasureBoundaryLength(100), 6) << level;
  }
}

}  // namespace
