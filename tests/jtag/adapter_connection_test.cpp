// Adapter discovery and connection through the session, on a scripted host and a fake
// backend whose listing and failures each test sets.

#include <gtest/gtest.h>

#include "jtag/backends/ftdi/ft2232_adapter.h"
#include "jtag/emulated_ft2232.h"
#include "jtag/fake_listing_backend.h"
#include "sim/mpsse/mpsse_emulator.h"
#include "support/fake_jtag_chain.h"
#include "support/session_fixture.h"

namespace {

class AdapterConnectionTest : public SessionFixture {
 protected:
  TFakeListingBackend& AddBackend(std::vector<TAdapterDeviceInfo> devices) {
    return AddListingBackend(session.Adapter, std::move(devices));
  }
  // Connects to the first adapter listed.
  bool ConnectFirst() {
    const std::vector<TDongleInfo>& dongles = session.ListAdapters();
    return !dongles.empty() && session.Connect(dongles.front());
  }
};

TEST_F(AdapterConnectionTest, StartUpListsChannelAOnly) {
  AddBackend(kDualChip);
  session.StartUp();
  ASSERT_EQ(session.Adapter.Dongles().size(), 1u);
  EXPECT_EQ(session.Adapter.Dongles()[0].Description, "Dual RS232-HS A");
  EXPECT_EQ(session.Adapter.Dongles()[0].SerialNumber, "FT5X7QA");
  EXPECT_EQ(TSession::AdapterItem(session.Adapter.Dongles()[0]),
            "Dual RS232-HS A - FT5X7QA - 0x00000231");
  EXPECT_EQ(LogEntries().front(), std::make_pair(std::string("  "), clGray));
}

TEST_F(AdapterConnectionTest, HardwareIsListedBeforeTheSimulator) {
  // Hardware first, then the simulated backend, whatever the order of adding.
  TFakeListingBackend& sim = AddBackend({{"Pinloom Simulated Board A", "PLSIM1A", 1}});
  sim.Hardware = false;
  TFakeListingBackend& hw = AddBackend({{"Dual RS232-HS A", "FT5X7QA", 0x231}});
  ASSERT_EQ(session.ListAdapters().size(), 2u);
  EXPECT_EQ(TSession::AdapterItem(session.Adapter.Dongles()[1]),
            "Pinloom Simulated Board A - PLSIM1A - 0x00000001");
  hw.Devices.push_back({"Another A", "X1A", 0x400});
  EXPECT_EQ(session.ListAdapters().size(), 3u);
  hw.Devices.clear();
  sim.Devices.clear();
  EXPECT_TRUE(session.ListAdapters().empty());
}

TEST_F(AdapterConnectionTest, ConnectAndDisconnectWithTheirLogLines) {
  TFakeListingBackend& b = AddBackend(kDualChip);
  session.ClockDivisor = 5;
  ASSERT_TRUE(ConnectFirst());
  EXPECT_TRUE(session.Connected());
  EXPECT_NE(session.Adapter.Handle(), 0u);
  EXPECT_EQ(session.ConnectionText(), "connected at Dual RS232-HS A 0x00000231");
  EXPECT_EQ(b.Calls,
            (std::vector<std::string>{"OpenEx Dual RS232-HS A 561", "InitDevice 5", "SetClock 5"}));
  const auto log = LogEntries();
  ASSERT_GE(log.size(), 3u);
  const std::vector<std::pair<std::string, TColor>> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<std::pair<std::string, TColor>>{
                      {" JTAG Frequency: 1000000Hz", clGreen},
                      {" Open Dual RS232-HS A at 0x00000231", clGray},
                      {" CLK Divisor 5", clGray}}));

  EXPECT_EQ(session.Disconnect(), TCloseResult::Closed);
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.Adapter.Handle(), 0u);
  EXPECT_EQ(session.ConnectionText(), "");
  EXPECT_EQ(LogEntries().back(), std::make_pair(std::string(" Close FTDI device"), clGray));
}

TEST_F(AdapterConnectionTest, FailedOpenOrInitLeavesItDisconnectedAndLogsOnlyTheCleanUp) {
  TFakeListingBackend& b = AddBackend(kDualChip);
  session.ListAdapters();
  const size_t before = LogEntries().size();

  b.OpenStatus = FTC_DEVICE_NOT_OPENED;  // no handle stored: no line at all
  EXPECT_FALSE(ConnectFirst());
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.Adapter.Handle(), 0u);
  EXPECT_EQ(LogEntries().size(), before);

  b.OpenStatus = FTC_SUCCESS;
  b.InitStatus = FTC_IO_ERROR;  // a handle was stored: the clean-up line only
  EXPECT_FALSE(ConnectFirst());
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.Adapter.Handle(), 0u);
  ASSERT_EQ(LogEntries().size(), before + 1);
  EXPECT_EQ(LogEntries().back(), std::make_pair(std::string(" Close FTDI device"), clGray));
  EXPECT_EQ(session.ConnectionText(), "");
}

