// The main window's Sample and Extest buttons on a chain of fake devices: the Extest
// button offered once a Sample has loaded EXTEST, the Sample button in expert mode, and
// the warning the window gives before a Sample of a device its BSDL file does not
// describe.

#include <gtest/gtest.h>

#include "bscan/sample_extest_fixture.h"

namespace {

using Log = std::vector<std::pair<std::string, TColor>>;

using FormSampleExtestTest = TSampleExtestFixtureOn<FormCellListFixture>;

TEST_F(FormSampleExtestTest, ExtestIsOfferedOnlyOnceASampleLoadedEXTEST) {
  struct Case {
    std::vector<TBScan_InstructionRegister> instructions;
    bool offered;
  };
  for (const Case& c : std::vector<Case>{
           {kSampleExtestInstructions, true},
           {{{"BYPASS", "1111", 15}}, false},
           {{{"SAMPLE", "0010", 2}}, false},
       }) {
    form.bt_Extest.SetEnabled(false);
    Bsdl().Instructions = c.instructions;
    form.BT_SampleClick();
    EXPECT_EQ(form.bt_Extest.Enabled(), c.offered) << c.instructions.size();
  }
}

TEST_F(FormSampleExtestTest, SampleWorksThroughTheUserButtonWithPreloadOnly) {
  Bsdl().Instructions = {{"bypass", "1111", 15}, {"preload", "0010", 2}, {"extest", "0000", 0}};
  SetPins({false, true, true, false, false, false});
  form.Expert1.UserClick();
  form.BT_Sample.SetEnabled(true);
  form.BT_Sample.UserClick();
  EXPECT_EQ(Value(2), "1");
  EXPECT_TRUE(form.bt_Extest.Enabled());
}

TEST_F(FormSampleExtestTest, SampleWarnsOfAMismatchInOrangeAndGoesOn) {
  Bsdl().Identity = MainIdentity();
  Bsdl().Identity.IDCode[20] = '1';
  form.BT_SampleClick();
  const Log log = LogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      std::pair<std::string, TColor>{
                          "IDCODE: device 0x02222223, file 0xF2222A23 mask 0x0FFFFFFF: mismatch",
                          clOrange}),
            log.end());
  EXPECT_EQ(Main().Instruction, 0u);  // EXTEST loaded all the same
}

}  // namespace
