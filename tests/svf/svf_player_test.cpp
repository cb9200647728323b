// The SVF player on the demo board (the in-process simulator): every statement form,
// the errors it refuses with their line, TDO checks that pass and mismatches reported
// with the line, the statement, the expected, the actual and the mask.

#include "svf/svf_player.h"

#include <gtest/gtest.h>

#include "svf/svf_rig.h"

namespace {

// After a reset a 96-bit DR scan reads the three IDCODEs, the CPLD's (nearest TDI) in
// the most significant bits.
const std::string kIdcodes = "SDR 96 TDI (0) TDO (1C51A56B4F80156B0E6D256B);\n";

class SvfPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { svf_.OpenDemoBoard(); }

  void Open(std::unique_ptr<TBackendRig> rig) {
    ASSERT_NO_FATAL_FAILURE(svf_.Open(std::move(rig)));
  }
  TSimBoard& Board() { return svf_.Board(); }
  TSvfResult Play(const std::string& text, const TSvfPlayOptions& options = {}) {
    return svf_.PlayText(text, options);
  }

  TSvfRig svf_;
};

// Each form plays with its checks passing.
TEST_F(SvfPlayerTest, EveryStatementFormPlaysWithItsChecksPassing) {
  struct TCase {
    const char* Name;
    std::string Text;
    uint64_t Checks;
  } cases[] = {
      {"whole chain", kIdcodes, 1},
      {"lower case, padded hex, zero digits beyond the length",
       "sdr 96 tdi (0) tdo (1c51a56b4f80156b0e6d256b);\nSDR 8 TDI (000FF);\n", 1},
      {"headers and trailers address the MCU",
       "HIR 5 TDI (1F);\nTIR 8 TDI (FF);\nHDR 1 TDI (0);\nTDR 1 TDI (0);\n"
       "SIR 4 TDI (1);\nSDR 32 TDI (0) TDO (4F80156B);\n",
       1},
      {"headers without TDI hold BYPASS",
       "HIR 5;\nTIR 8;\nHDR 1;\nTDR 1;\nSIR 4 TDI (1);\nSDR 32 TDI (0) TDO (4F80156B) MASK "
       "(FFFFFFFF) SMASK (FFFFFFFF);\n",
       1},
      {"a header's TDO is checked with the scans",
       "HDR 1 TDI (0) TDO (0);\nTDR 1 TDI (0) TDO (0);\nSIR 17 TDI (1FE3F);\n"
       "SDR 32 TDI (0) TDO (4F80156B);\nSDR 32 TDI (0) TDO (4F80156B);\n",
       2},
      {"a Pause end state continues the shift",
       "ENDDR DRPAUSE;\nSDR 48 TDI (0) TDO (156B0E6D256B);\nSDR 48 TDI (0) TDO (1C51A56B4F80);\n"
       "ENDDR IDLE;\nSTATE RESET;\n" +
           kIdcodes,
       3},
      {"an IR scan resting in IRPAUSE is loaded on the way out",
       "ENDIR IRPAUSE;\nSIR 17 TDI (1FE3F);\nSTATE IDLE;\nSDR 34 TDI (0) TDO (09F002AD6);\n", 1},
      {"STATE with a path and with a stable state",
       "STATE DRSELECT DRCAPTURE DREXIT1 DRPAUSE;\nSTATE DREXIT2 DRSHIFT DREXIT1 DRPAUSE;\n"
       "STATE IDLE;\nSTATE RESET;\nSTATE IDLE;\n" +
           kIdcodes,
       1},
      {"RUNTEST in all its forms",
       "RUNTEST 100 TCK;\nRUNTEST IDLE 1E-3 SEC;\n"
       "RUNTEST DRPAUSE 10 TCK 1.0E-4 SEC MAXIMUM 1E-3 SEC ENDSTATE IDLE;\n"
       "RUNTEST 20 SCK ENDSTATE RESET;\nRUNTEST RESET 5 TCK;\n" +
           kIdcodes,
       1},
      {"MASK given without TDO is kept for the next check",
       "SDR 32 TDI (0) MASK (0000FFFF);\nSDR 32 TDI (0) TDO (1234256B);\n", 1},
      {"TRST resets the TAPs", "SIR 17 TDI (1FFFF);\nTRST ON;\nTRST OFF;\n" + kIdcodes, 1},
      {"TRST Z and ABSENT", "TRST Z;\nTRST ABSENT;\nTRST ABSENT;\n" + kIdcodes, 1},
      {"FREQUENCY and back to full speed", "FREQUENCY 1E6 HZ;\n" + kIdcodes + "FREQUENCY;\n", 1},
  };
  for (const TCase& c : cases) {
    ASSERT_EQ(svf_.Rig().library.JTAG_InitDevice(svf_.Handle(), 0), FTC_SUCCESS);
    const TSvfResult r = Play(c.Text);
    EXPECT_TRUE(r.Ok) << c.Name << ": line " << r.ErrorLine << ": " << r.Error
                      << (r.Mismatches.empty()
                              ? ""
                              : " mismatch at line " + std::to_string(r.Mismatches[0].Line) +
                                    " actual " + r.Mismatches[0].Actual);
    EXPECT_EQ(r.Checks, c.Checks) << c.Name;
    // Played out, the TAP rests in Run-Test/Idle at the program's clock.
    EXPECT_EQ(Board().TapState(), TTapState::RunTestIdle) << c.Name;
    EXPECT_EQ(Board().ClockHz(), kBaseClockHz) << c.Name;
  }
}

