// The SPI Flasher page's own controls: on the demo board, the run lock while a run goes
// on, cancel and the image dialog; on the second demo board (a W25Q256JV with SFDP), the
// identification and image lines.

#include <gtest/gtest.h>

#include "platform/text_utils.h"
#include "programmers/sfdp_fixture.h"
#include "programmers/spi_flasher_fixture.h"
#include "session/job_progress.h"

namespace {

using FormSfdpPageTest = TSfdpFixtureOn<DemoBoardFixture>;

// The SPI page's own controls: "Identify by SFDP" and the format selector go into the job
// through the session, the identify button and the image line say what the part and the
// file hold, and the program button writes the file's region and nothing else.
TEST_F(FormSfdpPageTest, ThePageIdentifiesByItsControlsAndShowsThePartAndTheImage) {
  const std::pair<TComboBox*, const char*> ports[] = {{&form.combo_spi_flasher_sck, "SPI_SCK"},
                                                      {&form.combo_spi_flasher_mosi, "SPI_MOSI"},
                                                      {&form.combo_spi_flasher_miso, "SPI_MISO"},
                                                      {&form.combo_spi_flasher_cs, "SPI_CS"}};
  for (const auto& [list, port] : ports) list->SetItemIndex(list->IndexOf(port));
  const std::vector<uint8_t> a = RandomBytes(3000, 4);
  Write("a.bin", a);
  Run("objcopy -I binary -O srec --change-addresses 0x1800000 a.bin fw.txt");
  form.chk_spi_identify.UserClick();
  form.txt_spi_flasher_bin.UserSetText((dir / "fw.txt").string());
  // A name of no image format is a raw binary until the selector says otherwise.
  const auto text = std::filesystem::file_size(dir / "fw.txt");
  EXPECT_EQ(form.lbl_spi_image.Caption(), "fw.txt: 1 region, " + std::to_string(text) +
                                              " bytes, 0x00000000-0x" +
                                              text::IntToHex(text - 1, 8));
  form.combo_spi_image_format.UserSelect(form.combo_spi_image_format.IndexOf("Intel HEX"));
  EXPECT_EQ(form.lbl_spi_image.Caption(),
            "refused: fw.txt: not an Intel HEX file (records start with ':')");
  form.combo_spi_image_format.UserSelect(form.combo_spi_image_format.IndexOf("S-record"));
  EXPECT_EQ(form.lbl_spi_image.Caption(), "fw.txt: 1 region, 3000 bytes, 0x01800000-0x01800BB7");

  form.bt_spi_identify.Click();
  EXPECT_EQ(form.lbl_spi_part.Caption(),
            "Winbond W25Q256JV, 32 MiB, SFDP rev B, 4 KiB/32 KiB/64 KiB erase");
  form.bt_spi_flasher_program.Click();
  ExpectFlash({{0x1800000, a}}, {{0x1800000, 0x1000}});
  EXPECT_EQ(form.ProjectSettings().SPIImageFormat, "srec");
  EXPECT_TRUE(form.ProjectSettings().SPIIdentify);
}

using FormSpiPageTest = SpiFlasherFixture;

// Cancel in the erase's status poll (at the fixture's clock its first read finds the
// sector erased) and in the second page's: the cancel button works while the run holds
// the lock over the other commands, and the phases' lines count what the summary counts
// (the page in flight as written).
TEST_F(FormSpiPageTest, CancelEndsTheRunWhileOthersStayLocked) {
  const struct {
    const char* CancelAfter;  // cancel at the first message processing after this line
    size_t PageLines;         // "Page Program" lines logged
    const char* Outcome;
    uint64_t ProgramDone;    // bytes the program phase counts as done
    const char* ProgramEnd;  // its line's end
  } cases[] = {
      {"Erase Sector", 0, "SPI program stopped: sector 0 erased, 0 of 3 pages written", 0,
       ", stopped at 0%"},
      {"Page Program: 0x00000100", 2, "SPI program stopped: sector 0 erased, 2 of 3 pages written",
       512, ", stopped at 73.1%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CancelAfter);
    const std::vector<uint8_t> image = RandomBytes(700);
    UseImage(image);
    struct TSeen {
      std::string run;
      bool connect, extest, nor, cancel;
    };
    std::vector<TSeen> seen;
    std::vector<int> gauge;
    MarkLog();
    host.OnProcessMessages = [&] {
      seen.push_back({form.ActiveRun(), form.Bt_Connect.Enabled(), form.bt_Extest.Enabled(),
                      form.bt_norflash_programming.Enabled(), form.bt_cancel.Enabled()});
      gauge.push_back(form.ProgressGauge.Position());
      if (!LinesStartingWith(c.CancelAfter).empty()) form.bt_cancel.UserClick();
    };
    const bool connectBefore = form.Bt_Connect.Enabled();
    form.bt_spi_flasher_program.UserClick();
    host.OnProcessMessages = nullptr;

    ASSERT_FALSE(seen.empty());
    for (const TSeen& s : seen) {
      EXPECT_EQ(s.run, "SPI programming");
      EXPECT_FALSE(s.connect || s.extest || s.nor);
      EXPECT_TRUE(s.cancel);
    }
    EXPECT_EQ(gauge.front(), 0);
    EXPECT_EQ(form.ActiveRun(), "");
    EXPECT_EQ(form.Bt_Connect.Enabled(), connectBefore);
    EXPECT_EQ(LinesStartingWith("Page Program").size(), c.PageLines);
    // The pages begun were programmed; none after them.
    const size_t programmed = c.PageLines * 256;
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<ptrdiff_t>(programmed),
                           Memory().begin()));
    EXPECT_TRUE(std::all_of(Memory().begin() + static_cast<ptrdiff_t>(programmed),
                            Memory().begin() + 0x10000, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(LogEntries().back(), std::make_pair(std::string("Stopped by user"), clOrange));
    EXPECT_EQ(form.ProgressGauge.Position(), 100);
    const TJobProgress& job = form.Session().Job();
    ASSERT_TRUE(job.Outcome().has_value());
    EXPECT_EQ(job.Outcome()->Text, c.Outcome);
    ASSERT_EQ(job.Phases().size(), 2u);
    EXPECT_EQ(job.Phases()[0].Percent, 100);  // the sector in flight counts as erased
    const TJobPhase& program = job.Phases()[1];
    EXPECT_EQ(program.DoneAmount(), c.ProgramDone);
    const std::string line = TJobProgress::PhaseSummary(program);
    EXPECT_TRUE(line.starts_with("program: " + AmountText(c.ProgramDone, TPhaseUnit::Bytes)))
        << line;
    EXPECT_TRUE(line.ends_with(c.ProgramEnd)) << line;
  }
}

TEST_F(FormSpiPageTest, TheFileDialogTakesOnlyAnExistingFile) {
  const std::string image = UseImage({1, 2, 3});
  form.txt_spi_flasher_bin.SetText("before.bin");
  host.FileDialogAnswers = {std::nullopt, (dir / "none.bin").string(), image};
  const std::vector<std::string> expected = {"before.bin", "before.bin", image};
  for (const std::string& text : expected) {
    form.bt_open_spi_file.UserClick();
    EXPECT_EQ(form.txt_spi_flasher_bin.Text(), text);
  }
}

// A run that fails (MISO shorted to the supply after the first sector's erase: the next
// erase times out) gives the other commands back.
TEST_F(FormSpiPageTest, ARunThatTimesOutReleasesTheRunLock) {
  board->StickNet("MCU.SPI_MISO", -1);
  UseImage(RandomBytes(65537));
  form.combo_spi_flash_adr.SetItemIndex(1);
  const bool connectBefore = form.Bt_Connect.Enabled();
  host.OnProcessMessages = [&] {
    if (!LinesStartingWith("Erase Sector: 0x00010000").empty()) {
      board->StickNet("MCU.SPI_MISO", 1);
    }
  };
  MarkLog();
  const TSpiResult result = form.RunSpiFlasher(TForm1::TSpiRun::Program);
  host.OnProcessMessages = nullptr;
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.SectorsErased, 1);
  EXPECT_EQ(form.ActiveRun(), "");
  EXPECT_EQ(form.Bt_Connect.Enabled(), connectBefore);
}

}  // namespace
