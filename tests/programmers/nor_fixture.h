#pragma once
// The demo board with its NOR page mapped to the board's S29GL128N: the lists as the
// BSDL load leaves them (A00 ... A24, D00 ... D15, FCE, FOE, FWE), the three lines the
// defaults get wrong set to NWP, NRST and NBYTE, WORD mode; or the byte-mode wiring of
// the same board (A-1 on D15, A0 ... A22 on the next lists). `NorSessionFixture` keeps
// the page in the session's page settings and runs the jobs through the session alone;
// `NorBoardFixture` has the main window on it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "programmers/nor_programmer.h"
#include "support/demo_board_fixture.h"
#include "support/session_fixture.h"

// What both fixtures share: image files, the flash's contents and the log's lines.
// `Base` gives `board` and `LogEntries()`.
template <class Base>
class TNorFixtureOn : public Base {
 protected:
  void TearDown() override {
    for (const std::string& file : files_) std::filesystem::remove(file);
    Base::TearDown();
  }

  static std::string Port(const char* prefix, int k) {
    return prefix + std::string(k < 10 ? "0" : "") + std::to_string(k);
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
  // The flash's bytes from a byte address on.
  std::vector<uint8_t> Flash(size_t from, size_t count) const {
    const std::vector<uint8_t>& memory = this->board->NorFlash()->Memory();
    return {memory.begin() + static_cast<std::ptrdiff_t>(from),
            memory.begin() + static_cast<std::ptrdiff_t>(from + count)};
  }
  bool FlashBlank() const {
    const std::vector<uint8_t>& memory = this->board->NorFlash()->Memory();
    return std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == 0xFF; });
  }
  bool Logged(const std::string& text, TColor colour) const {
    for (const auto& [message, c] : this->LogEntries()) {
      if (message == text && c == colour) return true;
    }
    return false;
  }
  bool LoggedStart(const std::string& start, TColor colour) const {
    for (const auto& [message, c] : this->LogEntries()) {
      if (message.rfind(start, 0) == 0 && c == colour) return true;
    }
    return false;
  }

  std::vector<std::string> files_;  // removed after the test
};

class NorBoardFixture : public TNorFixtureOn<DemoBoardFixture> {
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
  void UseByteMode() {
    Select(form.combo_nor_flash_mode, "BYTE");
    form.combo_norflashChange();
    Select(*form.combo_norflash_adr[0], "D15");
    for (int k = 0; k <= 22; ++k) Select(*form.combo_norflash_adr[k + 1], Port("A", k));
  }
  void SetImage(const std::vector<uint8_t>& bytes, int startSector = 0) {
    form.txt_norflash_binary.SetText(TempFile("image.bin", bytes));
    form.combo_norflash_address.SetItemIndex(startSector);
  }
};

class NorSessionFixture : public TNorFixtureOn<BoardSessionFixture> {
 public:
  static void Select(TChoice& list, const std::string& item) {
    const int index = list.IndexOf(item);
    ASSERT_GE(index, 0) << item;
    list.Select(index);
  }

 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BoardSessionFixture::SetUp());
    SelectControlLines();
  }
  TPageSettings& Pages() { return session->Settings(); }
  void SelectControlLines() {
    Select(Pages().NorControl(3), "NWP");
    Select(Pages().NorControl(4), "NRST");
    Select(Pages().NorControl(5), "NBYTE");
    Pages().NorFlashChanged();
  }
  void UseByteMode() {
    Select(Pages().NorMode, "BYTE");
    Pages().NorFlashChanged();
    Select(Pages().NorAddress(0), "D15");
    for (size_t k = 0; k <= 22; ++k) Select(Pages().NorAddress(k + 1), Port("A", int(k)));
  }
  void SetImage(const std::vector<uint8_t>& bytes, int startSector = 0) {
    Pages().NorImage = TempFile("image.bin", bytes);
    Pages().NorStart.Select(startSector);
  }

  // A programmer on the session's seam and run control.
  TNorProgrammer Programmer() { return TNorProgrammer(session->PinSeam(), *session, *host); }
  // The lookups a run makes on the page's flash descriptor: the ports' cells and, with
  // the image, the start sector's address and the image file.
  bool PrepareNorFlash(bool withImage) {
    TNorProgrammer programmer = Programmer();
    if (!programmer.CollectIndexes(Pages().NORFlash, Pages().NorPorts())) return false;
    return !withImage ||
           programmer.SetImage(Pages().NORFlash, Pages().NorStart.Index,
                               ResolveAgainstFile(Pages().NorImage, session->ProjectFileName));
  }

  // The page's jobs on the session; the flash descriptor a job filled in is the page's
  // from then on, as the window keeps it.
  TNorJobResult Run(TFlashJob job, TNorSettings settings) {
    const TNorJobResult result = session->RunNor(settings, job);
    Pages().NORFlash = result.Flash;
    return result;
  }
  TNorRunResult RunNorProgramming() {
    return Run(TFlashJob::Program, session->NorSettings()).Program;
  }
  TNorVerifyResult RunNorVerify() { return Run(TFlashJob::Verify, session->NorSettings()).Verify; }
  TNorIdResult RunNorIdentify() {
    return Run(TFlashJob::Identify, session->NorSettings()).Identify;
  }
  bool RunNorRead(uint32_t byteAddress, std::optional<uint32_t> length, const std::string& path) {
    TNorSettings settings = session->NorSettings();
    settings.ReadAddress = byteAddress;
    settings.ReadLength = length;
    settings.ReadPath = path;
    return Run(TFlashJob::Read, settings).ReadOk;
  }
};
