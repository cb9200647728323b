#pragma once
// The SPI Flasher page on the simulated demo board: the M25PX16 chosen, the four lines
// on SPI_SCK, SPI_MOSI, SPI_MISO and SPI_CS, the adapter at 100 kHz (the flash's
// busy times then pass in few scans), images written to a scratch directory. The
// flash starts filled with 0x5A, so that sectors a run must leave alone show it.
// `SpiSessionFixture` keeps the page in the session's page settings (no window);
// `SpiFlasherFixture` has the main window on it.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "jtag/adapter_connection.h"
#include "programmers/spi_bus.h"
#include "support/demo_board_fixture.h"
#include "support/session_fixture.h"

// Pseudo-random bytes, none of them 0xFF (so no page of them is blank).
inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed = 7) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xFE);
  return bytes;
}

// What both fixtures share. `Base` gives `board`, Session() and LogMessages().
template <class Base>
class TSpiFixtureOn : public Base {
 protected:
  static constexpr uint8_t kUntouched = 0x5A;
  static constexpr int32_t kSlowDivisor = 59;  // 6 MHz / 60 = 100 kHz

  // The adapter at 100 kHz, the flash filled with 0x5A, the scratch directory made.
  void PrepareBoard() {
    TSession& session = this->Session();
    uint32_t hz = 0;
    ASSERT_EQ(session.Adapter.Library().JTAG_SetClock(session.Adapter.Handle(), kSlowDivisor, &hz),
              FTC_SUCCESS);
    session.ClockDivisor = kSlowDivisor;
    std::fill(Memory().begin(), Memory().end(), kUntouched);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    Base::TearDown();
  }

  std::vector<uint8_t>& Memory() { return this->board->SpiFlash()->Memory(); }
  // The cells of the demo board's SPI lines.
  TSpiLines DemoLines() {
    TSpiLines lines;
    TPinSeam& seam = this->Session().PinSeam();
    EXPECT_TRUE(seam.OutputCell("SPI_SCK", lines.Sck));
    EXPECT_TRUE(seam.OutputCell("SPI_CS", lines.Cs));
    EXPECT_TRUE(seam.OutputCell("SPI_MOSI", lines.Mosi));
    EXPECT_TRUE(seam.InputCell("SPI_MISO", lines.Miso));
    return lines;
  }
  // Writes an image file into the scratch directory.
  std::string WriteImage(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The log lines that begin with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : this->LogMessages()) {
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

class SpiFlasherFixture : public TSpiFixtureOn<DemoBoardFixture> {
 protected:
  void SetUp() override {
    DemoBoardFixture::SetUp();
    PrepareFlasher();
  }

  void PrepareFlasher() {
    PrepareBoard();
    form.combo_spi_flash.UserSelect(form.combo_spi_flash.IndexOf("M25PX16"));
    ASSERT_TRUE(form.SPIFlash.Valid);
    SelectPort(form.combo_spi_flasher_sck, "SPI_SCK");
    SelectPort(form.combo_spi_flasher_mosi, "SPI_MOSI");
    SelectPort(form.combo_spi_flasher_miso, "SPI_MISO");
    SelectPort(form.combo_spi_flasher_cs, "SPI_CS");
  }

  static void SelectPort(TComboBox& list, const std::string& port) {
    ASSERT_GE(list.IndexOf(port), 0) << port;
    list.SetItemIndex(list.IndexOf(port));
  }
  // Writes an image file into the scratch directory and names it on the page.
  std::string UseImage(const std::vector<uint8_t>& bytes, const std::string& name = "image.bin") {
    const std::string path = WriteImage(bytes, name);
    form.txt_spi_flasher_bin.SetText(path);
    return path;
  }
};

class SpiSessionFixture : public TSpiFixtureOn<BoardSessionFixture> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardSessionFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(PrepareFlasher());
  }

  void PrepareFlasher() {
    ASSERT_NO_FATAL_FAILURE(PrepareBoard());
    TPageSettings& pages = Pages();
    pages.SpiFlash.Select(pages.SpiFlash.IndexOf("M25PX16"));
    pages.SpiFlashChanged();
    ASSERT_TRUE(pages.SPIFlash.Valid);
    const char* ports[] = {"SPI_SCK", "SPI_MOSI", "SPI_MISO", "SPI_CS"};
    for (size_t k = 0; k < 4; ++k) SelectPort(pages.SpiPin(k), ports[k]);
  }
  // A job on the page's settings as they stand.
  TSpiResult Run(TFlashJob job, uint32_t address = 0, std::optional<uint32_t> length = {}) {
    return session->RunSpi(session->SpiSettings(), job, address, length);
  }

  TPageSettings& Pages() { return session->Settings(); }
  static void SelectPort(TChoice& list, const std::string& port) {
    ASSERT_GE(list.IndexOf(port), 0) << port;
    list.Select(list.IndexOf(port));
  }
  // Writes an image file into the scratch directory and names it on the page.
  std::string UseImage(const std::vector<uint8_t>& bytes, const std::string& name = "image.bin") {
    const std::string path = WriteImage(bytes, name);
    Pages().SpiImage = path;
    return path;
  }
};