TEST_F(SvfPlayerTest, WhatCannotBePlayedStopsTheFileAtItsLine) {
  struct TCase {
    std::string Text;
    uint64_t Line;
    const char* Message;
  } cases[] = {
      {"SDR 8 TDI (00);\nPIOMAP (IN A);\n", 2, "parallel vectors (PIO, PIOMAP) are not supported"},
      {"SDR 8 TDI (00);\nPIO (HL);\n", 2, "not supported"},
      {"FOO 1;\n", 1, "unknown statement FOO"},
      {"SDR 8 TDI (1FF);\n", 1, "SDR 8: TDI has bits set beyond the length"},
      {"SDR 8 TDI (00) TDO (100);\n", 1, "TDO has bits set beyond the length"},
      {"SDR 0;\n", 1, "SDR 0: nothing to shift"},
      {"SDR 1099511627776 TDI (0);\n", 1, "longer than the limit"},
      {"SDR 1.5 TDI (0);\n", 1, "no whole number"},
      {"SDR 8 TDI (00);\n\nSDR 16 TDO (0000);\n", 3, "TDI must be given when the length changes"},
      {"SDR 8 TDI (00) FOO (00);\n", 1, "unknown word FOO"},
      {"SDR 8 TDI (00) TDI (00);\n", 1, "TDI given twice"},
      {"SDR 8 TDI;\n", 1, "TDI without a hex string"},
      {"SDR;\n", 1, "without a length"},
      {"STATE DRSHIFT;\n", 1, "DRSHIFT is no stable state"},
      {"STATE IRSHIFT IDLE;\n", 1, "IRSHIFT does not follow IDLE"},
      {"STATE DRSELECT DRCAPTURE;\n", 1, "must end in RESET, IDLE, DRPAUSE or IRPAUSE"},
      {"STATE NOWHERE;\n", 1, "unknown state NOWHERE"},
      {"ENDDR DRSHIFT;\n", 1, "no stable state"},
      {"RUNTEST 1E9 SEC;\n", 1, "RUNTEST waits 1e+09 s, more than the limit of 1000 s"},
      {"RUNTEST 1E12 TCK;\n", 1, "more than the limit"},
      {"RUNTEST 10 TCK 1E-2 SEC MAXIMUM 1E-3 SEC;\n", 1, "the maximum time is below the minimum"},
      {"RUNTEST;\n", 1, "without a count or a time"},
      {"RUNTEST 10 TCK FOO;\n", 1, "unexpected FOO"},
      {"RUNTEST -1 TCK;\n", 1, "not a number: -1"},
      {"FREQUENCY 10 HZ;\n", 1, "below the adapter's slowest clock (91 Hz)"},
      {"FREQUENCY 1E6;\n", 1, "FREQUENCY takes a number of HZ"},
      {"TRST ABSENT;\nTRST ON;\n", 2, "TRST ON after TRST ABSENT"},
      {"TRST MAYBE;\n", 1, "ON, OFF, Z or ABSENT"},
  };
  for (const TCase& c : cases) {
    const TSvfResult r = Play(c.Text);
    EXPECT_FALSE(r.Ok) << c.Text;
    EXPECT_EQ(r.ErrorLine, c.Line) << c.Text;
    EXPECT_NE(r.Error.find(c.Message), std::string::npos) << c.Text << " gave: " << r.Error;
  }
}

