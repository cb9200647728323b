/*
 * Checks the main window from AppFixture as a user and the fake host see it. Covers its state
 * after creation, the menu tree, the view toggles and expert mode, the clock caption, where file
 * dialogs start, how Arrange windows splits the screen, and the status bar layout. Also covers
 * cancel and close, the start-up timer, and how Delay waits. Each test drives the form through
 * clicks or handler calls, then reads the form, the Frm_BSDLFile and Frm_Protocol windows, and
 * what the host recorded: dialogs, messages, calls, ProcessMessages passes and its tick clock.
 */
#include <gtest/gtest.h>

#include "support/app_fixture.h"

namespace {

using MainWindowTest = AppFixture;

// Pins what a new window shows before any input. The NOR Flash page is active with S29GL128N named
// but not yet valid. Its address list holds 128 entries, the first shown as index 0 at address
// zero. Every pin list stays empty until a BSDL file is read, and the program buttons stay
// disabled.
TEST_F(MainWindowTest, StartsInItsInitialState) {
  EXPECT_EQ(form.Caption(), "Pinloom Programmer - V 1.0.0.5");
  EXPECT_EQ(form.ClockDivisor, 0);
  EXPECT_EQ(form.ProgressGauge.Position(), 100);
  EXPECT_FALSE(form.bt_bitcounter_execute.Enabled());
  EXPECT_FALSE(form.bt_spi_flasher_program.Enabled());
  EXPECT_FALSE(form.bt_norflash_programming.Enabled());
  EXPECT_FALSE(form.SPIFlash.Valid);
  EXPECT_FALSE(form.NORFlash.Valid);  // cleared after the NOR page was set up
  EXPECT_EQ(form.NORFlash.Name, "S29GL128N");
  EXPECT_EQ(form.combo_norflash_address.Count(), 128);
  EXPECT_EQ(form.combo_norflash_address.Text(), "0. 00000000");
  EXPECT_FALSE(form.StopRequested);
  EXPECT_TRUE(form.ProjectFileName.empty());
  // The list name is streamed into the failure text, so a non-empty list is named in the report.
  for (TComboBox* list : form.PinLists()) EXPECT_EQ(list->Count(), 0) << list->Name();
  EXPECT_EQ(form.PageControl1.ActivePage(), TForm1::kPageNORFlash);
  EXPECT_EQ(form.PageControl1.Pages[TForm1::kPageNORFlash].Caption, "NOR Flash");
  EXPECT_FALSE(form.BT_Sample.Visible());
  EXPECT_FALSE(form.bt_Extest.Visible());
  EXPECT_FALSE(form.Bt_Connect.Enabled());
  EXPECT_TRUE(form.bt_cancel.Enabled());
  EXPECT_FALSE(Frm_BSDLFile->Visible());
  EXPECT_FALSE(Frm_Protocol->Visible());
  // The protocol window is hidden at first, and creating the form must not already have logged
  // anything to it.
  EXPECT_TRUE(Frm_Protocol->RichEdit1.Lines().empty());  // creation writes no log line
  // The init memo holds six lines, and the third is blank.
  EXPECT_EQ(form.MemoInit.Lines().size(), 6u);
  EXPECT_EQ(form.MemoInit.Lines()[2], "");
}

// Walks the menu three levels deep, indenting two spaces per level, so one vector comparison
// checks both the captions and their nesting. Entries captioned "-" are the separators.
TEST_F(MainWindowTest, MenuTreeInOrder) {
  std::vector<std::string> captions;
  for (const TMenuItem* top : form.MainMenu1.Items()) {
    captions.push_back(top->Caption());
    for (const TMenuItem* item : top->Items) {
      captions.push_back("  " + item->Caption());
      for (const TMenuItem* sub : item->Items) captions.push_back("    " + sub->Caption());
    }
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"File",
                                                "  open",
                                                "    project file",
                                                "    bsdl",
                                                "  save",
                                                "    project file",
                                                "    current project file",
                                                "  -",
                                                "  close",
                                                "  play SVF file",
                                                "Settings",
                                                "  BSDL_Cells: WriteOnly",
                                                "  BSDL_Cells: AddOnly",
                                                "  JTAG CLK:",
                                                "  High-speed clock (H-series)",
                                                "  Verify after programming",
                                                "  Fast SPI clocking (2 scans per bit)",
                                                "  Record scans as SVF...",
                                                "  BSDL library directories...",
                                                "View",
                                                "  BSDL File Interpreter",
                                                "  Protocol Window",
                                                "  -",
                                                "  Expert",
                                                "  Pins",
                                                "  Arrange windows",
                                                "Help",
                                                "  Info"}));
}

