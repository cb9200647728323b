// The SPI Flasher page's own controls on the second demo board (a W25Q256JV with SFDP).

#include <gtest/gtest.h>

#include "platform/text_utils.h"
#include "programmers/sfdp_fixture.h"
#include "programmers/spi_flasher_fixture.h"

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

}  // namespace
