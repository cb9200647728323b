/*
 * Tests chain detection against a fake JTAG chain: counting the devices, reading their IDCODEs,
 * matching them to a device database, measuring IR lengths the database cannot give, and keeping
 * the old chain when detection cannot run. Each test builds devices, connects them through the
 * fixture's Connect, calls session.DetectChain, then checks the session's chain, the coloured log
 * lines added and the scans and init divisors the fake recorded. SetUp loads DetectionDatabase;
 * some tests replace the database or change one entry's IR length before detecting.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "jtag/chain_fixture.h"
#include "platform/text_utils.h"

namespace {

using Log = std::vector<std::pair<std::string, TColor>>;

class ChainDetectionTest : public ChainFixture {
 protected:
  void SetUp() override { SetDatabase(DetectionDatabase()); }
  // Builds the expected green listing of device i, with CRLF between fields and the IDCODE after
  // "0x", as DetectChain logs it.
  static std::string Entry(int i, const TFPGATypes& d) {
    return std::to_string(i) + ". device:\r\n   Description: " + d.Description +
           "\r\n   IDCode: 0x" + d.IDCode + "\r\n   IR-Len: " + std::to_string(d.IRLen);
  }
};

TEST_F(ChainDetectionTest, CountsNamesAndListsOneTwoThreeDevices) {
  // Each case pairs the IDCODEs on the chain with the database entries they must match; each fake
  // device takes its entry's IR length so no measurement is needed.
  for (const TDetectionCase& c : DetectionCases()) {
    std::vector<TFakeDevice> devices;
    for (size_t i = 0; i < c.idcodes.size(); ++i) {
      devices.push_back(Device(session.DeviceDatabase.Entries()[c.entries[i]].IRLen, c.idcodes[i]));
    }
    Connect(devices);
    session.SelectDevice(0);  // a new chain leaves no position chosen
    // Only the lines this detection adds are compared, since Connect and earlier cases have
    // already logged.
    const size_t before = LogEntries().size();
    ASSERT_TRUE(session.DetectChain());

    const auto n = static_cast<int>(c.idcodes.size());
    ASSERT_EQ(session.Chain().DeviceCount, n);
    // Divisor 0 gives the full 6000000 Hz.
    Log expected{{" JTAG Frequency: 6000000", clGray},
                 {"JTAG Chain device count: " + std::to_string(n), clGreen}};
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(session.Chain().IDCodes[i], text::IntToHex(c.idcodes[i], 8));
      EXPECT_EQ(session.Chain().Devices[i], session.DeviceDatabase.Entries()[c.entries[i]]);
      EXPECT_TRUE(session.Chain().Known[i]);
      expected.push_back({Entry(i, session.DeviceDatabase.Entries()[c.entries[i]]), clGreen});
    }
    const Log log = LogEntries();
    EXPECT_EQ(Log(log.begin() + static_cast<long>(before), log.end()), expected);
    EXPECT_EQ(session.Position(), -1);
    // The IDCODEs are read at divisor 0 after the detection's own initialisation.
    EXPECT_EQ(fake->InitDivisors.back(), 0u);
    // Removes this case's backend so the next case's Connect does not find two.
    session.Adapter.Library().ClearBackends();
  }
}

TEST_F(ChainDetectionTest, ScanSequenceOfTheCount) {
  session.ClockDivisor = 6;
  Connect({Device(8, 0x01234093), Device(10, 0x0A0B0C0D)});
  session.DetectChain();
  // One 8000-bit IR scan puts every device in BYPASS, two 8000-bit DR scans flush and count, and a
  // 64-bit DR scan reads the two 32-bit IDCODEs.
  ASSERT_EQ(fake->Scans.size(), 4u);
  // The count runs at the session's divisor 6; detection then reinitialises at divisor 0 for the
  // IDCODE read.
  EXPECT_EQ(fake->InitDivisors, (std::vector<uint32_t>{6, 0}));
  const int32_t ir = kInstructionRegister;
  const int32_t dr = kDataRegister;
  const std::vector<std::pair<int32_t, uint32_t>> shape{
      {ir, 8000}, {dr, 8000}, {dr, 8000}, {dr, 64}};
  for (size_t k = 0; k < shape.size(); ++k) {
    EXPECT_EQ(fake->Scans[k].Reg, shape[k].first);
    EXPECT_EQ(fake->Scans[k].Bits, shape[k].second);
  }
  EXPECT_EQ(LogMessages().front(), " JTAG Frequency: 857143");
}

TEST_F(ChainDetectionTest, FrequencyLineRoundsHalvesToEven) {
  Connect({Device(4, 0x0A0B0C0D)});
  // The frequency is 6000000 / (divisor + 1): divisor 6 gives 857142.86, shown as 857143; divisor
  // 255 gives exactly 23437.5, which rounds to the even 23438.
  for (auto [divisor, text] : std::vector<std::pair<int, std::string>>{
           {0, "6000000"}, {1, "3000000"}, {6, "857143"}, {255, "23438"}}) {
    session.ClockDivisor = divisor;
    session.DetectChain();
    bool found = false;
    for (const std::string& m : LogMessages()) found |= m == " JTAG Frequency: " + text;
    EXPECT_TRUE(found) << divisor;
  }
}

TEST_F(ChainDetectionTest, UnknownDevicesAndLowerCaseEntriesGetEntryZero) {
  Connect({Device(6, 0x0ABCDEF1), Device(4, 0x0A0B0C0D)});
  SetDatabaseIRLen(1, 4);
  session.DetectChain();
  EXPECT_EQ(session.Chain().Devices[0].Description, "Generic device");
  EXPECT_FALSE(session.Chain().Known[0]);
  const Log log = LogEntries();
  // log[0] is the frequency line; the warnings are matched with the spelling the detection logs.
  EXPECT_EQ(log[1], (std::pair<std::string, TColor>{"WARNING: JTAG DEVICE UNKOWN!", clRed}));
  EXPECT_EQ(log[2], (std::pair<std::string, TColor>{
                        "WARNING: PLEASE ADD DEVICE INFORMATION IN JTAGDEVICES.INI", clRed}));
  // The unknown one's length follows from the measured total.
  EXPECT_EQ(log[3],
            (std::pair<std::string, TColor>{"Measured total IR length of the chain: 10", clGray}));
  // The measured total 10 less the known device's 4 leaves 6 for the one unknown device.
  EXPECT_EQ(log[4], (std::pair<std::string, TColor>{"IR length of device 0 from the measurement: 6",
                                                    clGray}));
  EXPECT_EQ(session.Chain().Devices[0].IRLen, 6);
  EXPECT_TRUE(session.Chain().IRLenKnown[0]);
  // The measurement leaves every device in BYPASS.
  for (const TFakeDevice& d : fake->Devices) EXPECT_EQ(d.Instruction, d.BypassOpcode());
}

// An entry that names a device but gives no usable IRLen (0 here) is not trusted for the
// BYPASS padding: the device keeps its name and its length comes from the measurement.
TEST_F(ChainDetectionTest, NamedDeviceWithoutAUsableLengthIsMeasured) {
  Connect({Device(6, 0x0ABCDEF1), Device(4, 0x0A0B0C0D)});
  SetDatabase(
      {{"Generic device", "00000000", 4}, {"Main FPGA", "0A0B0C0D", 4}, {"Odd", "0ABCDEF1", 0}});
  session.DetectChain();
  const TJTAG_Chain& chain = session.Chain();
  EXPECT_EQ(chain.Devices[0].Description, "Odd");
  EXPECT_TRUE(chain.Known[0]);
  EXPECT_EQ(chain.Devices[0].IRLen, 6);
  EXPECT_TRUE(chain.IRLenKnown[0]);
  const std::vector<std::string> log = LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "IR length of device 0 from the measurement: 6"),
            log.end());
}

TEST_F(ChainDetectionTest, EmptyDatabaseSingleDeviceIsMeasured) {
  // With no entries the device matches nothing, keeps an empty description, and as the only device
  // takes the whole measured length 7.
  session.DeviceDatabase.SetEntries({});
  Connect({Device(7, 0x12345678)});
  session.DetectChain();
  ASSERT_EQ(session.Chain().DeviceCount, 1);
  EXPECT_EQ(session.Chain().Devices[0], (TFPGATypes{"", "12345678", 7}));
  EXPECT_TRUE(session.Chain().IRLenKnown[0]);
  EXPECT_EQ(LogMessages().back(),
            "0. device:\r\n   Description: \r\n   IDCode: 0x12345678\r\n   IR-Len: 7");
}

TEST_F(ChainDetectionTest, TwoUnknownDevicesCannotBeSettledAndScansAreRefused) {
  // After the known device's 4, the 8 remaining bits of the measured 12 belong to two unknown
  // devices and cannot be split between them.
  Connect({Device(5, 0x0FFFFFF1), Device(4, 0x0A0B0C0D), Device(3, 0x0EEEEEE1)});
  SetDatabaseIRLen(1, 4);
  session.DetectChain();
  const std::vector<std::string> log = LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "Measured total IR length of the chain: 12"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "WARNING: IR length of the unknown devices cannot be settled; scans of "
                      "this chain are refused"),
            log.end());
  // Refused scans must not reach the fake, so its scan count stays unchanged.
  const size_t scans = fake->Scans.size();
  for (int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(session.ScanEngine.ScanIR(p, 4), kScanRefusedStatus);
    EXPECT_EQ(session.ScanEngine.ScanDR(p, 4), kScanRefusedStatus);
  }
  EXPECT_EQ(fake->Scans.size(), scans);
}

// The parameter is the level TDO is stuck at: true for high, false for low.
class StuckTdoTest : public ChainDetectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StuckTdoTest, GivesNoDevices) {
  const bool level = GetParam();
  Connect({Device(4, 0x0A0B0C0D)});
  fake->TdoStuck = level;
  session.DetectChain();
  // A stuck TDO is reported in red and the count stops at zero, so no IDCODE read follows.
  EXPECT_EQ(LogEntries(), (Log{{" JTAG Frequency: 6000000", clGray},
                               {level ? "Warning: TDO seams to be pulled to one!"
                                      : "Warning: TDO seams to be pulled to zero!",
                                clRed},
                               {"JTAG Chain device count: 0", clGreen}}));
  EXPECT_EQ(session.Chain().DeviceCount, 0);
  // Only the initialisation of the count: no IDCODE read.
  EXPECT_EQ(fake->InitDivisors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(LowAndHigh, StuckTdoTest, ::testing::Bool());

TEST_F(ChainDetectionTest, NotConnectedOrInitFailureKeepsTheChain) {
  Connect({Device(10, 0x0A0B0C0D)});
  session.DetectChain();
  session.SelectDevice(0);
  const TJTAG_Chain before = session.Chain();

  // The first attempt fails in the fake's init, the second before any init because the session is
  // disconnected; neither may alter the chain or chosen position.
  fake->FailInit = true;
  EXPECT_FALSE(session.DetectChain());
  session.SetConnected(false);  // the connection lost
  EXPECT_FALSE(session.DetectChain());

  const std::vector<std::string> log = LogMessages();
  // The last two log lines come from the two failed attempts, in order.
  EXPECT_EQ(log[log.size() - 2], " Init JTAG device not possible...");
  EXPECT_EQ(log.back(), " Not connected to a JTAG dongle...");
  EXPECT_EQ(session.Chain().IDCodes, before.IDCodes);
  EXPECT_EQ(session.Position(), 0);
}

}  // namespace
