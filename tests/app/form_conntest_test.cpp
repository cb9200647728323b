// The connection test page through TForm1: Run hands the page's files to the session,
// and the list shows the session's last result, failing nets first.

#include <gtest/gtest.h>

#include "sim_board.h"
#include "support/demo_board_fixture.h"

namespace {

class FormConnTestTest : public DemoBoardFixture {
 protected:
  void Run(const std::string& constraints) {
    form.txt_conntest_netlist.UserSetText(DemoDirectory() + "board.net");
    form.txt_conntest_constraints.UserSetText(constraints);
    form.bt_conntest_run.UserClick();
  }
};

TEST_F(FormConnTestTest, RunShowsTheNetsFailingFirst) {
  ASSERT_EQ(form.PageControl1.Pages[TForm1::kPageConnectionTest].Caption, "Connection test");
  Run(DemoDirectory() + "board.constraints");
  // The files are the session's settings now (a project saves them from there).
  EXPECT_EQ(form.Session().Settings().ConnTest.Netlist, DemoDirectory() + "board.net");
  ASSERT_TRUE(form.Session().LastConnectionTest().has_value());
  EXPECT_TRUE(form.Session().LastConnectionTest()->Passed());
  ASSERT_GT(form.lv_conntest.Count(), 0);
  EXPECT_EQ(form.lv_conntest.Cell(0, 2), "passed");
  const std::string& summary = form.lbl_conntest_summary.Caption();
  EXPECT_EQ(summary.rfind("Board passed: ", 0), 0u) << summary;
  EXPECT_NE(summary.find(" nets passed, 0 failed, "), std::string::npos) << summary;

  ApplySimFault(*board, "STUCK=CPLD.IO05,0");
  Run(DemoDirectory() + "board.constraints");
  EXPECT_EQ(form.lv_conntest.Cell(0, 0), "/IO05");
  EXPECT_EQ(form.lv_conntest.Cell(0, 1), "testable");
  EXPECT_EQ(form.lv_conntest.Cell(0, 2), "failed");
  EXPECT_NE(form.lv_conntest.Cell(0, 3).find("stuck at 0"), std::string::npos);
  EXPECT_EQ(form.lv_conntest.Cell(1, 2), "passed");
  EXPECT_EQ(form.lbl_conntest_summary.Caption().rfind("Board failed: ", 0), 0u);
  EXPECT_NE(form.lbl_conntest_summary.Caption().find(", 1 failed, "), std::string::npos);

  // A netlist that cannot be read: no rows, the reason in the summary.
  form.txt_conntest_netlist.UserSetText(DemoDirectory() + "missing.net");
  form.bt_conntest_run.UserClick();
  EXPECT_EQ(form.lv_conntest.Count(), 0);
  EXPECT_NE(form.lbl_conntest_summary.Caption().find("Connection test: "), std::string::npos);
}

TEST_F(FormConnTestTest, AProjectKeepsThePagesFiles) {
  const std::string project = ::testing::TempDir() + "conntest_form.bsc_prj";
  form.txt_conntest_netlist.UserSetText(DemoDirectory() + "board.net");
  form.txt_conntest_constraints.UserSetText(DemoDirectory() + "board.constraints");
  ASSERT_TRUE(form.Session().SaveProject(project, form.ProjectSettings()));
  form.txt_conntest_netlist.UserSetText("");
  form.txt_conntest_constraints.UserSetText("");
  ASSERT_EQ(form.LoadProjectFile(project), TForm1::TProjectLoad::Loaded);
  EXPECT_EQ(form.txt_conntest_netlist.Text(), DemoDirectory() + "board.net");
  EXPECT_EQ(form.txt_conntest_constraints.Text(), DemoDirectory() + "board.constraints");
}

}  // namespace
