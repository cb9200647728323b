#pragma once
// The SPI flash programmer: identifies a serial NOR flash wired to four pins of the
// selected chain device — an M25PX type of the table by its JEDEC identification, or any
// part by its JEDEC ID and its SFDP tables ("Identify by SFDP") — erases the sectors an
// image covers, programs the image page by page (pages of 0xFF skipped) and, when asked,
// reads what it wrote back to verify it. Also reads a range of the flash. Every step
// goes to the log.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "images/flash_image.h"
#include "platform/flash_catalogue.h"
#include "programmers/flash_geometry.h"
#include "programmers/flash_types.h"
#include "programmers/spi_bus.h"

class THost;
class TPinSeam;
class TRunControl;

struct TSpiSettings {
  TSPIFlashType Flash;
  // Ports wired to the flash's C, D, Q and S#.
  std::string Sck, Mosi, Miso, Cs;
  int32_t StartSector = 0;
  std::string ImageName;               // as entered; a relative one is taken from ProjectFileName's
  std::string ProjectFileName;         // directory (the working directory without one)
  std::vector<std::string> InitLines;  // the Init values script run before the flash is touched
  bool Verify = false;                 // read the programmed range back after programming
  // The adapter's TCK: waits on the flash are timed by the cycles clocked.
  double TckHz = 6e6;
  // The part's own description (JEDEC ID, SFDP) instead of the type table; a part
  // without SFDP is then taken from the table by its ID.
  bool Identify = false;
  // The image's format; nothing: by the file's name (raw binary for any other name).
  std::optional<TImageFormat> Format;
  // Where a raw binary goes; nothing: the start sector's address.
  std::optional<uint32_t> Offset;
  // How the flash is clocked: the system's three scans per bit by default.
  TSpiScanMode ScanMode = TSpiScanMode::Batched;
  bool operator==(const TSpiSettings&) const = default;
};

struct TSpiVerifyResult {
  bool Ok = false;
  uint32_t FirstDifference = 0;  // flash address
  uint64_t Differences = 0;      // bytes
};

struct TSpiResult {
  bool Ok = false;       // everything asked for was done and nothing failed
  bool Stopped = false;  // by the user
  std::optional<std::array<uint8_t, 4>> Identification;  // the four bytes received
  std::string ImagePath;
  uint64_t ImageBytes = 0;
  int32_t SectorsErased = 0;
  int32_t PagesProgrammed = 0;
  int32_t PagesSkipped = 0;
  std::optional<TSpiVerifyResult> Verify;
  std::vector<uint8_t> Data;  // what a read got
  // What identification found: the part's name and what it works with.
  std::string Part;
  std::optional<TSpiGeometry> Geometry;
  std::string ImageSummary;
};

class TSpiProgrammer {
 public:
  static constexpr uint8_t kReadIdentification = 0x9E;
  static constexpr uint8_t kWriteEnable = 0x06;
  static constexpr uint8_t kSectorErase = 0xD8;
  static constexpr uint8_t kReadStatus = 0x05;
  static constexpr uint8_t kPageProgram = 0x02;
  static constexpr uint8_t kRead = 0x03;
  static constexpr uint8_t kWriteInProgress = 0x01;
  // Bytes of one READ transfer of a verify or a read (progress and cancel between them).
  static constexpr uint32_t kReadChunk = 4096;

  TSpiProgrammer(TPinSeam& pins, TRunControl& run, THost& host)
      : pins_(pins), run_(run), host_(host) {}

  // The "program" run: identify, erase, program, and verify when the settings ask.
  TSpiResult Program(const TSpiSettings& settings);
  // Identification only.
  TSpiResult Identify(const TSpiSettings& settings);
  // Reads the image's range back and compares.
  TSpiResult Verify(const TSpiSettings& settings);
  // Reads `length` bytes (nothing: up to the end of the identified flash) from `address`
  // into the result's Data.
  TSpiResult Read(const TSpiSettings& settings, uint32_t address, std::optional<uint32_t> length);

 private:
  struct TImage {
    std::string Path;
    TFlashImage Image;
  };
  enum class TWait { Ready, Stopped, Failed };
  // A write cycle of the flash: its name for the log and its datasheet times.
  struct TWriteCycle {
    const char* Name;
    double TypicalSeconds;
    double MaxSeconds;
  };
  struct TEraseStep {
    uint32_t Address;
    TSpiEraseType Erase;
  };

