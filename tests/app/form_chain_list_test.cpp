// The main window's chain list, status bar and the buttons that need a chain, as a
// detection through the list's drop-down leaves them.

#include <gtest/gtest.h>

#include "jtag/chain_fixture.h"
#include "platform/text_utils.h"

namespace {

class FormChainListTest : public FormChainFixture {
 protected:
  // Every test in this suite runs against the detection database, which is set before the test
  // body.
  void SetUp() override { SetDatabase(DetectionDatabase()); }
};

TEST_F(FormChainListTest, TheDropDownListsOneTwoThreeDevices) {
  for (const TDetectionCase& c : DetectionCases()) {
    std::vector<TFakeDevice> devices;
    // Each case builds one fake device per IDCODE, taking its IR length from the database entry
    // that the case assigns to that position.
    for (size_t i = 0; i < c.idcodes.size(); ++i) {
      devices.push_back(Device(form.DeviceDatabase.Entries()[c.entries[i]].IRLen, c.idcodes[i]));
    }
    Connect(devices);
    form.cb_jtag_devices.UserDropDown();

    const auto n = static_cast<int>(c.idcodes.size());
    ASSERT_EQ(form.ScanEngine.Chain().DeviceCount, n);
    for (int i = 0; i < n; ++i) {
      // Each list entry is the device's IDCODE as 8 hex digits, so 0x01234093 shows as "01234093".
      EXPECT_EQ(form.cb_jtag_devices.Items()[i], text::IntToHex(c.idcodes[i], 8));
    }
    // A drop-down detection fills the list but chooses no device, so the list index and the status
    // bar both read -1.
    EXPECT_EQ(form.cb_jtag_devices.ItemIndex(), -1);
    EXPECT_EQ(form.StatusBar1.Panel(1).Text, "ChainIndex: -1");
    // Enabled with entries in the list, where the button has its handler already.
    for (const TButton* button : {&form.bt_bitcounter_execute, &form.bt_spi_flasher_program,
                                  &form.bt_norflash_programming}) {
      // A button counts as enabled only when it has a handler, so this expects Enabled to match
      // whether OnClick is set.
      EXPECT_EQ(button->Enabled(), static_cast<bool>(button->OnClick)) << button->Name();
    }
    // The backends are cleared so that the next case's Connect starts from an empty library.
    form.Adapter.Library().ClearBackends();
  }
}

// The parameter is the level the stuck TDO holds: false for low, true for high.
class FormStuckTdoTest : public FormChainListTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FormStuckTdoTest, EmptiesTheListAndDisablesTheButtons) {
  Connect({Device(4, 0x0A0B0C0D)});
  fake->TdoStuck = GetParam();
  // The stale entry shows that a detection which finds no devices empties the list, rather than
  // just leaving it unfilled.
  form.cb_jtag_devices.SetItems({"stale"});
  form.cb_jtag_devices.UserDropDown();
  EXPECT_EQ(form.ScanEngine.Chain().DeviceCount, 0);
  EXPECT_EQ(form.cb_jtag_devices.Count(), 0);
  EXPECT_FALSE(form.bt_bitcounter_execute.Enabled());
  EXPECT_FALSE(form.bt_norflash_programming.Enabled());
}

INSTANTIATE_TEST_SUITE_P(LowAndHigh, FormStuckTdoTest, ::testing::Bool());

TEST_F(FormChainListTest, AFailedDetectionKeepsTheListAndItsChoice) {
  Connect({Device(10, 0x0A0B0C0D)});
  form.DetectJTAGChain();
  form.cb_jtag_devices.SetItemIndex(0);

  fake->FailInit = true;
  // The failed init and then the lost connection each run a detection that must leave the first
  // detection's list and choice as they were.
  form.DetectJTAGChain();
  form.Session().SetConnected(false);  // the connection lost
  form.DetectJTAGChain();

  // This is the log line from the last detection, the one made while not connected.
  EXPECT_EQ(LogMessages().back(), " Not connected to a JTAG dongle...");
  EXPECT_EQ(form.cb_jtag_devices.Count(), 1);
  EXPECT_EQ(form.cb_jtag_devices.ItemIndex(), 0);
}

TEST_F(FormChainListTest, ChoosingAPositionUpdatesTheStatusBar) {
  Connect({Device(8, 0x01234093), Device(10, 0x0A0B0C0D)});
  form.cb_jtag_devices.UserDropDown();
  form.cb_jtag_devices.UserSelect(1);
  EXPECT_EQ(form.StatusBar1.Panel(1).Text, "ChainIndex: 1");
  // Choosing the second entry moves both the status bar and the session's position to 1.
  EXPECT_EQ(form.Session().Position(), 1);
}

// The Settings menu's two check items (shown in expert mode) toggle and are the
// session's shift mode.
TEST_F(FormChainListTest, TheShiftModeItemsToggleTheSessionsMode) {
  // Expert mode comes first, since the two check items are shown only in it.
  form.Expert1.UserClick();
  form.ItemBSDLCellsWriteOnly.UserClick();
  ASSERT_TRUE(form.ItemBSDLCellsWriteOnly.Checked());
  // The mode's first field follows WriteOnly and its second follows AddOnly; a second click on
  // each item clears it again.
  EXPECT_EQ(form.Session().Mode(), (TShiftMode{true, false}));
  form.ItemBSDLCellsAddOnly.UserClick();
  EXPECT_EQ(form.Session().Mode(), (TShiftMode{true, true}));
  form.ItemBSDLCellsWriteOnly.UserClick();
  EXPECT_FALSE(form.ItemBSDLCellsWriteOnly.Checked());
  form.ItemBSDLCellsAddOnly.UserClick();
  EXPECT_FALSE(form.ItemBSDLCellsAddOnly.Checked());
  EXPECT_EQ(form.Session().Mode(), (TShiftMode{false, false}));
}

}  // namespace
