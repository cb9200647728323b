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

#include "images/flash_image.h"
#include "programmers/flash_geometry.h"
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
  bool operator==(const TNorPorts&) const = default;
};

// What a run takes beyond the page's type table: "Identify by CFI" (the part's own
// query instead of the table; the start sector then counts the part's sectors), the
// image's format (nothing: by the file's name), where a raw binary goes (nothing:
// the start sector's address) and the adapter's TCK, which times the waits on the flash
// (nothing: not known; they count at the fastest TCK).
struct TNorJob {
  bool Identify = false;
  int32_t StartSector = 0;
  std::optional<TImageFormat> Format;
  std::optional<uint32_t> Offset;  // byte address
  std::optional<uint32_t> TckHz;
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
  std::string Part;              // the identified part and what it works with
  std::optional<TNorGeometry> Geometry;
  std::string ImageSummary;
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
  std::string Part;
  std::optional<TNorGeometry> Geometry;  // "Identify by CFI": what the query says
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
  bool CollectIndexes(TNORFlashType& flash, const TNorPorts& ports, bool identify = false);
  bool SetImage(TNORFlashType& flash, int32_t startSector, const std::string& imagePath);
  // The image alone (false, logged, when no file is there): FileName.
  static bool SetImageFile(TNORFlashType& flash, const std::string& imagePath);

  // The run S29GL512N_Flasher_WORD on a prepared descriptor; `init` is the Init
  // page's script; with `verify` the programmed range is read back and compared.
  TNorRunResult Run(const TNORFlashType& flash, const std::vector<std::string>& init, bool verify,
                    const TNorJob& job = {});
  // Reads back the image from the start address and compares.
  TNorVerifyResult Verify(const TNORFlashType& flash, const std::vector<std::string>& init,
                          const TNorJob& job = {});
  // Reads `length` bytes (nothing: up to the end of the flash) from a byte address into a
  // file; with the job's "Identify by CFI", from the part the query describes. The bytes
  // written, nothing (logged) when the read failed or was stopped.
  std::optional<uint32_t> Read(const TNORFlashType& flash, const std::vector<std::string>& init,
                               uint32_t byteAddress, std::optional<uint32_t> length,
                               const std::string& outPath, const TNorJob& job = {});
  // The identification and, as a second opinion, the CFI geometry.
  TNorIdResult Identify(const TNORFlashType& flash, const std::vector<std::string>& init,
                        const TNorJob& job = {});
  // Address lines "Identify by CFI" drives before it knows the part: enough for the
  // unlock cycles and the query in either bus mode.
  static constexpr int32_t kIdentifyAddressLines = 12;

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
  // The pins checked, the bus idle and the identification right: the bus to work with,
  // and the geometry of the table type or of the part's CFI query.
  bool OpenBus(const TNORFlashType& flash, const std::vector<std::string>& init, const TNorJob& job,
               std::optional<TNORBus>& bus, TNorGeometry& geometry);
  // "Identify by CFI": the query on the lines it needs, then the part's address lines.
  bool OpenDescribedBus(const TNORFlashType& flash, const std::vector<std::string>& init,
                        const TNorJob& job, std::optional<TNORBus>& bus, TNorGeometry& geometry);
  std::optional<TNorGeometry> QueryGeometry(TNORBus& bus);
  // An Intel command set part: its identification and name.
  static std::optional<TNorGeometry> IntelPart(TNORBus& bus, TNorGeometry g);
  uint32_t StartWord(const TNORFlashType& flash) const;
  // The image's segments (raw binaries at the start address or the offset); nothing,
  // with a red line, when it cannot be read or does not fit.
  std::optional<TFlashImage> LoadImage(const TNORFlashType& flash, const TNorJob& job,
                                       const TNorGeometry& geometry);
  bool Erase(TNORBus& bus, const TNorGeometry& geometry, const TFlashImage& image,
             TNorRunResult& result);
  bool ProgramPages(TNORBus& bus, const TFlashImage& image, TNorRunResult& result);
  TNorVerifyResult Compare(TNORBus& bus, const TFlashImage& image);
  // False, with a red line naming the line to map, when the top address line has no
  // port and the bus address of `lastWord` needs it: without it the addresses would
  // alias to the lower half of the flash.
  static bool AddressLinesReach(const TNORFlashType& flash, uint32_t lastWord);
  void LogCfi(const TNORFlashType& flash, const TNorCfi& cfi, TNorIdResult& result);

  TPinSeam& pins_;
  TRunControl& run_;
  THost& host_;
  TNORFlashType described_;  // the page's lines with the identified part's address lines
};