TEST_F(AdapterConnectionTest, AFailedCloseDropsTheHandleButStaysConnected) {
  TFakeListingBackend& b = AddBackend(kDualChip);
  ASSERT_TRUE(ConnectFirst());
  b.CloseStatus = FTC_IO_ERROR;
  EXPECT_EQ(session.Disconnect(), TCloseResult::Failed);
  EXPECT_EQ(session.Adapter.Handle(), 0u);
  EXPECT_TRUE(session.Connected());
  EXPECT_EQ(LogEntries().back().first, " Close FTDI device");
  EXPECT_EQ(session.Disconnect(), TCloseResult::NoneOpen);  // nothing open: nothing logged
  EXPECT_EQ(LogEntries().back().first, " Close FTDI device");
}

// The clock dialog's note for the text typed so far: the TCK of both base clocks (6 MHz:
// FT2232C/D, an H-series chip at its compatible clock, remote_bitbang, the simulator;
// 30 MHz: an H-series chip with the high-speed clock), and for a text OK would not take,
// what is wrong with it. The dialog reads the text as it does on OK ("0x10", " 5").
TEST(ClockDivisorNote, ShowsTheFrequencyOrWhyTheTextIsNoDivisor) {
  const struct {
    const char* Typed;
    uint32_t BaseHz;
    const char* Note;
  } cases[] = {
      {"0", kBaseClockHz, "= 6.000 MHz"},
      {"3", kBaseClockHz, "= 1.500 MHz"},
      {"5", kBaseClockHz, "= 1.000 MHz"},
      {" 5", kBaseClockHz, "= 1.000 MHz"},
      {"0x10", kBaseClockHz, "= 352.941 kHz"},
      {"599", kBaseClockHz, "= 10.000 kHz"},
      {"65535", kBaseClockHz, "= 91 Hz"},
      {"0", kHighSpeedBaseClockHz, "= 30.000 MHz"},
      {"1", kHighSpeedBaseClockHz, "= 15.000 MHz"},
      {"2", kHighSpeedBaseClockHz, "= 10.000 MHz"},
      {"65535", kHighSpeedBaseClockHz, "= 457 Hz"},
      {"", kBaseClockHz, "not a whole number: OK keeps the divisor"},
      {"1.5", kBaseClockHz, "not a whole number: OK keeps the divisor"},
      {"abc", kBaseClockHz, "not a whole number: OK keeps the divisor"},
      {"-1", kBaseClockHz, "not a divisor: enter 0 to 65535"},
      {"65536", kHighSpeedBaseClockHz, "not a divisor: enter 0 to 65535"},
      {"99999999999", kBaseClockHz, "not a whole number: OK keeps the divisor"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DivisorFrequencyText(c.Typed, c.BaseHz), c.Note) << '"' << c.Typed << '"';
  }
}

// The base clock a new divisor counts from: the connected adapter's, else the chosen
// listed one's (an FT2232H at 30 MHz only while the high-speed clock is on).
TEST_F(AdapterConnectionTest, ClockBaseFollowsTheChosenOrConnectedAdapter) {
  TFakeJtagChain chain({{10, 0x0BA00477}});
  auto bus = std::make_unique<TEmulatedFtdiBus>();
  bus->AddChip(TFtdiChip::FT2232C, "Dual RS232", "FT1", 0x100, {&chain});
  bus->AddChip(TFtdiChip::FT2232H, "Dual RS232-HS", "FT2", 0x200, {&chain});
  session.Adapter.Library().AddBackend(std::make_unique<TFt2232Adapter>(std::move(bus)));
  const std::vector<TDongleInfo> dongles = session.ListAdapters();
  ASSERT_EQ(dongles.size(), 2u);
  session.SetHighSpeedClock(true);
  EXPECT_EQ(session.ClockBaseHz(&dongles[0]), kBaseClockHz);
  EXPECT_EQ(session.ClockBaseHz(&dongles[1]), kHighSpeedBaseClockHz);
  EXPECT_EQ(session.ClockBaseHz(nullptr), kBaseClockHz);
  session.SetHighSpeedClock(false);
  EXPECT_EQ(session.ClockBaseHz(&dongles[1]), kBaseClockHz);
  // Connected to the FT2232H, the chosen one no longer counts.
  session.SetHighSpeedClock(true);
  ASSERT_TRUE(session.Connect(dongles[1]));
  EXPECT_EQ(session.ClockBaseHz(&dongles[0]), kHighSpeedBaseClockHz);
}

TEST_F(AdapterConnectionTest, AnAdapterUnpluggedWhileConnectedFailsScansButDisconnects) {
  TUnpluggableFt2232 adapter;
  adapter.AddTo(session.Adapter);
  ASSERT_TRUE(ConnectFirst());

  adapter.emulator->Unplug();
  std::vector<uint8_t> tdi(4, 0), tdo(4);
  uint32_t n = 0;
  EXPECT_NE(session.Adapter.Library().JTAG_WriteRead(session.Adapter.Handle(), kDataRegister, 32,
                                                     tdi.data(), 4, tdo.data(), &n, 2),
            FTC_SUCCESS);
  EXPECT_NE(session.Adapter.Library().JTAG_InitDevice(session.Adapter.Handle(), 0), FTC_SUCCESS);
  EXPECT_EQ(session.Disconnect(), TCloseResult::Closed);
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.Adapter.Handle(), 0u);
  EXPECT_EQ(LogEntries().back().first, " Close FTDI device");
}

}  // namespace
