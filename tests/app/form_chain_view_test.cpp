// The chain view's handlers on the demo board: a file or none per device (a file that
// does not fit only when the user says so), instructions per device, Sample and Extest
// of the whole chain under the run lock; and the BSDL library's directories kept in the
// user's settings file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/user_settings.h"
#include "support/demo_board_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kCpld = 0, kMcu = 1, kIox = 2;

using FormChainViewTest = DemoBoardFixture;

TEST_F(FormChainViewTest, ChoosesFilesAndInstructionsPerDevice) {
  TSession& session = form.Session();
  const std::vector<TChainDevice>& devices = session.ChainDevices();
  ASSERT_EQ(devices.size(), 3u);
  ASSERT_TRUE(devices[kCpld].HasFile());  // from the library
  EXPECT_EQ(TForm1::ChainViewInstructions(devices[kCpld]),
            (std::vector<std::string>{"EXTEST", "SAMPLE", "HIGHZ", "CLAMP", "BYPASS"}));

  // No file: BYPASS is all the device offers.
  ASSERT_TRUE(form.ClearChainDeviceBsdl(kMcu));
  EXPECT_FALSE(devices[kMcu].HasFile());
  EXPECT_EQ(TForm1::ChainViewInstructions(devices[kMcu]), std::vector<std::string>{"BYPASS"});
  EXPECT_FALSE(form.SetChainDeviceInstruction(kMcu, "EXTEST"));

  // The microcontroller's file at the CPLD's position: asked, and refused on No.
  const std::string mcu = DemoDirectory() + "pl_mcu100.bsd";
  host.FileDialogAnswers = {mcu, mcu, std::nullopt};
  host.YesNoAnswers = {false, true};
  EXPECT_FALSE(form.ChooseChainDeviceBsdl(kCpld));
  ASSERT_EQ(host.Questions.size(), 1u);
  EXPECT_NE(host.Questions[0].second.find("does not fit device 0"), std::string::npos)
      << host.Questions[0].second;
  EXPECT_EQ(devices[kCpld].File->Entity, "PL_CPLD36");
  EXPECT_TRUE(form.ChooseChainDeviceBsdl(kCpld));  // Yes: used anyway
  EXPECT_EQ(devices[kCpld].File->Entity, "PL_MCU100");
  EXPECT_FALSE(form.ChooseChainDeviceBsdl(kCpld));  // cancelled: nothing changes
  EXPECT_EQ(devices[kCpld].File->Entity, "PL_MCU100");

  // A file that fits is taken without a question.
  host.FileDialogAnswers = {DemoDirectory() + "pl_cpld36.bsd"};
  EXPECT_TRUE(form.ChooseChainDeviceBsdl(kCpld));
  EXPECT_EQ(host.Questions.size(), 2u);
  EXPECT_EQ(devices[kCpld].File->Entity, "PL_CPLD36");
}

// CPLD.IO00 and IOX.P00 share a net: the view's Extest drives one and reads the other.
TEST_F(FormChainViewTest, SampleAndExtestRunOnTheWholeChainUnderTheRunLock) {
  TSession& session = form.Session();
  ASSERT_TRUE(form.SetChainDeviceInstruction(kCpld, "EXTEST"));
  ASSERT_TRUE(form.SetChainDeviceInstruction(kIox, "SAMPLE"));
  ASSERT_TRUE(session.EnableChainPin("PL_CPLD36.IO00", true));
  const auto p00 = [&] {
    const TChainDevice& iox = session.ChainDevices()[kIox];
    return iox.Captured.at(static_cast<size_t>(iox.File->Ports.Find("P00").Input));
  };
  for (const bool level : {true, false}) {
    ASSERT_TRUE(session.SetChainPin("PL_CPLD36.IO00", level));
    form.bt_chain_extest.UserClick();
    EXPECT_EQ(p00(), level);
  }
  form.bt_chain_sample.UserClick();  // the CPLD leaves EXTEST: only the pull holds the net
  EXPECT_TRUE(session.ChainDevices()[kMcu].HasCapture);

  {
    const TForm1::TRunLock run(form, "SPI programming");
    for (TButton* button : {&form.bt_chain_sample, &form.bt_chain_extest, &form.bt_chain_bsdl,
                            &form.bt_chain_no_bsdl}) {
      EXPECT_FALSE(button->Enabled()) << button->Name();
    }
    EXPECT_FALSE(form.ItemBsdlLibrary.Enabled());
  }
  EXPECT_TRUE(form.bt_chain_extest.Enabled());
}

