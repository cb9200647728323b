#pragma once
// The SPI Flasher page on the simulated demo board: the M25PX16 chosen, the four lines
// on SPI_SCK, SPI_MOSI, SPI_MISO and SPI_CS, the adapter at 100 kHz (the flash's
// busy times then pass in few scans), images written to a scratch directory. The
// flash starts filled with 0x5A, so that sectors a run must leave alone show it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "jtag/adapter_connection.h"
#include "programmers/spi_bus.h"
#include "support/demo_board_fixture.h"

// Pseudo-random bytes, none of them 0xFF (so no page of them is blank).
inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed = 7) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xFE);
  return bytes;
}

class SpiFlasherFixture : public DemoBoardFixture {
 protected:
  static constexpr uint8_t kUntouched = 0x5A;
  static constexpr int32_t kSlowDivisor = 59;  // 6 MHz / 60 = 100 kHz

  void SetUp() override {
    DemoBoardFixture::SetUp();
    PrepareFlasher();
  }

  void PrepareFlasher() {
    uint32_t hz = 0;
    ASSERT_EQ(form.Adapter.Library().JTAG_SetClock(form.Adapter.Handle(), kSlowDivisor, &hz),
              FTC_SUCCESS);
    form.ClockDivisor = kSlowDivisor;
    form.combo_spi_flash.UserSelect(form.combo_spi_flash.IndexOf("M25PX16"));
    ASSERT_TRUE(form.SPIFlash.Valid);
    SelectPort(form.combo_spi_flasher_sck, "SPI_SCK");
    SelectPort(form.combo_spi_flasher_mosi, "SPI_MOSI");
    SelectPort(form.combo_spi_flasher_miso, "SPI_MISO");
    SelectPort(form.combo_spi_flasher_cs, "SPI_CS");
    std::fill(Memory().begin(), Memory().end(), kUntouched);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static void SelectPort(TComboBox& list, const std::string& port) {
    ASSERT_GE(list.IndexOf(port), 0) << port;
    list.SetItemIndex(list.IndexOf(port));
  }
  std::vector<uint8_t>& Memory() { return board->SpiFlash()->Memory(); }
  // The cells of the demo board's SPI lines.
  TSpiLines DemoLines() {
    TSpiLines lines;
    EXPECT_TRUE(form.PinSeam().OutputCell("SPI_SCK", lines.Sck));
    EXPECT_TRUE(form.PinSeam().OutputCell("SPI_CS", lines.Cs));
    EXPECT_TRUE(form.PinSeam().OutputCell("SPI_MOSI", lines.Mosi));
    EXPECT_TRUE(form.PinSeam().InputCell("SPI_MISO", lines.Miso));
    return lines;
  }

  // Writes an image file into the scratch directory and names it on the page.
  std::string UseImage(const std::vector<uint8_t>& bytes, const std::string& name = "image.bin") {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    form.txt_spi_flasher_bin.SetText(path);
    return path;
  }
  // The log lines that begin with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : LogMessages()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  bool FlashUntouched() {
    return std::all_of(Memory().begin(), Memory().end(), [](uint8_t b) { return b == kUntouched; });
  }

  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("pinloom_spi_" + std::to_string(getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
};
