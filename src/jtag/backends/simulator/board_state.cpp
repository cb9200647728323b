/*
 * Keeps a simulated board's SPI and NOR flash contents in files between runs. The constructor
 * records which flashes the board has. Restore loads each saved file into its flash, or deletes it
 * on a fresh start, and records a hash of the contents that result. Save compares each flash with
 * its recorded hash and writes back only the ones that changed. BoardStateDirectory picks the
 * per-board directory that both read and write.
 */
#include "jtag/backends/simulator/board_state.h"

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "sim/sim_board.h"

namespace fs = std::filesystem;

namespace {

// Hashes the flash bytes as one string view. Save treats an equal hash as unchanged contents and
// skips that flash.
size_t ContentHash(const std::vector<uint8_t>& memory) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(memory.data()), memory.size()));
}

}  // namespace

std::string BoardStateDirectory(const std::string& boardFile) {
  const std::string state = XdgDirectory("XDG_STATE_HOME", ".local/state");
  if (state.empty()) return "";
  std::error_code error;
  // weakly_canonical resolves the existing part of the path, so two spellings of one board file
  // share a directory. If it fails, the plain absolute path is used.
  fs::path board = fs::weakly_canonical(fs::absolute(boardFile), error);
  if (error) board = fs::absolute(boardFile);
  // The file's name to find it by, its whole path's hash to tell boards of one name apart.
  const auto hash = static_cast<uint32_t>(std::hash<std::string>{}(board.string()));
  // The board file's stem plus its full-path hash in hex, under pinloom/boards in the state
  // directory. For example, two files both named demo.ini in different folders get two directories
  // that differ only in the hash part.
  return state + "/pinloom/boards/" + board.stem().string() + "-" + text::IntToHex(hash, 8);
}

TBoardFlashState::TBoardFlashState(TSimBoard& board, std::string directory)
    : board_(board), directory_(std::move(directory)) {
  // Each entry points at the flash memory inside the board, so Restore and Save read and write it
  // in place.
  if (TM25PXFlash* spi = board_.SpiFlash()) files_.push_back({"spi.bin", &spi->Memory()});
  if (TSimNorChip* nor = board_.NorFlash()) files_.push_back({"nor.bin", &nor->Memory()});
}

std::vector<std::string> TBoardFlashState::Restore(bool fresh) {
  std::vector<std::string> problems;
  for (TFlashFile& file : files_) {
    const std::string path = directory_ + "/" + file.Name;
    std::error_code error;
    if (fresh) {
      fs::remove(path, error);
      // A file that was never saved is no error here, since fs::remove then just returns false.
      if (error)
        problems.push_back("Cannot forget the built-in board's " + path + ": " + error.message());
    } else if (IsRegularFile(path)) {
      try {
        const std::string saved = ReadRegularFile(path);
        // A saved file is taken only when it has exactly the flash's size. Otherwise the
        // board-file contents stay and the mismatch is reported.
        if (saved.size() == file.Memory->size()) {
          file.Memory->assign(saved.begin(), saved.end());
        } else {
          problems.push_back("The built-in board's saved flash " + path + " has " +
                             std::to_string(saved.size()) + " bytes, the flash " +
                             std::to_string(file.Memory->size()) +
                             ": it starts as the board file says");
        }
      } catch (const EPinloomError& e) {
        problems.push_back(e.what());
      }
    }
    // The hash is taken on every path, including fresh and failed ones, so Save later writes only
    // what changes from this point on.
    file.SavedHash = ContentHash(*file.Memory);
  }
  return problems;
}

std::optional<std::string> TBoardFlashState::Save() {
  for (TFlashFile& file : files_) {
    const size_t hash = ContentHash(*file.Memory);
    if (hash == file.SavedHash) continue;
    const std::string path = directory_ + "/" + file.Name;
    try {
      std::error_code error;
      fs::create_directories(directory_, error);
      // The error is turned into EPinloomError so that the same catch reports it as this flash's
      // failure.
      if (error) throw EPinloomError("Cannot create " + directory_ + ": " + error.message());
      WriteFileAtomically(path, std::string(file.Memory->begin(), file.Memory->end()));
      // The hash is recorded only after a successful write, so a flash that failed is tried again
      // on the next Save.
      file.SavedHash = hash;
    } catch (const EPinloomError& e) {
      // The first failure ends Save, and flashes after it are not written this time.
      return std::string("The built-in board's flash is not kept: ") + e.what();
    }
  }
  return std::nullopt;
}