// A double-click on a pin that arrives while a run lets messages through (the counter's
// pauses here) drives nothing: a chain scan would fall between the run's own.
TEST_F(FormChainViewTest, APinDoubleClickedWhileARunWorksIsNotDriven) {
  ASSERT_TRUE(form.SetChainDeviceInstruction(kCpld, "EXTEST"));
  ASSERT_TRUE(form.Session().EnableChainPin("PL_CPLD36.IO00", true));
  std::vector<bool> driven;
  host.OnProcessMessages = [&] { driven.push_back(form.DriveChainPin("PL_CPLD36.IO00", true)); };
  TCounterSettings counter;
  counter.Ports = {"TOUT0", "TOUT1", "TOUT2", "TOUT3", "TOUT4", "TOUT5"};
  counter.PauseText = "1";
  MarkLog();
  ASSERT_TRUE(form.Session().RunCounter(counter).Ran);
  host.OnProcessMessages = nullptr;
  ASSERT_FALSE(driven.empty());
  EXPECT_EQ(std::count(driven.begin(), driven.end(), true), 0);
  const std::pair<std::string, TColor> refusal{
      "Chain: PL_CPLD36.IO00 is not driven while \"Binary counter\" runs", clOrange};
  const auto entries = LogEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), refusal), entries.end());
  EXPECT_TRUE(form.DriveChainPin("PL_CPLD36.IO00", true));  // once the run has ended
}

// XDG_CONFIG_HOME pointed at a directory of the test's own while it lives.
class TConfigHome {
 public:
  explicit TConfigHome(const std::string& directory) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", directory.c_str(), 1);
  }
  ~TConfigHome() {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  TConfigHome(const TConfigHome&) = delete;
  TConfigHome& operator=(const TConfigHome&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST_F(AppFixture, TheBsdlLibraryDirectoriesAreKeptForTheNextStart) {
  const TTempDir dir;
  const TConfigHome config(dir / "config");
  const std::string a = dir / "a", b = dir / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  TSession& session = form.Session();

  host.InputAnswers = {" " + a + " ;; " + b + ";"};
  form.ItemBsdlLibrary.UserClick();
  const std::vector<std::string> both{a, b};
  EXPECT_EQ(session.UserBsdlDirectories(), both);
  EXPECT_EQ(ReadBsdlLibraryDirectories(dir / "config/pinloom/pinloom.ini"), both);

  // The next start restores them.
  session.SetBsdlDirectories({});
  form.RestoreBsdlLibrary();
  EXPECT_EQ(session.UserBsdlDirectories(), both);

  // Cancel keeps them; an empty answer drops them, also from the file.
  form.ItemBsdlLibrary.UserClick();
  EXPECT_EQ(session.UserBsdlDirectories(), both);
  host.InputAnswers = {""};
  form.ItemBsdlLibrary.UserClick();
  EXPECT_TRUE(session.UserBsdlDirectories().empty());
  EXPECT_TRUE(ReadBsdlLibraryDirectories(dir / "config/pinloom/pinloom.ini").empty());

  // A settings file that cannot be written: the directories hold for this run, a red
  // line says they are not kept.
  const TConfigHome blocked(dir.Write("file", "x"));
  MarkLog();
  host.InputAnswers = {a};
  form.ItemBsdlLibrary.UserClick();
  EXPECT_EQ(session.UserBsdlDirectories(), std::vector<std::string>{a});
  const auto entries = LogEntries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().second, clRed);
  EXPECT_NE(entries.back().first.find("not kept for the next start"), std::string::npos);
}

}  // namespace
