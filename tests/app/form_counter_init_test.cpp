// The main window's Binary Counter and Init pages: the counter's run lock over the other
// commands, and the Init button running the script the page shows.

#include <gtest/gtest.h>

#include "programmers/counter_init_fixture.h"

namespace {

using FormBinaryCounterTest = TBinaryCounterFixtureOn<FormCellListFixture>;

TEST_F(FormBinaryCounterTest, TheRunLocksTheCommandsThatWouldDisturbItAndRestoresThemAfter) {
  form.BT_Sample.SetEnabled(true);
  form.bt_Extest.SetEnabled(false);  // the counter's Sample makes Extest available
  form.Bt_Connect.SetEnabled(true);
  form.txt_bitocunter_pause.SetText("1");
  int checked = 0;
  host.OnProcessMessages = [&] {
    EXPECT_EQ(form.ActiveRun(), "Binary counter");
    for (const TControl* locked : std::initializer_list<const TControl*>{
             &form.Bt_Connect, &form.BT_Sample, &form.bt_Extest, &form.bt_bitcounter_execute,
             &form.cb_jtag_devices, &form.Open1, &form.ItemBSDLCellsAddOnly}) {
      EXPECT_FALSE(locked->Enabled()) << locked->Name();
    }
    EXPECT_TRUE(form.bt_cancel.Enabled());
    ++checked;
  };
  EXPECT_TRUE(form.RunBinaryCounter().Ran);
  host.OnProcessMessages = nullptr;
  EXPECT_GT(checked, 0);
  EXPECT_EQ(form.ActiveRun(), "");
  EXPECT_TRUE(form.Bt_Connect.Enabled());
  EXPECT_TRUE(form.BT_Sample.Enabled());
  EXPECT_TRUE(form.bt_Extest.Enabled());
  EXPECT_TRUE(form.cb_jtag_devices.Enabled());
}

using FormInitScriptTest = TInitScriptFixtureOn<FormCellListFixture>;

// The page starts with the example script; the button runs what the page shows.
TEST_F(FormInitScriptTest, TheInitButtonRunsTheScriptThePageShows) {
  EXPECT_EQ(form.MemoInit.Lines(), DefaultInitLines());
  form.MemoInit.SetLines({"OUT,PIN_XYZ"});
  const size_t scans = fake->Scans.size();
  form.Button1Click();
  EXPECT_EQ(Value(1), "0");  // the control cell enables the driver
  EXPECT_EQ(fake->Scans.size() - scans, 1u);
}

}  // namespace
