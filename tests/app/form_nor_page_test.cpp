// The NOR Flash page's own controls: the image dialog, and "Identify by CFI" with the
// part and image lines on the second demo board.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "programmers/nor_fixture.h"
#include "support/app_fixture.h"

namespace {

class NorPageTest : public AppFixture {};

TEST_F(NorPageTest, TheImageDialogTakesOnlyAFileThatExistsAsItsFullName) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string name = "pinloom_nor_dialog_" + std::to_string(getpid()) + ".bin";
  std::ofstream(dir + "/" + name) << "x";
  form.txt_norflash_binary.SetText("before.bin");
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>(), std::optional<std::string>(dir + "/missing.bin")}) {
    host.FileDialogAnswers.push_back(answer);
    form.bt_norflash_open_bin.Click();
    EXPECT_EQ(form.txt_norflash_binary.Text(), "before.bin");
  }
  host.FileDialogAnswers.push_back(dir + "/./" + name);
  form.bt_norflash_open_bin.Click();
  EXPECT_EQ(form.txt_norflash_binary.Text(), dir + "/" + name);
  std::filesystem::remove(dir + "/" + name);
}

// The second demo board's top-boot S29GL064N-T on the page, its flash filled with 0x5A.
class FormCfiNorPageTest : public NorBoardFixture {
 protected:
  static constexpr uint8_t kUntouched = 0x5A;

  void SetUp() override {
    ConnectTo(LoadSimBoard(DemoDirectory() + "board2.ini"));
    Select(form.combo_norflash_wp_q, "NWP");
    Select(form.combo_norflash_rst_q, "NRST");
    Select(form.combo_norflash_byte_q, "NBYTE");
    std::fill(Memory().begin(), Memory().end(), kUntouched);
  }
  std::vector<uint8_t>& Memory() { return board->NorFlash()->Memory(); }
};

// The NOR page's own controls: "Identify by CFI" through the session; the identify button
// shows the part and the address rows it needs (A0-A21 for 8 MiB on a 16-bit bus); the
// program button writes a file named in no image format as the selector reads it.
TEST_F(FormCfiNorPageTest, ThePageIdentifiesByItsControlsAndShowsThePartAndItsAddressRows) {
  form.chk_nor_identify.UserClick();
  form.bt_nor_identify.Click();
  EXPECT_EQ(form.lbl_nor_part.Caption(),
            "Cypress/Spansion S29GL064N (top boot), 8 MiB, x8/x16, top boot, 127 x 64 KiB + 8 x "
            "8 KiB, 32-byte write buffer");
  EXPECT_TRUE(form.combo_norflash_adr[21]->Visible());
  EXPECT_FALSE(form.combo_norflash_adr[22]->Visible());

  const std::vector<uint8_t> bytes = Image(0x2000);
  const std::string bin = TempFile("fw.bin", bytes);
  const std::string text = bin + ".txt";
  ASSERT_EQ(std::system(("objcopy -I binary -O srec --change-addresses 0x7F0000 '" + bin + "' '" +
                         text + "'")
                            .c_str()),
            0);
  files_.push_back(text);
  form.combo_nor_image_format.UserSelect(form.combo_nor_image_format.IndexOf("S-record"));
  form.txt_norflash_binary.UserSetText(text);
  EXPECT_EQ(form.lbl_nor_image.Caption(), std::filesystem::path(text).filename().string() +
                                              ": 1 region, 8 KiB, 0x007F0000-0x007F1FFF");
  form.bt_norflash_programming.Click();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), Memory().begin() + 0x7F0000));
  EXPECT_EQ(Memory()[0x7EFFFF], kUntouched);
  EXPECT_EQ(Memory()[0x7F2000], kUntouched);
}

}  // namespace