// The check mark flips on every click whatever the window's real visibility, and the window is
// then set to match it.
TEST_F(MainWindowTest, ViewTogglesFollowTheirCheckMarks) {
  form.BSDLFileInterpreter1.UserClick();
  EXPECT_TRUE(form.BSDLFileInterpreter1.Checked());
  EXPECT_TRUE(Frm_BSDLFile->Visible());
  // Closed with its own close button: the item stays checked; the next click unchecks
  // it and hides the hidden window, the one after shows it again.
  Frm_BSDLFile->Close();
  form.BSDLFileInterpreter1.UserClick();
  EXPECT_FALSE(form.BSDLFileInterpreter1.Checked());
  EXPECT_FALSE(Frm_BSDLFile->Visible());
  // A third click checks the item again and shows the window.
  form.BSDLFileInterpreter1.UserClick();
  EXPECT_TRUE(Frm_BSDLFile->Visible());
}

// Lines logged while the protocol window is hidden are kept and appear when it is first shown, in
// the order written.
TEST_F(MainWindowTest, TheProtocolWindowShowsTheLinesWrittenWhileItWasHidden) {
  EXPECT_FALSE(Frm_Protocol->Visible());
  for (int i = 0; i < 5; ++i) AddToProtocol(std::to_string(i), clBlack);
  form.ProtocolWindowClick();
  EXPECT_TRUE(form.ProtocolWindow.Checked());
  EXPECT_TRUE(Frm_Protocol->Visible());
  ASSERT_EQ(Frm_Protocol->RichEdit1.Lines().size(), 5u);
  // Each entry's text follows a " - " separator after a prefix, so the fifth line written ends
  // with " - 4".
  EXPECT_TRUE(Frm_Protocol->RichEdit1.Lines().back().Text.ends_with(" - 4"));
}

TEST_F(MainWindowTest, ArrangeWindowsShowsTheThreeSideBySideOnTheScreen) {
  // With no screen rectangle set, the click neither moves nor shows any window.
  form.ItemArrangeWindows.UserClick();  // no screen: nothing moves
  EXPECT_FALSE(Frm_BSDLFile->Visible());
  host.Screen = {10, 20, 1900, 1000};
  form.ItemArrangeWindows.UserClick();
  const TForm* windows[] = {&form, Frm_BSDLFile, Frm_Protocol};
  // Screen is {left, top, width, height}. The width 1900 is split three ways as 633 rest 1, so the
  // lefts are 10, 10+633 and 643+633. The last window takes the remainder, giving width 634 and
  // ending at 1910, which is 10+1900. Every window takes the screen's top 20 and full height 1000.
  const int lefts[] = {10, 643, 1276};
  const int widths[] = {633, 633, 634};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(windows[k]->Left(), lefts[k]) << k;
    EXPECT_EQ(windows[k]->Width(), widths[k]) << k;
    EXPECT_EQ(windows[k]->Top(), 20) << k;
    EXPECT_EQ(windows[k]->Height(), 1000) << k;
  }
  // Arranging also shows the two side windows and checks their View items, so the menu matches
  // what is on screen.
  EXPECT_TRUE(Frm_BSDLFile->Visible() && form.BSDLFileInterpreter1.Checked());
  EXPECT_TRUE(Frm_Protocol->Visible() && form.ProtocolWindow.Checked());
}

// The image, SVF and save dialogs start in the current project's directory (without a
// project, where the toolkit likes).
TEST_F(MainWindowTest, TheFileDialogsStartInTheProjectsDirectory) {
  form.bt_open_spi_fileClick();
  form.saveprojectfileClick();
  form.ProjectFileName = "/boards/b1/board.bsc_prj";
  form.bt_open_spi_fileClick();
  form.bt_norflash_open_binClick();
  form.ItemPlaySvfClick();
  form.saveprojectfileClick();
  form.ItemRecordSvfClick();
  // Open dialogs: the SPI image dialog before a project is set gets an empty start directory. The
  // SPI image, NOR binary and SVF dialogs opened afterwards get the project file's parent
  // directory.
  EXPECT_EQ(host.DialogDirectories,
            (std::vector<std::string>{"", "/boards/b1", "/boards/b1", "/boards/b1"}));
  // Save dialogs follow the same rule: the project save before a project gets "", and the later
  // project save and SVF recording get the parent directory.
  EXPECT_EQ(host.SaveDialogDirectories, (std::vector<std::string>{"", "/boards/b1", "/boards/b1"}));
  EXPECT_TRUE(host.Messages.empty());
}

// Expert mode toggles only Visible. BT_Sample stays enabled, bt_Extest stays disabled, and the
// AddOnly check mark survives both hiding and showing.
TEST_F(MainWindowTest, ExpertModeChangesOnlyVisibility) {
  form.BT_Sample.SetEnabled(true);
  form.ItemBSDLCellsAddOnly.SetChecked(true);
  form.Expert1.UserClick();
  EXPECT_TRUE(form.BT_Sample.Visible());
  EXPECT_TRUE(form.bt_Extest.Visible());
  EXPECT_TRUE(form.ItemBSDLCellsWriteOnly.Visible());
  EXPECT_TRUE(form.ItemBSDLCellsAddOnly.Visible());
  EXPECT_TRUE(form.BT_Sample.Enabled());
  EXPECT_FALSE(form.bt_Extest.Enabled());
  form.Expert1.UserClick();
  EXPECT_FALSE(form.BT_Sample.Visible());
  EXPECT_FALSE(form.ItemBSDLCellsAddOnly.Visible());
  EXPECT_TRUE(form.ItemBSDLCellsAddOnly.Checked());
  EXPECT_TRUE(form.BT_Sample.Enabled());
}

