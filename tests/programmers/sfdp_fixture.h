#pragma once
// The second demo board (a W25Q256JV with SFDP: 32 MiB, three erase sizes, 4-byte
// addressing) at 100 kHz TCK, its flash filled with 0x5A, with a scratch directory for
// images; the flash can be swapped for another part on the same nets. `Base` connects to a
// board file (ConnectTo) and gives `board` and Session().

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "flash_parts.h"
#include "platform/paths.h"
#include "programmers/spi_programmer.h"
#include "session/session.h"
#include "sim_board.h"

template <class Base>
class TSfdpFixtureOn : public Base {
 protected:
  static constexpr uint8_t kUntouched = 0x5A;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(this->ConnectTo(DemoDirectory() + "board2.ini"));
    TSession& session = this->Session();
    uint32_t hz = 0;
    ASSERT_EQ(session.Adapter.Library().JTAG_SetClock(session.Adapter.Handle(), 59, &hz),
              FTC_SUCCESS);
    std::filesystem::create_directories(dir);
    std::fill(Memory().begin(), Memory().end(), kUntouched);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    Base::TearDown();
  }

  std::vector<uint8_t>& Memory() { return this->board->SpiFlash()->Memory(); }

  // The flash replaced by another part on the same nets.
  void UsePart(const TSimSpiPart& part) {
    TSimBoard& board = *this->board;
    TSpiWiring wiring;
    wiring.Cs = board.NetIndex("MCU.SPI_CS");
    wiring.Sck = board.NetIndex("MCU.SPI_SCK");
    wiring.Mosi = board.NetIndex("MCU.SPI_MOSI");
    wiring.Miso = board.NetIndex("MCU.SPI_MISO");
    board.AttachSpiFlash(std::make_unique<TM25PXFlash>(part), wiring);
    std::fill(Memory().begin(), Memory().end(), kUntouched);
  }

  TSpiSettings Settings(const std::string& image) const {
    TSpiSettings settings;
    settings.Identify = true;
    settings.Sck = "SPI_SCK";
    settings.Mosi = "SPI_MOSI";
    settings.Miso = "SPI_MISO";
    settings.Cs = "SPI_CS";
    settings.ImageName = image;
    settings.Verify = true;
    settings.TckHz = 100e3;
    return settings;
  }
  // The SPI programmer on the session's pin seam, run control and host.
  TSpiProgrammer Programmer() {
    TSession& session = this->Session();
    return TSpiProgrammer(session.PinSeam(), session, session.Host());
  }
  TSpiResult Program(const TSpiSettings& settings) { return Programmer().Program(settings); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  void Run(const std::string& command) const {
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && " + command).c_str()), 0) << command;
  }
  // The flash holds `regions` there, 0xFF in the rest of the erase units in `erased`,
  // and everything else as it was.
  void ExpectFlash(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& regions,
                   const std::vector<std::pair<uint32_t, uint32_t>>& erased) {
    std::vector<uint8_t> expected(Memory().size(), kUntouched);
    for (const auto& [at, size] : erased) std::fill_n(expected.begin() + at, size, 0xFF);
    for (const auto& [at, bytes] : regions)
      std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    ASSERT_EQ(Memory().size(), expected.size());
    const auto diff = std::mismatch(Memory().begin(), Memory().end(), expected.begin());
    EXPECT_EQ(diff.first, Memory().end())
        << "first difference at 0x" << std::hex << (diff.first - Memory().begin());
  }

  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("pinloom_sfdp_" + std::to_string(getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
};
