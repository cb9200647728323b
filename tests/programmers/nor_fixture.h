#pragma once
// The application on the demo board with its NOR page mapped to the board's S29GL128N:
// the lists as the BSDL load leaves them (A00 ... A24, D00 ... D15, FCE, FOE, FWE), the
// three lines the defaults get wrong set to NWP, NRST and NBYTE, WORD mode; or the
// byte-mode wiring of the same board (A-1 on D15, A0 ... A22 on the next lists).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/demo_board_fixture.h"

class NorBoardFixture : public DemoBoardFixture {
 public:
  static void Select(TComboBox& list, const std::string& item) {
    const int index = list.IndexOf(item);
    ASSERT_GE(index, 0) << item;
    list.SetItemIndex(index);
  }

 protected:
  void SetUp() override {
    DemoBoardFixture::SetUp();
    SelectControlLines();
  }
  void SelectControlLines() {
    Select(form.combo_norflash_wp_q, "NWP");
    Select(form.combo_norflash_rst_q, "NRST");
    Select(form.combo_norflash_byte_q, "NBYTE");
    form.combo_norflashChange();
  }
  void TearDown() override {
    for (const std::string& file : files_) std::filesystem::remove(file);
  }

  static std::string Port(const char* prefix, int k) {
    return prefix + std::string(k < 10 ? "0" : "") + std::to_string(k);
  }

  void UseByteMode() {
    Select(form.combo_nor_flash_mode, "BYTE");
    form.combo_norflashChange();
    Select(*form.combo_norflash_adr[0], "D15");
    for (int k = 0; k <= 22; ++k) Select(*form.combo_norflash_adr[k + 1], Port("A", k));
  }

  // A temporary file with these bytes; removed after the test.
  std::string TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pinloom_nor_" + std::to_string(getpid()) + "_" + name))
                                 .string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    files_.push_back(path);
    return path;
  }
  // Image `bytes` long, pseudo-random, with the 32-byte pages listed left blank.
  static std::vector<uint8_t> Image(size_t bytes, std::vector<size_t> blankPages = {}) {
    std::mt19937 random(13);
    std::vector<uint8_t> image(bytes);
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    for (size_t page : blankPages) {
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(page * 32), 32, 0xFF);
    }
    return image;
  }
  void SetImage(const std::vector<uint8_t>& bytes, int startSector = 0) {
    form.txt_norflash_binary.SetText(TempFile("image.bin", bytes));
    form.combo_norflash_address.SetItemIndex(startSector);
  }
  // The flash's bytes from a byte address on.
  std::vector<uint8_t> Flash(size_t from, size_t count) const {
    const std::vector<uint8_t>& memory = board->NorFlash()->Memory();
    return {memory.begin() + static_cast<std::ptrdiff_t>(from),
            memory.begin() + static_cast<std::ptrdiff_t>(from + count)};
  }
  bool FlashBlank() const {
    const std::vector<uint8_t>& memory = board->NorFlash()->Memory();
    return std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == 0xFF; });
  }
  bool Logged(const std::string& text, TColor colour) const {
    for (const auto& [message, c] : LogEntries()) {
      if (message == text && c == colour) return true;
    }
    return false;
  }
  bool LoggedStart(const std::string& start, TColor colour) const {
    for (const auto& [message, c] : LogEntries()) {
      if (message.rfind(start, 0) == 0 && c == colour) return true;
    }
    return false;
  }

 protected:
  std::vector<std::string> files_;  // removed after the test
};
