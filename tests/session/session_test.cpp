// The session alone, without a window: the jobs as values in and out, the log as
// sinks, and a window that shares the session following its changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "app/uMain.h"
#include "app/windows.h"
#include "support/demo_session.h"

namespace {

std::vector<uint8_t> RandomImage(size_t bytes) {
  std::vector<uint8_t> image(bytes);
  std::mt19937 random(3);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random() & 0xFE);
  return image;
}

class SessionTest : public ::testing::Test {
 protected:
  TDemoSession demo;
  TSession& session = demo.Session();
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pinloom_session_" + std::to_string(::getpid()));

  void SetUp() override {
    ASSERT_TRUE(demo.Ready());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(SessionTest, AnSpiProgramJobThroughTheSessionAloneLeavesTheImageInTheFlash) {
  ASSERT_EQ(Form1, nullptr);  // no window exists
  std::vector<uint8_t>& flash = demo.Board().SpiFlash()->Memory();
  std::fill(flash.begin(), flash.end(), uint8_t{0x5A});
  const std::vector<uint8_t> image = RandomImage(3 * 256 + 17);
  const std::string path = (dir / "image.bin").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));

  // The page's settings as a value: the flash type, its four lines, sector 1, the image.
  TPageSettings& pages = session.Settings();
  pages.SpiFlash.Select(pages.SpiFlash.IndexOf("M25PX16"));
  pages.SpiFlashChanged();
  const char* ports[] = {"SPI_SCK", "SPI_MOSI", "SPI_MISO", "SPI_CS"};
  for (size_t k = 0; k < 4; ++k) {
    pages.SpiPin(k).Select(pages.SpiPin(k).IndexOf(ports[k]));
    ASSERT_GE(pages.SpiPin(k).Index, 0) << ports[k];
  }
  pages.SpiStart.Select(1);
  pages.SpiImage = path;
  session.SetVerify(true);
  const TSpiSettings settings = session.SpiSettings();
  EXPECT_EQ(settings.Sck, "SPI_SCK");
  EXPECT_EQ(settings.StartSector, 1);

  const TSpiResult result = session.RunSpi(settings, TFlashJob::Program);

  EXPECT_TRUE(result.Ok);
  ASSERT_TRUE(result.Verify.has_value());
  EXPECT_TRUE(result.Verify->Ok);
  const auto start = flash.begin() + 0x10000;
  EXPECT_TRUE(std::equal(image.begin(), image.end(), start));
  // The rest of the erased sector is blank, and the sectors around it untouched.
  EXPECT_TRUE(std::all_of(start + static_cast<std::ptrdiff_t>(image.size()), start + 0x10000,
                          [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(flash.begin(), start, [](uint8_t b) { return b == 0x5A; }));
  EXPECT_TRUE(std::all_of(start + 0x10000, flash.end(), [](uint8_t b) { return b == 0x5A; }));
}

// The fast SPI setting of a project (FAST_SPI in [PINLOOM]) reaches the job: the flash
// is clocked with two scans per bit, and reads the same.
TEST_F(SessionTest, AProjectsFastSpiSettingClocksTheFlashWithTwoScansPerBit) {
  std::vector<uint8_t>& flash = demo.Board().SpiFlash()->Memory();
  const std::vector<uint8_t> contents = RandomImage(512);
  std::copy(contents.begin(), contents.end(), flash.begin() + 0x20000);
  const std::string project = (dir / "fast.bsc_prj").string();
  TProjectSettings settings = session.ProjectSettings();
  settings.SPIFlash = "M25PX16";
  settings.SPIPins = {"SPI_SCK", "SPI_MOSI", "SPI_MISO", "SPI_CS"};
  std::vector<uint64_t> cycles;
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "FAST_SPI=1" : "FAST_SPI=0");
    settings.FastSpi = fast;
    ASSERT_TRUE(session.SaveProject(project, settings));
    session.Settings().FastSpi = !fast;
    ASSERT_EQ(session.OpenProject(project), TProjectLoad::Loaded);
    EXPECT_EQ(session.Settings().FastSpi, fast);
    const uint64_t before = demo.Board().Cycles();
    const TSpiResult read = session.RunSpi(session.SpiSettings(), TFlashJob::Read, 0x20000, 512);
    cycles.push_back(demo.Board().Cycles() - before);
    ASSERT_TRUE(read.Ok);
    EXPECT_EQ(read.Data, contents);
  }
  // 2 * 8 + 1/n scans per byte instead of 3 * 8, the identification included.
  const double ratio = static_cast<double>(cycles[1]) / static_cast<double>(cycles[0]);
  EXPECT_GT(ratio, 0.6);
  EXPECT_LT(ratio, 0.7);
}

