// The NOR Flash page's image dialog.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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

}  // namespace