// The caption is rebuilt from ClockDivisor when the menu reports a change, not when the field is
// written. Here Loaded gives 0, and a later item click picks up the 5.
TEST_F(MainWindowTest, ClockCaptionFollowsTheDivisorOnAnyMenuChange) {
  form.MainMenu1.Loaded();
  EXPECT_EQ(form.ItemJTAGCLK.Caption(), "JTAG CLK: 0");
  form.ClockDivisor = 5;
  EXPECT_EQ(form.ItemJTAGCLK.Caption(), "JTAG CLK: 0");  // not until a menu item changes
  form.ProtocolWindow.UserClick();
  EXPECT_EQ(form.ItemJTAGCLK.Caption(), "JTAG CLK: 5");
}

TEST_F(MainWindowTest, InfoBoxShowsTheRunningVersion) {
  form.ItemInfo.UserClick();
  ASSERT_EQ(host.Messages.size(), 1u);
  // rfind with start position 0 only matches at the front, so this tests that the text begins with
  // the program name, version and a blank line.
  EXPECT_EQ(host.Messages[0].Text.rfind("Pinloom  V 1.0.0.5\n\n", 0), 0u);
  EXPECT_EQ(host.Messages[0].Kind, TMsgKind::Information);
}

// A 600-pixel bar is split into three panels of 200. The gauge sits inside the middle panel, inset
// 4 pixels from each side (204 to 396) and 3 pixels from the top. The 19-pixel bar minus 3 top and
// 3 bottom leaves a height of 13.
TEST_F(MainWindowTest, StatusBarPanelsAndGaugeFollowTheWindowWidth) {
  form.SetBounds(form.Left(), form.Top(), 600, form.Height());
  form.StatusBar1.Resize(600, 19);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(form.StatusBar1.Panel(i).Width, 200);
  EXPECT_EQ(form.ProgressGauge.Left(), 204);
  EXPECT_EQ(form.ProgressGauge.Left() + form.ProgressGauge.Width(), 396);
  EXPECT_EQ(form.ProgressGauge.Top(), 3);
  EXPECT_EQ(form.ProgressGauge.Height(), 13);
}

TEST_F(MainWindowTest, CancelOnlyRecordsTheRequestAndCloseEndsTheProgram) {
  // Cancel only sets the flag; any running job has to poll StopRequested itself.
  form.bt_cancel.UserClick();
  EXPECT_TRUE(form.StopRequested);
  bool closed = false;
  form.OnClose = [&] { closed = true; };
  // The close menu item runs the form's close path, which calls OnClose and hides the window.
  form.close1.UserClick();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form.Visible());
}

TEST_F(MainWindowTest, StartUpTimerFiresOnceAndLogsTheBlankLine) {
  // The timer disables itself on its first tick, so the second Fire adds nothing. Its first log
  // entry is two spaces in gray.
  form.Timer_StartUp.Fire();
  form.Timer_StartUp.Fire();
  EXPECT_FALSE(form.Timer_StartUp.Enabled());
  ASSERT_FALSE(LogEntries().empty());
  EXPECT_EQ(LogEntries()[0], std::make_pair(std::string("  "), clGray));
}

TEST_F(MainWindowTest, DelayWaitsInTheEventLoopWithoutSpinning) {
  const uint32_t start = host.Clock;
  Delay(50);
  // The clock must pass the target by at least one tick, not merely reach it.
  EXPECT_GT(host.Clock - start, 50u);
  // The wait went to the event loop in a few calls, not thousands of polls.
  EXPECT_LE(host.Calls.size(), 3u);
  EXPECT_GE(host.ProcessMessagesCount, 1);

  // Zero waits at least one tick; a negative wait makes one pass.
  host.Calls.clear();
  const uint32_t t0 = host.Clock;
  // A zero delay still lets at least one tick go by.
  Delay(0);
  EXPECT_GE(host.Clock - t0, 1u);
  const int before = host.ProcessMessagesCount;
  const uint32_t t1 = host.Clock;
  // A negative delay runs exactly one ProcessMessages pass and advances no time.
  Delay(-5);
  EXPECT_EQ(host.ProcessMessagesCount, before + 1);
  EXPECT_EQ(host.Clock, t1);
}

TEST_F(MainWindowTest, DelaySurvivesTickCounterWrapAround) {
  // 0xFFFFFFF0 is 16 ticks before the 32-bit counter wraps, so a 40-tick wait ends just past zero,
  // around 24.
  host.Clock = 0xFFFFFFF0u;
  Delay(40);
  // The unsigned subtraction yields the elapsed ticks even across the wrap. For example, a clock
  // of 25 gives 25 + 16 = 41.
  EXPECT_GT(host.Clock - 0xFFFFFFF0u, 40u);  // 32-bit difference
  // A small end value shows the counter really wrapped, rather than Delay running a full counter
  // cycle.
  EXPECT_LT(host.Clock, 0x1000u);
}

}  // namespace