TEST_F(SessionTest, TheLogStampsEachLineAndTellsEverySinkItsSeverity) {
  TLogRecord record;
  session.Log().AddSink(record);
  AddToProtocol("red line", clRed);
  AddToProtocol("", clGreen);
  session.Log().RemoveSink(record);
  AddToProtocol("after", clGray);

  ASSERT_EQ(record.Entries().size(), 2u);
  EXPECT_EQ(record.Entries()[0].Message, "red line");
  EXPECT_EQ(record.Entries()[0].Severity, TSeverity::Error);
  EXPECT_EQ(record.Entries()[0].Text(), demo.Host().TimeOfDayText() + " - red line");
  EXPECT_EQ(record.Entries()[1].Severity, TSeverity::Result);
  EXPECT_EQ(record.Entries()[1].Text(), demo.Host().TimeOfDayText() + " - ");
}

TEST_F(SessionTest, DetectionNeedsTheConnectionTheSessionHolds) {
  TLogRecord record;
  session.Log().AddSink(record);
  ASSERT_EQ(session.Disconnect(), TCloseResult::Closed);
  EXPECT_FALSE(session.Connected());
  EXPECT_FALSE(session.DetectChain().has_value());
  ASSERT_FALSE(record.Entries().empty());
  EXPECT_EQ(record.Entries().back().Message, " Not connected to a JTAG dongle...");
  EXPECT_EQ(session.Chain().DeviceCount, 3);  // the chain stays
  session.Log().RemoveSink(record);
}

// Another front end's changes on a shared session show in the main window.
TEST_F(SessionTest, AWindowOnTheSameSessionFollowsItsChanges) {
  TApplicationWindows windows(session);
  TForm1& form = windows.Main();
  form.cb_jtag_devices.UserDropDown();  // the window's own detection fills its list
  ASSERT_EQ(form.cb_jtag_devices.Count(), 3);

  session.SelectDevice(2);
  EXPECT_EQ(form.cb_jtag_devices.ItemIndex(), 2);
  session.SetMode({true, false});
  EXPECT_TRUE(form.ItemBSDLCellsWriteOnly.Checked());
  EXPECT_FALSE(form.ItemBSDLCellsAddOnly.Checked());
  session.SetVerify(true);
  EXPECT_TRUE(form.ItemVerifyAfterProgramming.Checked());

  // And the other way: what the user sets on the controls is the session's.
  form.cb_jtag_devices.UserSelect(0);
  EXPECT_EQ(session.Position(), 0);
  form.ItemBSDLCellsAddOnlyClick();
  EXPECT_EQ(session.Mode(), (TShiftMode{true, true}));

  // A page setting made without the window (as pinloom-cli makes it) shows on its page.
  session.LoadBsdl(DemoDirectory() + "pl_mcu100.bsd");
  TPageSettings& pages = session.Settings();
  pages.CounterBit(0).Select(pages.CounterBit(0).IndexOf("TOUT5"));
  pages.SpiFlash.Select(pages.SpiFlash.IndexOf("M25PX32"));
  pages.SpiFlashChanged();
  pages.SpiStart.Select(3);
  pages.NorMode.Select(pages.NorMode.IndexOf("BYTE"));
  pages.NorFlashChanged();
  pages.InitLines = {"OUT,TOUT0"};
  pages.FastSpi = true;
  session.SettingsChanged();
  EXPECT_EQ(form.combo_bitcounter_bit[0]->Text(), "TOUT5");
  EXPECT_EQ(form.combo_spi_flash.Text(), "M25PX32");
  EXPECT_EQ(form.combo_spi_flash_adr.ItemIndex(), 3);
  EXPECT_EQ(form.SPIFlash.Name, "M25PX32");
  EXPECT_EQ(form.combo_nor_flash_mode.Text(), "BYTE");
  EXPECT_FALSE(form.NORFlash.WordMode);
  EXPECT_EQ(form.MemoInit.Lines(), pages.InitLines);
  EXPECT_TRUE(form.ItemFastSpiClocking.Checked());
  EXPECT_EQ(form.ProjectSettings(), session.ProjectSettings());

  session.Disconnect();
  EXPECT_TRUE(form.cb_FTDI_Device.Enabled());
  EXPECT_EQ(form.StatusBar1.Panel(0).Text, "");
  session.Connect(session.Adapter.Dongles().front());
  EXPECT_FALSE(form.cb_FTDI_Device.Enabled());
  EXPECT_EQ(form.StatusBar1.Panel(0).Text, session.ConnectionText());
}

}  // namespace
