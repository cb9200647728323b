#pragma once
// The NOR flash programmer: programs an image into an S29GL-N flash wired to the pins of
// the selected chain device, from a start sector on (identification, erase of the
// sectors the image covers, write-buffer programming with blank pages skipped), and
// verifies, reads and identifies it. It works on the bus cycles of TNORBus and stops at
// the first failure with a red line that says what failed where.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programmers/flash_types.h"

class THost;
class TPinSeam;
class TRunControl;
class TNORBus;
struct TNorCfi;

// The ports of the NOR page's 54 pin lists.
struct TNorPorts {
  std::array<std::string, 32> Address;
  std::array<std::string, 16> Data;
  std::string CE, OE, WE, WP, RST, BYTE;
};

// What a programming run did.
struct TNorRunResult {
  bool Ran = false;        // it reached the flash
  bool Succeeded = false;  // programmed (and verified when asked) without a failure or stop
  bool Stopped = false;    // the user pressed cancel
  int SectorsErased = 0;
  int PagesProgrammed = 0;
  int PagesSkipped = 0;
  uint64_t ImageBytes = 0;
  std::optional<bool> Verified;  // set when a verify ran
};

// What a verify found.
struct TNorVerifyResult {
  bool Read = false;  // the range was read back
  uint64_t Words = 0;
  uint64_t DifferentWords = 0;
  uint32_t FirstDifference = 0;  // word address
  bool Ok() const { return Read && DifferentWords == 0; }
};

struct TNorIdResult {
  bool Read = false;
  uint32_t DeviceID = 0;
  bool Matches = false;  // equals the chosen type's identification
  bool CfiAnswered = false;
  uint32_t CfiSize = 0;
  uint32_t CfiWriteBuffer = 0;
  std::vector<std::pair<uint32_t, uint32_t>> CfiRegions;  // sectors, bytes each
  bool CfiAgrees = false;  // size, buffer and sectors as the chosen type has them
};

class TNorProgrammer {
 public:
  static constexpr int kPageWords = 16;
  // Write-buffer pages sent in one transfer, their waits and status reads included.
  static constexpr size_t kPagesPerBatch = 64;

  TNorProgrammer(TPinSeam& pins, TRunControl& run, THost& host)
      : pins_(pins), run_(run), host_(host) {}

  // The click handler's checks and lookups: false, logged or shown, when the type is
  // invalid, no chain position is chosen or the image does not exist; otherwise fills
  // the index fields, FileName (the resolved `imagePath`) and StartAddress.
  bool Prepare(TNORFlashType& flash, const TNorPorts& ports, int32_t startSector,
               const std::string& imagePath);
  // Its two halves: the type and chain checks with the lookups, and the image.
  bool CollectIndexes(TNORFlashType& flash, const TNorPorts& ports);
  bool SetImage(TNORFlashType& flash, int32_t startSector, const std::string& imagePath);

  // The run S29GL512N_Flasher_WORD on a prepared descriptor; `init` is the Init
  // page's script; with `verify` the programmed range is read back and compared.
  TNorRunResult Run(const TNORFlashType& flash, const std::vector<std::string>& init, bool verify);
  // Reads back the image from the start address and compares.
  TNorVerifyResult Verify(const TNORFlashType& flash, const std::vector<std::string>& init);
  // Reads `length` bytes from a byte address into a file.
  bool Read(const TNORFlashType& flash, const std::vector<std::string>& init, uint32_t byteAddress,
            uint32_t length, const std::string& outPath);
  // The identification and, as a second opinion, the CFI geometry.
  TNorIdResult Identify(const TNORFlashType& flash, const std::vector<std::string>& init);

  // Sample, Extest, the Init script, the bus idle state (address lines low, data lines
  // inputs, control lines inactive, BYTE# by the mode) and, with RST_Q wired, a reset
  // pulse.
  void SetBusIdle(const TNORFlashType& flash, const std::vector<std::string>& init);

  // The image as 16-bit words, low byte first; a missing last byte reads 0xFF.
  static std::vector<uint16_t> ImageWords(const std::vector<uint8_t>& bytes);
  // The file's bytes; nothing, with a red line giving the reason, when it cannot be read.
  static std::optional<std::vector<uint8_t>> ReadImage(const std::string& path);

 private:
  bool CheckPins(const TNORFlashType& flash);
  // True for a cell; for -1 logs `line` in orange, shows `message` and gives false.
  bool RequireCell(int32_t index, const std::string& line, const std::string& message);
  bool CheckDeviceId(TNORBus& bus, const TNORFlashType& flash);
  // The pins checked, the bus idle and the identification right: the bus to work with.
  bool OpenBus(const TNORFlashType& flash, const std::vector<std::string>& init,
               std::optional<TNORBus>& bus);
  uint32_t StartWord(const TNORFlashType& flash) const;
  // The word address of an image's last word from the start address on.
  uint32_t LastWord(const TNORFlashType& flash, uint64_t bytes) const;
  // False, with a red line, when an image of `bytes` does not fit the flash from the
  // start address on or needs the unmapped top address line.
  bool ImageFits(const TNORFlashType& flash, uint64_t bytes) const;
  // False, with a red line naming the line to map, when the top address line has no
  // port and the bus address of `lastWord` needs it: without it the addresses would
  // alias to the lower half of the flash.
  static bool AddressLinesReach(const TNORFlashType& flash, uint32_t lastWord);
  bool Erase(TNORBus& bus, uint32_t startWord, uint64_t words, TNorRunResult& result);
  bool ProgramPages(TNORBus& bus, uint32_t startWord, const std::vector<uint16_t>& image,
                    TNorRunResult& result);
  // Reads the image's range back; compares the image's bytes, not a pad byte.
  TNorVerifyResult Compare(TNORBus& bus, uint32_t startWord, const std::vector<uint8_t>& bytes);
  void LogCfi(const TNORFlashType& flash, const TNorCfi& cfi, TNorIdResult& result);

  TPinSeam& pins_;
  TRunControl& run_;
  THost& host_;
};