// The statements before the one that stops the file have run, their checks compared.
TEST_F(SvfPlayerTest, ATruncatedFileRunsWhatCameBeforeAndNamesTheLine) {
  const TSvfResult r = Play(kIdcodes + "SDR 96 TDI (0) TDO (0);\nSDR 8 TDI (00");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Statements, 2u);
  EXPECT_EQ(r.Checks, 2u);
  EXPECT_EQ(r.MismatchCount, 1u);
  EXPECT_EQ(r.ErrorLine, 3u);
  EXPECT_NE(r.Error.find("ends inside"), std::string::npos);
}

TEST_F(SvfPlayerTest, AMismatchIsReportedWithLineStatementExpectedActualAndMask) {
  const std::string text = "SDR 8 TDI (00);\n" + kIdcodes +
                           "SDR 96 TDI (0) TDO (1C51A56B4F80156B0E6D256C);\n"
                           "SDR 32 TDI (0) TDO (00000000) MASK (0000FF00);\n" +
                           kIdcodes;
  const TSvfResult stopped = Play(text);
  EXPECT_FALSE(stopped.Ok);
  EXPECT_TRUE(stopped.Error.empty());
  ASSERT_EQ(stopped.MismatchCount, 1u);
  const TSvfMismatch& m = stopped.Mismatches[0];
  EXPECT_EQ(m.Line, 3u);
  EXPECT_EQ(m.Statement, "SDR 96");
  EXPECT_EQ(m.Expected, "1C51A56B4F80156B0E6D256C");
  EXPECT_EQ(m.Actual, "1C51A56B4F80156B0E6D256B");
  EXPECT_EQ(m.Mask, "FFFFFFFFFFFFFFFFFFFFFFFF");

  TSvfPlayOptions keepGoing;
  keepGoing.KeepGoing = true;
  const TSvfResult all = Play(text, keepGoing);
  EXPECT_FALSE(all.Ok);
  EXPECT_EQ(all.Statements, 5u);
  EXPECT_EQ(all.Checks, 4u);
  ASSERT_EQ(all.MismatchCount, 2u);
  EXPECT_EQ(all.Mismatches[1].Line, 4u);
  EXPECT_EQ(all.Mismatches[1].Mask, "0000FF00");
  EXPECT_EQ(all.Mismatches[1].Actual, "0E6D256B");
}

// Lengths of a million bits: shifted in pieces the adapter takes, through Pause-DR.
TEST_F(SvfPlayerTest, AScanOfAMillionBitsGoesThroughTheBypassedChain) {
  const uint64_t bits = 3 * kMaxAdapterScanBits + 11;
  std::vector<uint8_t> tdi(BytesForBits(bits)), tdo(BytesForBits(bits), 0);
  for (size_t k = 0; k < tdi.size(); ++k) tdi[k] = static_cast<uint8_t>(k * 131 + 7);
  tdi.back() &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
  // Three devices in BYPASS: each delays the stream by a bit, capturing 0 first.
  CopyBits(tdi.data(), 0, tdo.data(), 3, bits - 3);
  auto hex = [bits](const std::vector<uint8_t>& v) {
    std::string text;
    for (uint64_t d = (bits + 3) / 4; d-- > 0;) {
      int value = 0;
      for (int b = 0; b < 4; ++b) value |= (d * 4 + b < bits && GetBit(v.data(), d * 4 + b)) << b;
      text += "0123456789ABCDEF"[value];
    }
    return text;
  };
  const TSvfResult r = Play("SIR 17 TDI (1FFFF);\nSDR " + std::to_string(bits) + " TDI (" +
                            hex(tdi) + ")\n TDO (" + hex(tdo) + ");\n");
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Checks, 1u);
}

