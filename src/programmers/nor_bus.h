#pragma once
// Bus cycles of a parallel NOR flash of the S29GL-N family, driven through the boundary
// register of the selected chain device: write and read cycles, the identification, the
// CFI query, the toggle wait, sector erase and write-buffer programming.
//
// Every level change on the flash bus is one scan. Write cycles are queued write-only
// and never wait for the adapter; the reads of one operation are queued as one batch
// and cost one round trip. The cycles take bus addresses (word addresses on a 16-bit
// bus, byte addresses on a byte-wide one); the flash operations take word addresses in
// both modes and use the byte-mode command forms on a byte-wide bus. Every wait on the
// flash is bounded by the operation's maximum time.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "programmers/flash_types.h"

class THost;
class TPinSeam;

struct TNorCycle {
  uint32_t Address;
  uint16_t Data;
};

// One write-buffer page: its word address and its 16 words.
struct TNorPage {
  uint32_t WordAddress;
  std::array<uint16_t, 16> Words;
};

// What a status read at the last programmed address says (DQ7 data polling): the
// word itself (done), still busy, the flash's internal time limit (DQ5) or a
// write-buffer abort (DQ1).
enum class TNorPoll : uint8_t { Done, Busy, TimeLimit, Aborted };
TNorPoll ClassifyDataPoll(uint16_t read, uint16_t expected, uint16_t mask);

struct TNorEraseRegion {
  uint32_t Sectors = 0;
  uint32_t SectorBytes = 0;
};

// The CFI query's geometry.
struct TNorCfi {
  uint32_t SizeBytes = 0;
  uint32_t WriteBufferBytes = 0;
  std::vector<TNorEraseRegion> Regions;
};

// The time limit of a wait on the flash, counted on the flash's time. That time runs with
// the scans sent, not with the host's clock alone: a host that was held up meanwhile (a
// loaded machine, a debugger, a suspended process) must not report a timeout the flash
// never had. So the wait has expired only once the host's clock has passed the limit
// and the status reads sent since the start would also have taken that long at the
// adapter's TCK. The scans are counted at that TCK, never faster, so they cannot have
// taken less time than counted.
class TNorDeadline {
 public:
  // The fastest TCK of the adapters Pinloom drives (FT2232H): the count when the TCK is
  // not known, since any adapter's scans take at least that long.
  static constexpr double kFastestTckHz = 30e6;

  // From now on `host`'s clock, with scans of a `registerBits` long register clocked at
  // `tckHz` (kFastestTckHz when it is not positive).
  TNorDeadline(THost& host, uint32_t limitMs, int32_t registerBits, double tckHz = kFastestTckHz);
  // Status reads of `scans` scans in all have been sent.
  void AddScans(uint64_t scans) { scans_ += scans; }
  bool Expired() const { return ClockPassed() && ScansShort() == 0; }
  bool ClockPassed() const;
  // The scans still to send before the scans alone pass the limit; 0 once they have.
  uint64_t ScansShort() const;
  uint32_t LimitMs() const { return limitMs_; }

 private:
  THost& host_;
  uint32_t limitMs_;
  uint32_t start_;
  double scanMs_;  // one scan at the TCK, with the TAP's way to and from Shift-DR
  uint64_t scans_ = 0;
};

class TNORBus {
 public:
  static constexpr int kPageWords = 16;
  // Command words carry the command byte in both halves.
  static constexpr uint16_t kUnlockData1 = 0xAAAA, kUnlockData2 = 0x5555, kAutoselect = 0x9090,
                            kEraseSetup = 0x8080, kSectorErase = 0x3030, kWriteToBuffer = 0x2525,
                            kProgramBuffer = 0x2929, kReset = 0xF0F0, kCfiQuery = 0x9898;
  // The Intel command sets' (commands in the low byte; both bytes as above).
  static constexpr uint16_t kIntelReadArray = 0xFFFF, kIntelReadStatus = 0x7070,
                            kIntelClearStatus = 0x5050, kIntelReadId = 0x9090,
                            kIntelWordProgram = 0x4040, kIntelBufferProgram = 0xE8E8,
                            kIntelBlockErase = 0x2020, kIntelConfirm = 0xD0D0,
                            kIntelLockSetup = 0x6060;

  // The pins are `flash`'s cell indexes. Switches the data lines' drivers off (cell list
  // and image): the bus idles with the flash's data lines as inputs. `tckHz` is the
  // adapter's TCK, which times the waits on the flash; nothing: not known (the fastest).
  TNORBus(TPinSeam& pins, THost& host, const TNORFlashType& flash,
          std::optional<uint32_t> tckHz = std::nullopt);

  // ---- Cycles ----
  // One write cycle each: address, data and WE# low in one scan, WE# high in the next;
  // CE# low from the first cycle to the last. One execution per cycle, write-only.
  bool NORWriteCycles(std::span<const TNorCycle> cycles);
  // One read cycle each (address, CE# low, OE# low, then both high with the capture),
  // one execution and round trip per read. With `expected`, the words (under `mask`)
  // the job checks, for a scan recorder.
  bool NORReadCycles(std::span<const uint32_t> addresses, std::span<uint16_t> words,
                     std::span<const uint16_t> expected = {}, uint16_t mask = 0);

