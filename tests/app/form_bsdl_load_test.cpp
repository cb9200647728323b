// What the main window shows of a BSDL load: the busy cursor, the Sample and Extest
// buttons and the pin lists.

#include <gtest/gtest.h>

#include "platform/pinloom_error.h"
#include "support/app_fixture.h"
#include "support/bsdl_fixtures.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace {

// Each test gets its own temporary directory for the BSDL files it writes, and bsdl refers to the
// session's BSDL form, whose cell list the tests count after each load.
class FormBsdlLoadTest : public AppFixture {
 protected:
  TTempDir dir;
  TFrm_BSDLFile& bsdl = Session().Bsdl();
};

TEST_F(FormBsdlLoadTest, ALoadEnablesSampleAndFillsThePinLists) {
  form.LoadBSDLFile(dir.Write("demo.bsd", kDemoChip));
  EXPECT_EQ(bsdl.ListBoundaryScanCells.Count(), 3);
  EXPECT_TRUE(form.BT_Sample.Enabled());
  EXPECT_FALSE(form.bt_Extest.Enabled());
  // EverBusy together with a depth of 0 means the busy cursor was shown during the load and every
  // busy step was undone by the end.
  EXPECT_TRUE(host.EverBusy);
  EXPECT_EQ(host.BusyDepth, 0);
  // The WP combo lists "-> NOT CONNECTED" first, then the demo file's ports.
  EXPECT_EQ(form.combo_norflash_wp_q.Items(),
            (std::vector<std::string>{"-> NOT CONNECTED", "PA0", "PA1"}));
}

TEST_F(FormBsdlLoadTest, AMissingFileChangesNothing) {
  form.BT_Sample.SetEnabled(true);
  // A file that does not exist returns before the cursor goes busy and writes no log line.
  form.LoadBSDLFile(dir / "absent.bsd");
  EXPECT_TRUE(form.BT_Sample.Enabled());
  EXPECT_FALSE(host.EverBusy);
  EXPECT_TRUE(LogMessages().empty());
}

// A failed parse (a bad cell, or a FIFO that is no file) disables both buttons and keeps
// the pin lists.
TEST_F(FormBsdlLoadTest, AFailedLoadDisablesSampleAndExtest) {
  form.LoadBSDLFile(dir.Write("demo.bsd", kDemoChip));
  const std::string fifo = dir / "fifo.bsd";
  ASSERT_TRUE(MakeFifo(fifo));
  const THangGuard guard;
  for (const std::string& bad : {dir.Write("bad.bsd",
                                           "attribute BOUNDARY_LENGTH of X : entity is 1;\n"
                                           "attribute BOUNDARY_REGISTER of X : entity is\n"
                                           "  \"0(BC_1, A, INPUT, X)\";\n"),
                                 fifo}) {
    // Extest is enabled before each bad load, so finding it disabled afterwards shows that the
    // failed load itself turned it off.
    form.bt_Extest.SetEnabled(true);
    EXPECT_THROW(form.LoadBSDLFile(bad), EPinloomError) << bad;
    EXPECT_EQ(bsdl.ListBoundaryScanCells.Count(), 0) << bad;
    EXPECT_FALSE(form.BT_Sample.Enabled()) << bad;
    EXPECT_FALSE(form.bt_Extest.Enabled()) << bad;
    EXPECT_EQ(host.BusyDepth, 0) << bad;
    // The SCK combo still holds the ports from the good demo load, and it has no "NOT CONNECTED"
    // entry.
    EXPECT_EQ(form.combo_spi_flasher_sck.Items(), (std::vector<std::string>{"PA0", "PA1"}));
  }
}

TEST_F(FormBsdlLoadTest, OpenMenuLoadsTheChosenFile) {
  // The host answers the two dialogs in order: the first with no file (the user cancelled), the
  // second with the written demo file.
  host.FileDialogAnswers = {std::nullopt, dir.Write("demo.bsd", kDemoChip)};
  form.Open1.UserClick();  // cancelled
  EXPECT_EQ(bsdl.ListBoundaryScanCells.Count(), 0);
  EXPECT_TRUE(LogMessages().empty());
  form.Open1.UserClick();
  EXPECT_EQ(bsdl.ListBoundaryScanCells.Count(), 3);
}

}  // namespace
