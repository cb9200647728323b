#pragma once
// The built-in board keeps its flashes between runs of the same user, as a real board
// does: their contents live in $XDG_STATE_HOME/pinloom/boards/<board>-<hash>/ (spi.bin,
// nor.bin; ~/.local/state/... without XDG_STATE_HOME), one directory per board file.
// They are read when the board is installed and written back when its adapter closes or
// goes, each only when its contents changed. A fresh start forgets them: the board then
// starts as its file describes it (erased flashes, or the images it names).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TSimBoard;

// The directory of a board file's state; empty when no state directory is known.
std::string BoardStateDirectory(const std::string& boardFile);

class TBoardFlashState {
 public:
  TBoardFlashState(TSimBoard& board, std::string directory);

  // The saved contents into the board's flashes (nothing saved: they stay as the board
  // file made them); with `fresh` the saved contents are deleted instead. Returns what
  // could not be done, as texts for the log.
  std::vector<std::string> Restore(bool fresh);
  // Writes the flashes whose contents changed since they were restored or last saved;
  // the reason when one could not be written.
  std::optional<std::string> Save();

  const std::string& Directory() const { return directory_; }

 private:
  struct TFlashFile {
    const char* Name;  // "spi.bin", "nor.bin"
    std::vector<uint8_t>* Memory;
    size_t SavedHash = 0;
  };

  TSimBoard& board_;
  std::string directory_;
  std::vector<TFlashFile> files_;
};