  // ---- Flash operations (word addresses) ----
  // The 24-bit identification: the low bytes of the autoselect words 01, 0E and 0F;
  // `expected` is what the job checks it against (told to a scan recorder).
  std::optional<uint32_t> NORReadDeviceID(std::optional<uint32_t> expected = std::nullopt);
  // Whether the sector holding the word address is protected (WP#/ACC low, or a
  // protection the part keeps): its erase and programming would do nothing. Nothing
  // when the adapter failed.
  std::optional<bool> SectorProtected(uint32_t wordAddress);
  // Waits until DQ6 stops toggling at the address, reading it in pairs (one round trip
  // each). False, with the reset cycle sent and a red line naming the operation, when
  // DQ5 reports the flash's time limit or `maxSeconds` (plus a margin) pass on the
  // flash's time (TNorDeadline; then also a RESET# pulse when RST_Q is wired: a running
  // operation ignores the reset cycle).
  bool NORWaitToggle(uint32_t wordAddress, double maxSeconds, const std::string& operation);
  // Erases the sector holding the word address and waits for it; logs OK or FAILED.
  bool NORSectorErase(uint32_t wordAddress);
  // Loads 16 words into the write buffer and programs it; with `wait` it waits with
  // NORWaitToggle, with `reset` it sends the reset cycle afterwards.
  bool MySpansionWriteBuffer(uint32_t wordAddress, std::span<const uint16_t, kPageWords> words,
                             bool wait, bool reset);
  // The write buffer with its wait in the same transfer: the page's write cycles, then
  // status reads of the last word (DQ7 data polling) while the flash programs, all sent
  // at once; further polls only when those did not see the end. The number of status
  // reads follows what the previous page needed, so a page costs its write cycles, the
  // flash's busy time and one round trip. False, with a red line, when the page failed
  // or did not finish in time.
  bool ProgramPage(uint32_t wordAddress, std::span<const uint16_t, kPageWords> words);
  // Pages back to back in one transfer, the round trip hidden (Pinloom's own): each
  // page's write cycles, then CE# and OE# low at its last word for as many chained
  // scans as the flash needed for a page so far, one capture of that word, then the next
  // page; the captures are looked at once the whole batch has been sent. The first
  // page ever goes through ProgramPage, which measures the flash's time. Returns how
  // many pages from the first are programmed: all of them, or those up to the first
  // whose capture found the flash still busy (it is waited for and the pages sent after
  // it, which the busy flash ignored, must be sent again). When a page failed (with a
  // red line), Failed is set and Done is that page's index.
  struct TPipelined {
    size_t Done = 0;
    bool Failed = false;
  };
  TPipelined ProgramPagesPipelined(std::span<const TNorPage> pages);
  // (0x000, 0xF0F0): back to reading array data.
  bool ResetToReadArray();
  // The CFI query; nothing when the flash does not answer "QRY".
  std::optional<TNorCfi> ReadCFI();
  // The low bytes of `count` CFI query words from `offset` on (query mode entered and
  // left); false when the adapter failed.
  bool ReadCfiBytes(uint32_t offset, uint32_t count, std::vector<uint8_t>& bytes);
  // The maximum times the waits allow, from the part's description; the family's by
  // default.
  void SetMaxTimes(double sectorErase, double bufferProgram, double wordProgram = 3.84e-3) {
    sectorEraseMax_ = sectorErase;
    bufferProgramMax_ = bufferProgram;
    wordProgramMax_ = wordProgram;
  }
  // Words from a word address on, as the image holds them (low byte first on a
  // byte-wide bus); the reads are batched, one scan per bus read. With `expected` (as
  // many words), a verify: a scan recorder records the reads as checks.
  bool ReadWords(uint32_t wordAddress, std::span<uint16_t> words,
                 std::span<const uint16_t> expected = {});

  // ---- Intel command sets (CFI 0001h, 0003h; nor_bus_intel.cpp) ----
  // Commands go to any address without unlock cycles, and every operation's end and
  // outcome are read from the status register. From the call on, ResetToReadArray sends
  // FFh, pages are programmed through the write buffer (E8h) when `buffered`, else word
  // by word (40h), and with `unlockBlocks` every block is unlocked (60h/D0h) before it
  // is erased.
  void UseIntelCommands(bool buffered, bool unlockBlocks);
  bool IntelCommands() const { return intel_; }
  // The read identifier command's manufacturer (offset 00h) and device (01h) codes:
  // manufacturer << 16 | device; nothing when the adapter failed.
  std::optional<uint32_t> IntelReadIdentifier();
  // Erases the block holding the word address and waits for it; logs OK or FAILED, with
  // a red line naming the address and what the status says.
  bool IntelBlockErase(uint32_t wordAddress);
  // Programs a page: one buffered program, or a word program of each word not FFFFh.
  bool IntelProgramPage(uint32_t wordAddress, std::span<const uint16_t, kPageWords> words);
  // Pages one after another, as ProgramPagesPipelined counts them (never a page to send
  // again).
  TPipelined IntelProgramPages(std::span<const TNorPage> pages);