  // Steps shared by every run: type, chain position, pin lookups, the image's
  // existence (when `image` is given), Sample, Extest, the Init script, drivers on with
  // CS high and SCK low, then the identification. False when the run must stop (said
  // in the log or a message box).
  bool Prepare(const TSpiSettings& settings, std::optional<TImage>* image, TSpiResult& result);
  bool FindLines(const TSpiSettings& settings);
  bool Identified(const TSpiSettings& settings, TSpiResult& result);
  // "Identify by SFDP": the JEDEC ID (9Fh), then the SFDP tables, else the type table.
  bool IdentifiedPart(TSpiResult& result);
  bool ReadSfdp(uint32_t address, uint32_t count, std::vector<uint8_t>& bytes);
  // After a failed identification: an orange line when the status register says the
  // flash is in a write cycle.
  void WarnIfBusy();
  std::optional<TImage> ExistingImage(const TSpiSettings& settings);
  // The flash address of the start sector (units of the largest erase).
  uint32_t StartAddress(const TSpiSettings& settings) const;
  // The image's segments; refused (logged) when it cannot be read, is not in its
  // format or does not fit the flash.
  bool LoadImage(TImage& image, const TSpiSettings& settings, TSpiResult& result);
  bool LoadRawImage(TImage& image, uint32_t start, TSpiResult& result);
  // The erases that cover every erase unit the image touches and nothing more: the
  // largest erase that lies wholly inside the touched units at each place.
  std::vector<TEraseStep> ErasePlan(const TFlashImage& image) const;
  // The program pages the image touches, in address order.
  std::vector<uint32_t> PagesOf(const TFlashImage& image) const;

  // Each returns false when the run failed (logged); a stop by the user is a success
  // with result.Stopped set.
  bool Erase(const TSpiSettings& settings, const TImage& image, TSpiResult& result);
  bool ProgramPages(const TSpiSettings& settings, const TImage& image, TSpiResult& result);
  bool VerifyImage(const TImage& image, TSpiResult& result);
  // Reads a range; with `expected` (its bytes) a verify, whose checks a scan recorder
  // records. The gauge shows `before` + the bytes read so far out of `total` (0: this
  // range's length), so that a verify of several segments fills it once.
  bool ReadRange(uint32_t address, uint32_t length, std::vector<uint8_t>& data, TSpiResult& result,
                 const uint8_t* expected = nullptr, uint64_t before = 0, uint64_t total = 0);
  // The gauge at 100, the stop logged and the outcome, for a run that went to its end.
  void Finish(TSpiResult& result, bool completed);
  // Into and out of the 4-byte address mode, for parts reached above 16 MiB that way.
  bool SetAddressMode(bool fourBytes);

  // A transfer; `answer` when the received bytes are needed. False (logged) when the
  // adapter failed.
  bool Transfer(std::vector<uint8_t>& buffer, bool answer);
  // An opcode with an optional address, most significant byte first, as long as the
  // flash's addressing takes.
  bool Command(uint8_t opcode, std::optional<uint32_t> address);
  std::vector<uint8_t> AddressedCommand(uint8_t opcode, uint32_t address) const;
  // Waits until the flash's write cycle ends: the first status read timed to the
  // cycle's typical time, then reads until it is ready, the user stops, or the cycle's
  // maximum time (with margin) has passed in TCK cycles clocked.
  TWait WaitWhileBusy(const TWriteCycle& cycle, uint32_t address, double tckHz);
  // The wait, counted in `done` when the cycle ended, in result.Stopped when the user
  // stopped it; false when the run failed.
  bool AwaitWriteCycle(const TWriteCycle& cycle, uint32_t address, double tckHz, TSpiResult& result,
                       int32_t& done);
  // A red line "SPI flash: <what>; run stopped"; false.
  bool Fail(const std::string& what);
  bool AdapterFailed();

  TPinSeam& pins_;
  TRunControl& run_;
  THost& host_;
  TSpiScanMode mode_ = TSpiScanMode::Batched;  // the running job's
  TSpiLines lines_;
  std::optional<TSpiBus> bus_;
  TSpiGeometry geometry_;  // the identified flash
};