// RUNTEST waits pass on the board: at least the clocks at the file's frequency, at
// least the minimum time.
TEST_F(SvfPlayerTest, RuntestWaitsAtLeastItsClocksAndItsTime) {
  const uint64_t start = Board().NowPs();
  ASSERT_TRUE(Play("FREQUENCY 1E6 HZ;\nRUNTEST 5000 TCK;\n").Ok);
  EXPECT_GE(Board().NowPs() - start, 5'000'000'000u);  // 5000 cycles at 1 MHz
  const uint64_t second = Board().NowPs();
  ASSERT_TRUE(Play("FREQUENCY 1E6 HZ;\nRUNTEST 10 TCK 2.5E-3 SEC;\n").Ok);
  EXPECT_GE(Board().NowPs() - second, 2'500'000'000u);
  // A limit raised by the user lets a long wait through.
  TSvfPlayOptions patient;
  patient.MaxWaitSeconds = 3000;
  const uint64_t third = Board().NowPs();
  EXPECT_TRUE(Play("FREQUENCY 1E6 HZ;\nRUNTEST 2000 SEC;\n", patient).Ok);
  EXPECT_GE(Board().NowPs() - third, uint64_t{2000} * 1'000'000'000'000u);
}

// TRST on an adapter without the line: refused, naming the line; released it is fine.
TEST_F(SvfPlayerTest, TrstOnIsRefusedWhereTheAdapterHasNoLine) {
  Open(FtdiRig(LoadSimBoard(DemoBoardPath()), TFtdiChip::FT2232H));
  EXPECT_TRUE(Play("TRST OFF;\n" + kIdcodes).Ok);
  const TSvfResult r = Play(kIdcodes + "TRST ON;\n");
  EXPECT_EQ(r.ErrorLine, 2u);
  EXPECT_NE(r.Error.find("TRST ON: the adapter drives no TRST line"), std::string::npos) << r.Error;
  EXPECT_EQ(r.Checks, 1u);
}

// A link lost mid-file: the play stops with the adapter's failure and the lines it
// was running; nothing passes.
TEST_F(SvfPlayerTest, ALinkLostMidFileStopsNamingTheLine) {
  Open(FtdiRig(LoadSimBoard(DemoBoardPath()), TFtdiChip::FT2232H));
  std::string text;
  for (int k = 0; k < 20; ++k) text += kIdcodes;
  TSvfPlayOptions options;
  TBackendRig* rig = &svf_.Rig();
  options.Progress = [rig](uint64_t statements, uint64_t) {
    if (statements == 5) rig->unplug();
  };
  const TSvfResult r = Play(text, options);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.ErrorLine, 20u);
  EXPECT_NE(r.Error.find("the adapter failed"), std::string::npos) << r.Error;
  EXPECT_NE(r.Error.find("lines 1 to 20"), std::string::npos) << r.Error;
  EXPECT_EQ(r.Checks, 0u);
  svf_.Rig().emulator = nullptr;  // its error is the unplug
}

}  // namespace

namespace {

std::string DataFile(const std::string& name) {
  return std::string(PINLOOM_SOURCE_DIR) + "/tests/svf/data/" + name;
}

// Files in the style vendors' tools write (iMPACT: SMASK everywhere, RUNTEST with a
// minimum and a maximum time; ispVM: tabs, CR LF, Pause end states; a two-device chain
// addressed through HIR/TIR and HDR/TDR), played with their checks passing.
TEST_F(SvfPlayerTest, VendorStyleFilesPlayWithTheirChecksPassing) {
  struct TCase {
    const char* File;
    const char* Board;  // "" for the demo board
    uint64_t Checks;
  } cases[] = {{"impact_style.svf", "", 2},
               {"ispvm_style.svf", "", 2},
               {"two_devices.svf", "two_devices.ini", 2}};
  for (const TCase& c : cases) {
    Open(SimulatorRig(LoadSimBoard(*c.Board ? DataFile(c.Board) : DemoBoardPath())));
    const TSvfResult r = Play(ReadRegularFile(DataFile(c.File)));
    EXPECT_TRUE(r.Ok) << c.File << ": line " << r.ErrorLine << ": " << r.Error
                      << (r.Mismatches.empty()
                              ? ""
                              : " mismatch at line " + std::to_string(r.Mismatches[0].Line));
    EXPECT_EQ(r.Checks, c.Checks) << c.File;
  }
}

}  // namespace