  // False once a scan or execution failed on the adapter (logged in red once).
  bool AdapterOk() const { return adapterOk_; }

 private:
  // Status reads sent with an operation at most; a batch's read-back must fit the read
  // area.
  static constexpr int kMaxStatusReads = 1024;
  // The time a wait allows: the operation's maximum time plus a quarter and 10 ms, in
  // milliseconds of the host's tick counter.
  static uint32_t LimitMs(double maxSeconds);
  // A wait's deadline from now on, for an operation of at most `maxSeconds`.
  TNorDeadline StartDeadline(double maxSeconds) const;

  uint32_t BusAddress(uint32_t wordAddress) const {
    return flash_.WordMode ? wordAddress : wordAddress * 2;
  }
  uint32_t UnlockA() const { return flash_.WordMode ? 0x555 : 0xAAA; }
  uint32_t UnlockB() const { return flash_.WordMode ? 0x2AA : 0x555; }
  uint16_t DataMask() const { return flash_.WordMode ? 0xFFFF : 0x00FF; }
  // The autoselect words at the word addresses (low bytes on a byte-wide bus), then
  // back to reading array data; false when the adapter failed. `expected` holds the low
  // bytes the job checks them against, if any (told to a scan recorder).
  bool ReadAutoselect(std::span<const uint32_t> wordAddresses, std::span<uint16_t> words,
                      std::span<const uint16_t> expected = {});
  std::vector<TNorCycle> WriteBufferCycles(uint32_t wordAddress,
                                           std::span<const uint16_t, kPageWords> words) const;

  void DriveAddress(uint32_t address);
  void DriveData(uint16_t data);
  void SetDataDrivers(bool enable);
  void SetLine(int32_t outputIndex, bool level);
  void Shift();
  // A chained scan (reading the whole register with `capture`) of the pipelined pages.
  void ShiftChained(bool capture);
  bool Execute();
  // `chained`: the scans are chained ones (ShiftChained), the pipelined pages'.
  void QueueWriteCycle(const TNorCycle& cycle, bool first, bool last, bool chained = false);
  void QueueReadCycle(uint32_t address);
  static constexpr uint64_t kReadCycleScans = 4;  // the scans of QueueReadCycle
  // CE# and OE# low at the address, `holds` capturing scans, then both high with a last
  // capture: holds + 1 captures of the data lines over time.
  void QueueStatusReads(uint32_t address, int holds);
  // The scans of QueueStatusReads.
  static uint64_t StatusReadScans(int holds) { return static_cast<uint64_t>(holds) + 2; }
  // Once the host's clock has passed the wait's limit, idle scans (the bus left as it is)
  // towards the scans the deadline still lacks, at most kMaxIdleScans, told to it.
  void QueueIdleScans(TNorDeadline& deadline);
  static constexpr uint64_t kMaxIdleScans = 4096;
  uint16_t CapturedWord(size_t capture) const;
  // Tells a scan recorder the data lines of capture k must show `expected` under `mask`.
  void ExpectWord(size_t capture, uint16_t expected, uint16_t mask);
  // Pipelined reads: CE# and OE# stay low while the address changes with every scan;
  // each scan captures the word the scan before addressed.
  bool ReadBus(std::span<const uint32_t> addresses, std::span<uint16_t> values,
               std::span<const uint16_t> expected);
  bool WaitForPage(uint32_t wordAddress, uint16_t expected, int firstDone, TNorPoll last);
  bool WriteBufferAbortReset();
  // The reset cycle and, with RST_Q wired, a RESET# pulse.
  void ResetAfterTimeout();
  // Intel: the cycles, then status reads at the word address in the same transfer, then
  // further polls until SR.7 shows the flash ready, bounded by `maxSeconds`. The status
  // when it shows no error; nothing, with a red line naming `operation`, the address and
  // the error, when it shows one (then cleared with 50h, the flash back to read array),
  // when the flash stays busy or the adapter failed. `statusReads` adapts to the times.
  std::optional<uint16_t> IntelOperation(std::span<const TNorCycle> cycles, uint32_t wordAddress,
                                         double maxSeconds, const std::string& operation,
                                         int& statusReads);
  void Fail(const std::string& text);

  TPinSeam& pins_;
  THost& host_;
  const TNORFlashType& flash_;
  double tckHz_;
  std::vector<bool> dataEnable_;  // the control-cell value that enables each data driver
  bool adapterOk_ = true;
  int statusReads_ = 16;   // status reads sent with each page; adapts to the flash's time
  bool measured_ = false;  // a page has gone through ProgramPage
  double sectorEraseMax_, bufferProgramMax_, wordProgramMax_ = 3.84e-3;
  bool intel_ = false, intelBuffered_ = false, intelUnlock_ = false;
  // Status reads sent with each Intel operation; adapt to the flash's times.
  int intelProgramReads_ = 4, intelEraseReads_ = 16;
};

// What an Intel status register says went wrong ("the block is locked (SR.1)"); empty
// when it shows no error.
std::string IntelStatusError(uint16_t status);
