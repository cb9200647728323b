// The main window's page controls show what the session's page settings hold.

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "session/page_settings.h"
#include "session/session.h"
#include "support/app_fixture.h"

namespace {

using FormPageSettingsTest = AppFixture;

TEST_F(FormPageSettingsTest, AProjectRestoresTheSameSettingsAsTheWindowShows) {
  // The window restores its controls from the project; the session its page settings.
  ASSERT_EQ(form.LoadProjectFile(DemoDirectory() + "demo.bsc_prj"), TProjectLoad::Loaded);
  const TSession& session = windows.Session();
  EXPECT_EQ(session.ProjectSettings(), form.ProjectSettings());
  EXPECT_EQ(session.Settings().CounterBit(0).Text(), form.combo_bitcounter_bit[0]->Text());
  EXPECT_EQ(session.Settings().NorControl(3).Items, form.combo_norflash_wp_q.Items());
}

TEST_F(FormPageSettingsTest, ABsdlLoadGivesEveryListTheWindowsDefaults) {
  EXPECT_EQ(windows.Session().ProjectSettings(), form.ProjectSettings());  // at start
  form.LoadBSDLFile(DemoDirectory() + "pl_mcu100.bsd");
  const TPageSettings& pages = windows.Session().Settings();
  const std::array<TComboBox*, 64> lists = form.PinLists();
  for (size_t n = 0; n < lists.size(); ++n) {
    EXPECT_EQ(pages.Pins[n].Items, lists[n]->Items()) << n;
    EXPECT_EQ(pages.Pins[n].Index, lists[n]->ItemIndex()) << n;
  }
}

// The window builds its flash jobs from what its controls show, the session from its page
// settings: with the same settings (none at its default) both give the same jobs.
TEST_F(FormPageSettingsTest, TheFlashJobsFromTheControlsAreTheSessionsForTheSameSettings) {
  form.LoadBSDLFile(DemoDirectory() + "pl_mcu100.bsd");
  TSession& session = windows.Session();
  TPageSettings& pages = session.Settings();
  auto select = [](TChoice& list, const std::string& item) {
    ASSERT_GE(list.IndexOf(item), 0) << item;
    list.Select(list.IndexOf(item));
  };
  select(pages.SpiFlash, "M25PX32");
  pages.SpiFlashChanged();
  pages.SpiStart.Select(3);
  const char* spiPorts[] = {"SPI_CS", "SPI_MISO", "SPI_MOSI", "SPI_SCK"};  // crossed over
  for (size_t k = 0; k < 4; ++k) select(pages.SpiPin(k), spiPorts[k]);
  pages.SpiImage = "sub/fw.srec";
  pages.FastSpi = true;
  pages.SpiIdentify = true;
  pages.SpiFormat = TImageFormat::SRecord;
  select(pages.NorMode, "BYTE");
  select(pages.NorFlash, "S29GL256N");
  pages.NorFlashChanged();
  pages.NorStart.Select(5);
  select(pages.NorAddress(0), "D15");
  select(pages.NorControl(3), kNorNotConnected);
  pages.NorImage = "nor.hex";
  pages.NorIdentify = true;
  pages.NorFormat = TImageFormat::IntelHex;
  pages.InitLines = {"OUT,SPI_CS", "1,SPI_CS"};
  session.SetVerify(true);
  session.SetProjectFileName("/srv/boards/x/board.bsc_prj");
  session.SettingsChanged();  // the window shows them

  const TSpiSettings spi = session.SpiSettings();
  EXPECT_EQ(spi.ScanMode, TSpiScanMode::TwoScansPerBit);
  EXPECT_EQ(spi.Sck, "SPI_CS");
  EXPECT_EQ(form.SpiSettings(), spi);
  const TNorSettings nor = session.NorSettings();
  EXPECT_EQ(nor.ImagePath, "/srv/boards/x/nor.hex");
  EXPECT_FALSE(nor.Flash.WordMode);
  EXPECT_EQ(form.NorSettings(), nor);
}

}  // namespace
