// The main window's adapter selector, connect button, status bar and clock dialog, on a
// scripted host and a fake backend whose listing and failures each test sets.

#include <gtest/gtest.h>

#include "jtag/backends/ftdi/ft2232_adapter.h"
#include "jtag/emulated_ft2232.h"
#include "jtag/fake_listing_backend.h"
#include "sim/mpsse/mpsse_emulator.h"
#include "support/app_fixture.h"
#include "support/fake_jtag_chain.h"

namespace {

// Each test adds fake listing backends to the form's adapter, and Connected takes a disabled
// selector as connected.
class FormAdapterTest : public AppFixture {
 protected:
  TFakeListingBackend& AddBackend(std::vector<TAdapterDeviceInfo> devices) {
    return AddListingBackend(form.Adapter, std::move(devices));
  }
  bool Connected() const { return !form.cb_FTDI_Device.Enabled(); }
};

TEST_F(FormAdapterTest, StartUpListsChannelAOnlyAndEnablesConnect) {
  AddBackend(kDualChip);
  form.Timer_StartUp.Fire();
  EXPECT_EQ(form.cb_FTDI_Device.Items(),
            std::vector<std::string>{"Dual RS232-HS A - FT5X7QA - 0x00000231"});
  EXPECT_EQ(form.cb_FTDI_Device.ItemIndex(), 0);
  EXPECT_TRUE(form.Bt_Connect.Enabled());
  EXPECT_EQ(LogEntries().front(), std::make_pair(std::string("  "), clGray));
}

TEST_F(FormAdapterTest, RelistingKeepsTheIndexAndAnEmptyListDisablesConnect) {
  // Hardware first, then the simulated backend, whatever the order of adding.
  TFakeListingBackend& sim = AddBackend({{"Pinloom Simulated Board A", "PLSIM1A", 1}});
  sim.Hardware = false;
  TFakeListingBackend& hw = AddBackend({{"Dual RS232-HS A", "FT5X7QA", 0x231}});
  // The simulated backend was added first, yet it is listed after the hardware one, at index 1.
  form.cb_FTDI_Device.UserDropDown();
  ASSERT_EQ(form.cb_FTDI_Device.Count(), 2);
  EXPECT_EQ(form.cb_FTDI_Device.Items()[1], "Pinloom Simulated Board A - PLSIM1A - 0x00000001");
  form.cb_FTDI_Device.UserSelect(1);
  hw.Devices.push_back({"Another A", "X1A", 0x400});  // the order changed
  form.cb_FTDI_Device.UserDropDown();
  EXPECT_EQ(form.cb_FTDI_Device.Count(), 3);
  // The index stays 1 although the simulated board now sits at 2, since the new hardware device
  // lists ahead of it.
  EXPECT_EQ(form.cb_FTDI_Device.ItemIndex(), 1);
  hw.Devices.clear();
  sim.Devices.clear();
  form.cb_FTDI_Device.UserDropDown();
  EXPECT_EQ(form.cb_FTDI_Device.Count(), 0);
  EXPECT_EQ(form.cb_FTDI_Device.ItemIndex(), -1);
  EXPECT_FALSE(form.Bt_Connect.Enabled());
}

TEST_F(FormAdapterTest, ConnectAndDisconnectWithTheirLogLinesAndStatusBar) {
  TFakeListingBackend& b = AddBackend(kDualChip);
  form.Timer_StartUp.Fire();
  form.ClockDivisor = 5;
  form.Bt_Connect.UserClick();
  EXPECT_TRUE(Connected());
  EXPECT_EQ(form.Bt_Connect.Caption(), "disconnect");
  EXPECT_NE(form.Adapter.Handle(), 0u);
  EXPECT_EQ(form.StatusBar1.Panel(0).Text, "connected at Dual RS232-HS A 0x00000231");
  // OpenEx gets the location 0x231 in decimal (561), and the divisor 5 set before connecting goes
  // to both InitDevice and SetClock.
  EXPECT_EQ(b.Calls,
            (std::vector<std::string>{"OpenEx Dual RS232-HS A 561", "InitDevice 5", "SetClock 5"}));

  form.Bt_Connect.UserClick();
  EXPECT_FALSE(Connected());
  EXPECT_EQ(form.Bt_Connect.Caption(), "connect");
  EXPECT_EQ(form.Adapter.Handle(), 0u);
  EXPECT_EQ(form.StatusBar1.Panel(0).Text, "");
  EXPECT_EQ(LogEntries().back(), std::make_pair(std::string(" Close FTDI device"), clGray));
}

TEST_F(FormAdapterTest, ConnectWithNothingListedOrNothingSelected) {
  form.Bt_Connect.Click();  // by code: the button is disabled
  EXPECT_EQ(LogEntries().back(), std::make_pair(std::string("Please select a JTAG dongle"), clRed));
  EXPECT_FALSE(Connected());

  AddBackend(kDualChip);
  form.cb_FTDI_Device.UserDropDown();
  // With one device listed but no item chosen, connecting picks item 0.
  form.cb_FTDI_Device.SetItemIndex(-1);
  form.Bt_Connect.UserClick();
  EXPECT_TRUE(Connected());
  EXPECT_EQ(form.cb_FTDI_Device.ItemIndex(), 0);
}

TEST_F(FormAdapterTest, FailedOpenOrInitLeavesConnectAndLogsOnlyTheCleanUp) {
  TFakeListingBackend& b = AddBackend(kDualChip);
  form.cb_FTDI_Device.UserDropDown();
  const size_t before = LogEntries().size();

  b.OpenStatus = FTC_DEVICE_NOT_OPENED;  // no handle stored: no line at all
  form.Bt_Connect.UserClick();
  EXPECT_EQ(form.Bt_Connect.Caption(), "connect");
  EXPECT_FALSE(Connected());
  EXPECT_EQ(form.Adapter.Handle(), 0u);
  EXPECT_EQ(LogEntries().size(), before);

  b.OpenStatus = FTC_SUCCESS;
  b.InitStatus = FTC_IO_ERROR;  // a handle was stored: the clean-up line only
  form.Bt_Connect.UserClick();
  EXPECT_EQ(form.Bt_Connect.Caption(), "connect");
  EXPECT_FALSE(Connected());
  EXPECT_EQ(form.Adapter.Handle(), 0u);
  ASSERT_EQ(LogEntries().size(), before + 1);
  EXPECT_EQ(LogEntries().back(), std::make_pair(std::string(" Close FTDI device"), clGray));
  EXPECT_EQ(form.StatusBar1.Panel(0).Text, "");
}

TEST_F(FormAdapterTest, AFailedCloseStillDisconnects) {
  TFakeListingBackend& b = AddBackend(kDualChip);
  form.cb_FTDI_Device.UserDropDown();
  form.Bt_Connect.UserClick();
  ASSERT_TRUE(Connected());
  b.CloseStatus = FTC_IO_ERROR;
  // A failed close still drops the handle and returns false.
  EXPECT_FALSE(form.CloseDongle());
  EXPECT_EQ(form.Adapter.Handle(), 0u);
  EXPECT_TRUE(Connected());  // CloseDongle leaves the selector on a failed close ...
  EXPECT_EQ(LogEntries().back().first, " Close FTDI device");
  form.Bt_Connect.UserClick();  // ... the button enables it anyway
  EXPECT_FALSE(Connected());
  EXPECT_EQ(form.Bt_Connect.Caption(), "connect");
  EXPECT_TRUE(form.CloseDongle());  // nothing open: true, nothing logged
}

TEST_F(FormAdapterTest, ClockDialogTakesDivisorsWithinTheAdaptersRange) {
  struct TCase {
    std::optional<std::string> answer;
    int32_t divisor;
    bool refused;
  } cases[] = {
      {"5", 5, false}, {"0x10", 16, false},      {"65535", 65535, false}, {"abc", 7, false},
      {"", 7, false},  {std::nullopt, 7, false}, {"-1", 7, true},         {"65536", 7, true},
  };
  // Each case starts at divisor 7. Hex such as 0x10 is taken as 16. Text that is no number, an
  // empty answer or a cancel keep 7 with no message. -1 and 65536 keep 7 with one message naming
  // the range 0 to 65535.
  for (const TCase& c : cases) {
    form.ClockDivisor = 7;
    host.Messages.clear();
    host.InputAnswers = {c.answer};
    form.ItemJTAGCLK.UserClick();
    EXPECT_EQ(form.ClockDivisor, c.divisor) << c.answer.value_or("<cancel>");
    ASSERT_EQ(host.Messages.size(), c.refused ? 1u : 0u) << c.answer.value_or("<cancel>");
    if (c.refused) {
      EXPECT_NE(host.Messages[0].Text.find("0 and 65535"), std::string::npos);
    }
  }
}

// The dialog's note follows the adapter the divisor will clock: the connected one, else
// the one the selector shows (an FT2232H at 30 MHz only while the high-speed clock is on).
TEST_F(FormAdapterTest, ClockDialogNotesTheFrequencyOfTheChosenAdapter) {
  TFakeJtagChain chain({{10, 0x0BA00477}});
  auto bus = std::make_unique<TEmulatedFtdiBus>();
  bus->AddChip(TFtdiChip::FT2232C, "Dual RS232", "FT1", 0x100, {&chain});
  bus->AddChip(TFtdiChip::FT2232H, "Dual RS232-HS", "FT2", 0x200, {&chain});
  form.Adapter.Library().ClearBackends();
  form.Adapter.Library().AddBackend(std::make_unique<TFt2232Adapter>(std::move(bus)));
  form.cb_FTDI_DeviceDropDown();
  ASSERT_EQ(form.cb_FTDI_Device.Count(), 2);
  // Turns the high-speed clock on; each later click of this item toggles it.
  form.ItemHighSpeedClockClick();
  form.ClockDivisor = 0;
  // Shows the dialog for one selector item and returns its pair of notes. The divisor goes back to
  // 0 after each answer of 1, so every call starts alike.
  const auto notes = [&](int item) {
    form.cb_FTDI_Device.SetItemIndex(item);
    host.InputNotes.clear();
    host.InputAnswers = {"1"};
    form.ItemJTAGCLK.UserClick();
    form.ClockDivisor = 0;
    return host.InputNotes.at(0);
  };
  using TNotes = std::pair<std::string, std::string>;
  EXPECT_EQ(notes(0), TNotes("= 6.000 MHz", "= 3.000 MHz"));
  EXPECT_EQ(notes(1), TNotes("= 30.000 MHz", "= 15.000 MHz"));
  // With nothing selected, the note shows the same 6 MHz figures as item 0.
  EXPECT_EQ(notes(-1), TNotes("= 6.000 MHz", "= 3.000 MHz"));
  form.ItemHighSpeedClockClick();
  // With the high-speed clock off, the FT2232H shows the same figures as the FT2232C.
  EXPECT_EQ(notes(1), TNotes("= 6.000 MHz", "= 3.000 MHz"));
  // Connected to the FT2232H, the selector's item no longer counts.
  form.ItemHighSpeedClockClick();
  form.cb_FTDI_Device.SetItemIndex(1);
  form.Bt_ConnectClick();
  ASSERT_FALSE(form.cb_FTDI_Device.Enabled());
  // Item 0, the FT2232C, is selected, but the connected FT2232H decides the note.
  EXPECT_EQ(notes(0), TNotes("= 30.000 MHz", "= 15.000 MHz"));
}

TEST_F(FormAdapterTest, TheButtonDisconnectsAnUnpluggedAdapter) {
  TUnpluggableFt2232 adapter;
  adapter.AddTo(form.Adapter);
  form.Timer_StartUp.Fire();
  ASSERT_EQ(form.cb_FTDI_Device.Items(),
            std::vector<std::string>{"Dual RS232-HS A - FT5X7QA - 0x00000231"});
  form.Bt_Connect.UserClick();
  ASSERT_TRUE(Connected());

  adapter.emulator->Unplug();
  // After the unplug, the button still clears the handle, re-enables the selector and logs the
  // close line.
  form.Bt_Connect.UserClick();
  EXPECT_FALSE(Connected());
  EXPECT_EQ(form.Bt_Connect.Caption(), "connect");
  EXPECT_EQ(form.Adapter.Handle(), 0u);
  EXPECT_EQ(LogEntries().back().first, " Close FTDI device");
}

}  // namespace
