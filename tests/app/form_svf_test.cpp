// The GUI's SVF commands through TForm1: File > "play SVF file" with its report in the
// log, and the Settings item that records the scans of the jobs run meanwhile.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/demo_board_fixture.h"
#include "support/temp_dir.h"

namespace {

class FormSvfTest : public DemoBoardFixture {
 protected:
  bool Logged(const std::string& text) const {
    const std::vector<std::string> lines = LogMessages();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }
  TTempDir dir;
};

TEST_F(FormSvfTest, PlayingAFileReportsItsChecksInTheLog) {
  const std::string good =
      dir.Write("good.svf", "SDR 96 TDI (0) TDO (1C51A56B4F80156B0E6D256B);\n");
  const std::string bad = dir.Write("bad.svf", "STATE RESET;\nSDR 96 TDI (0) TDO (0);\n");
  MarkLog();
  host.FileDialogAnswers = {good};
  form.ItemPlaySvf.UserClick();
  EXPECT_TRUE(Logged("SVF: done, 1 statements, 1 TDO checks passed"));
  EXPECT_EQ(form.ProgressGauge.Position(), 100);
  MarkLog();
  host.FileDialogAnswers = {bad};
  form.ItemPlaySvf.UserClick();
  EXPECT_TRUE(Logged("SVF line 2: SDR 96: TDO mismatch"));
  EXPECT_TRUE(Logged("  expected 000000000000000000000000"));
  EXPECT_TRUE(Logged("  actual   1C51A56B4F80156B0E6D256B"));
  EXPECT_TRUE(Logged("SVF: 1 of 1 TDO checks failed"));
  // The play leaves the program's own scans working.
  EXPECT_TRUE(form.ItemPlaySvf.Enabled());
  MarkLog();
  form.BT_Sample.Click();
  EXPECT_FALSE(Logged("failed"));
}

TEST_F(FormSvfTest, TheRecordingSettingRecordsTheScansOfTheJobsBetweenItsClicks) {
  const std::string svf = dir / "extest.svf";
  host.FileDialogAnswers = {svf};
  form.ItemRecordSvf.UserClick();
  EXPECT_TRUE(form.ItemRecordSvf.Checked());
  form.BT_Sample.Click();
  form.ItemRecordSvf.UserClick();
  EXPECT_FALSE(form.ItemRecordSvf.Checked());
  form.BT_Sample.Click();  // not recorded any more
  const std::string text = TTempDir::Read(svf);
  EXPECT_NE(text.find("FREQUENCY 6.000000E+06 HZ;"), std::string::npos) << text;
  // Sample: the MCU's SAMPLE instruction with the others in BYPASS, then its 122 cells.
  EXPECT_NE(text.find("SIR 17 TDI (1FE5F);"), std::string::npos) << text;
  EXPECT_NE(text.find("SDR 124 TDI"), std::string::npos) << text;
}

}  // namespace
