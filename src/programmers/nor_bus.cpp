/*
 * Drives a parallel NOR flash through boundary-scan pins. Each bus cycle is built by setting
 * address, data, CE#, OE# and WE# bits in the pin image and queuing scans. Execute sends the
 * queue, and captured data lines are read back per capture index. On top of that sit the command
 * sequences: reset, autoselect, sector erase, write-buffer program and the CFI query. Erases are
 * polled by toggle bit and programs by DQ7 data polling, both bounded by a TNorDeadline that
 * counts wall-clock time and queued scans. adapterOk_ latches the first adapter failure, which is
 * logged once and makes later calls return false, and statusReads_ carries the number of status
 * reads learnt on one page into the next.
 */
#include "programmers/nor_bus.h"

#include <algorithm>
#include <cmath>

#include "log/uProtocolWindow.h"
#include "platform/flash_catalogue.h"
#include "platform/host.h"
#include "platform/text_utils.h"
#include "programmers/pin_seam.h"

namespace {

constexpr uint16_t kDQ7 = 0x80, kDQ6 = 0x40, kDQ5 = 0x20, kDQ1 = 0x02;

// Status reads of each further poll, once a page's own did not see the end.
constexpr int kPollStatusReads = 2;

std::string Hex8(uint32_t value) {
  return text::IntToHex(value, 8);
}

// While an embedded operation runs, DQ6 changes on every read, so two back-to-back reads that
// differ in DQ6 mean the flash is still busy.
bool Toggles(const uint16_t (&pair)[2]) {
  return ((pair[0] ^ pair[1]) & kDQ6) != 0;
}

}  // namespace

// One scan lasts (registerBits + 5) TCK clocks: 1000 bits at 1 MHz give 1.005 ms. A TCK of zero or
// less is replaced by kFastestTckHz.
TNorDeadline::TNorDeadline(THost& host, uint32_t limitMs, int32_t registerBits, double tckHz)
    : host_(host),
      limitMs_(limitMs),
      start_(host.TickCount()),
      scanMs_((registerBits + 5.0) / (tckHz > 0 ? tckHz : kFastestTckHz) * 1000.0) {}

bool TNorDeadline::ClockPassed() const {
  return host_.TickCount() - start_ > limitMs_;
}

// Scans still needed to fill the limit at the per-scan time: a 100 ms limit, 1 ms scans and 30
// counted scans give 100 + 1 - 30 = 71. The early return keeps the unsigned result from wrapping
// once the counted scans pass the limit.
uint64_t TNorDeadline::ScansShort() const {
  if (static_cast<double>(scans_) * scanMs_ > static_cast<double>(limitMs_)) return 0;
  return static_cast<uint64_t>(static_cast<double>(limitMs_) / scanMs_) + 1 - scans_;
}

// Adds a quarter to the datasheet maximum, rounds up and adds 10 ms: 0.5 s gives 625 + 10 = 635
// ms.
uint32_t TNORBus::LimitMs(double maxSeconds) {
  return static_cast<uint32_t>(std::ceil(maxSeconds * 1000.0 * 1.25)) + 10u;
}

TNorDeadline TNORBus::StartDeadline(double maxSeconds) const {
  return {host_, LimitMs(maxSeconds), pins_.RegisterBits(), tckHz_};
}

// Done needs every masked bit to equal the expected data. DQ1 (abort) and DQ5 (time limit) are
// read only while DQ7 still differs, and DQ1 is checked first.
TNorPoll ClassifyDataPoll(uint16_t read, uint16_t expected, uint16_t mask) {
  if (((read ^ expected) & mask) == 0) return TNorPoll::Done;
  // DQ7 already shows the data: the operation has ended and the other bits follow.
  if (((read ^ expected) & kDQ7) == 0) return TNorPoll::Busy;
  if ((read & kDQ1) != 0) return TNorPoll::Aborted;
  if ((read & kDQ5) != 0) return TNorPoll::TimeLimit;
  return TNorPoll::Busy;
}

TNORBus::TNORBus(TPinSeam& pins, THost& host, const TNORFlashType& flash,
                 std::optional<uint32_t> tckHz)
    : pins_(pins),
      host_(host),
      flash_(flash),
      tckHz_(tckHz.value_or(TNorDeadline::kFastestTckHz)),
      sectorEraseMax_(TNorFlashTimes::SectorEraseMax),
      bufferProgramMax_(TNorFlashTimes::BufferProgramMax) {
  // For each data line, records which image bit value means "driver on", so SetDataDrivers can
  // switch drivers without knowing the cell's polarity.
  for (int k = 0; k < flash_.DataWidth; ++k) {
    const int32_t control = flash_.Data_Index_Array_DDR[static_cast<size_t>(k)];
    if (control < 0) {
      // A line without a control cell records true.
      dataEnable_.push_back(true);
      continue;
    }
    // The cell's enable value, learnt from the cell setter; the driver ends up off.
    pins_.SetControlCell(control, true);
    dataEnable_.push_back(pins_.ImageBit(control));
    pins_.SetControlCell(control, false);
  }
}

// ---- Pins and scans ----------------------------------------------------------------

void TNORBus::SetLine(int32_t outputIndex, bool level) {
  pins_.SetImageBit(outputIndex, level);
}

// Address bit i goes to the output cell of address line i, least significant first; bits at or
// above AddressLines are not driven.
void TNORBus::DriveAddress(uint32_t address) {
  for (int i = 0; i < flash_.AddressLines; ++i) {
    SetLine(flash_.Adr_Index_Array_OUT[static_cast<size_t>(i)], ((address >> i) & 1u) != 0);
  }
}

void TNORBus::DriveData(uint16_t data) {
  for (int k = 0; k < flash_.DataWidth; ++k) {
    SetLine(flash_.Data_Index_Array_OUT[static_cast<size_t>(k)], ((data >> k) & 1u) != 0);
  }
}

// true writes each line's learnt enable value and false writes its inverse.
void TNORBus::SetDataDrivers(bool enable) {
  for (int k = 0; k < flash_.DataWidth; ++k) {
    const bool on = dataEnable_[static_cast<size_t>(k)];
    pins_.SetImageBit(flash_.Data_Index_Array_DDR[static_cast<size_t>(k)], enable ? on : !on);
  }
}

void TNORBus::Fail(const std::string& text) {
  AddToProtocol(text, clRed);
}

// Only the first failed scan is logged; adapterOk_ stays false afterwards, and every operation
// then reports failure.
void TNORBus::Shift() {
  const TScanResult result = pins_.Shift();
  if (!result.Ok() && adapterOk_) {
    adapterOk_ = false;
    Fail("NOR bus: a scan failed on the adapter (status " + std::to_string(result.Status) + ")");
  }
}

// capture selects a chained scan that reads back all cells; otherwise the scan is queued without a
// capture.
void TNORBus::ShiftChained(bool capture) {
  const FTC_STATUS status = capture ? pins_.ShiftChainedReadingAll() : pins_.ShiftChained(-1);
  if (status != FTC_SUCCESS && adapterOk_) {
    adapterOk_ = false;
    Fail("NOR bus: a scan failed on the adapter (status " + std::to_string(status) + ")");
  }
}

// Returns the latch rather than this call's status, so an earlier failure keeps later operations
// failing.
bool TNORBus::Execute() {
  const FTC_STATUS status = pins_.Execute();
  if (status != FTC_SUCCESS && adapterOk_) {
    adapterOk_ = false;
    Fail("NOR bus: the adapter failed to send the queued scans (status " + std::to_string(status) +
         ")");
  }
  return adapterOk_;
}

// Registers an expected value only for data bits set in mask; bit k of the word belongs to data
// line k.
void TNORBus::ExpectWord(size_t capture, uint16_t expected, uint16_t mask) {
  for (int k = 0; k < flash_.DataWidth; ++k) {
    if (((mask >> k) & 1) == 0) continue;
    pins_.ExpectCapturedBit(capture, flash_.Data_Index_Array_IN[static_cast<size_t>(k)],
                            ((expected >> k) & 1) != 0);
  }
}

// Bit k comes from data line k's input cell, and bits at or above DataWidth stay zero.
uint16_t TNORBus::CapturedWord(size_t capture) const {
  uint16_t word = 0;
  for (int k = 0; k < flash_.DataWidth; ++k) {
    if (pins_.CapturedBit(capture, flash_.Data_Index_Array_IN[static_cast<size_t>(k)])) {
      word = static_cast<uint16_t>(word | (1u << k));
    }
  }
  return word;
}

// Two scans per cycle: address, data and WE# low, then WE# high, so the write happens on the WE#
// pulse between them. CE# and the data drivers are switched only on the first and last cycle, so a
// command sequence keeps CE# low throughout.
void TNORBus::QueueWriteCycle(const TNorCycle& cycle, bool first, bool last, bool chained) {
  if (first) {
    SetDataDrivers(true);
    SetLine(flash_.CE_Q_Index_OUT, false);
  }
  DriveAddress(cycle.Address);
  DriveData(cycle.Data);
  SetLine(flash_.WE_Q_Index_OUT, false);
  chained ? ShiftChained(false) : Shift();
  SetLine(flash_.WE_Q_Index_OUT, true);
  if (last) {
    SetLine(flash_.CE_Q_Index_OUT, true);
    SetDataDrivers(false);
  }
  chained ? ShiftChained(false) : Shift();
}

// Four scans: address, CE# low, OE# low, then the release. The release scan's capture holds the
// word, and callers read it as capture 0, or as captures 0 and 1 for two queued reads.
void TNORBus::QueueReadCycle(uint32_t address) {
  pins_.SetShiftMode({true, true});
  DriveAddress(address);
  Shift();
  SetLine(flash_.CE_Q_Index_OUT, false);
  Shift();
  SetLine(flash_.OE_Q_Index_OUT, false);
  Shift();
  // This scan's capture samples the data lines while CE# and OE# are still low.
  pins_.SetShiftMode({false, true});
  SetLine(flash_.OE_Q_Index_OUT, true);
  SetLine(flash_.CE_Q_Index_OUT, true);
  Shift();
}

// Queues holds + 1 capturing scans, the holds and the release, which is why callers read captures
// 0 to holds.
void TNORBus::QueueStatusReads(uint32_t address, int holds) {
  pins_.SetShiftMode({true, true});
  DriveAddress(address);
  SetLine(flash_.CE_Q_Index_OUT, false);
  SetLine(flash_.OE_Q_Index_OUT, false);
  Shift();
  pins_.SetShiftMode({false, true});
  for (int h = 0; h < holds; ++h) Shift();
  SetLine(flash_.OE_Q_Index_OUT, true);
  SetLine(flash_.CE_Q_Index_OUT, true);
  Shift();
}

void TNORBus::QueueIdleScans(TNorDeadline& deadline) {
  // A flash that stays busy: without these the scans would reach the limit at a few
  // per round trip, long after the limit itself.
  if (!deadline.ClockPassed()) return;
  // The count is capped by kMaxIdleScans and added to the deadline, so ScansShort shrinks with
  // each round.
  const uint64_t scans = std::min(deadline.ScansShort(), kMaxIdleScans);
  pins_.SetShiftMode({true, true});
  for (uint64_t i = 0; i < scans; ++i) Shift();
  deadline.AddScans(scans);
}

// ---- Cycles ------------------------------------------------------------------------

bool TNORBus::NORWriteCycles(std::span<const TNorCycle> cycles) {
  // An empty list sends nothing and reports success whatever the adapter state.
  if (cycles.empty()) return true;
  // Each cycle is sent with its own Execute, one round trip per cycle.
  for (size_t i = 0; i < cycles.size(); ++i) {
    pins_.SetShiftMode({true, true});
    QueueWriteCycle(cycles[i], i == 0, i + 1 == cycles.size());
    Execute();
  }
  pins_.SetShiftMode({});
  return adapterOk_;
}

bool TNORBus::NORReadCycles(std::span<const uint32_t> addresses, std::span<uint16_t> words,
                            std::span<const uint16_t> expected, uint16_t mask) {
  // Stops at the shorter of addresses and words. A failed Execute stores 0, and expectations cover
  // only the indices that expected has.
  for (size_t i = 0; i < addresses.size() && i < words.size(); ++i) {
    QueueReadCycle(addresses[i]);
    words[i] = Execute() ? CapturedWord(0) : 0;
    if (i < expected.size()) ExpectWord(0, expected[i], mask);
  }
  pins_.SetShiftMode({});
  return adapterOk_;
}

// Reads in batches with CE# and OE# held low. A scan captures the pins before its update drives
// the next address, so capture k holds the word at addresses[done + k].
bool TNORBus::ReadBus(std::span<const uint32_t> addresses, std::span<uint16_t> values,
                      std::span<const uint16_t> expected) {
  size_t done = 0;
  while (done < addresses.size() && adapterOk_) {
    pins_.SetShiftMode({true, true});
    DriveAddress(addresses[done]);
    SetLine(flash_.CE_Q_Index_OUT, false);
    SetLine(flash_.OE_Q_Index_OUT, false);
    Shift();
    pins_.SetShiftMode({false, true});
    size_t n = 1;
    size_t perScan = 0;
    while (done + n < addresses.size()) {
      DriveAddress(addresses[done + n]);
      Shift();
      ++n;
      // perScan is the capture size of one scan, taken from the first one queued in the batch.
      if (perScan == 0) perScan = pins_.QueuedReadBytes();
      // Room is kept for two more scans: the next address scan and the closing release scan.
      if (pins_.QueuedReadBytes() + 2 * perScan > kReadAreaSize) break;
    }
    SetLine(flash_.OE_Q_Index_OUT, true);
    SetLine(flash_.CE_Q_Index_OUT, true);
    Shift();
    // A failed send ends the loop, leaving this batch's values and all later ones unwritten.
    if (!Execute()) break;
    for (size_t k = 0; k < n; ++k) {
      values[done + k] = CapturedWord(k);
      if (done + k < expected.size()) ExpectWord(k, expected[done + k], DataMask());
    }
    done += n;
  }
  pins_.SetShiftMode({});
  return adapterOk_;
}

// In word mode each word is one bus address. On a byte-wide bus each word takes two consecutive
// byte addresses starting at BusAddress(wordAddress).
bool TNORBus::ReadWords(uint32_t wordAddress, std::span<uint16_t> words,
                        std::span<const uint16_t> expected) {
  if (flash_.WordMode) {
    std::vector<uint32_t> addresses(words.size());
    for (size_t i = 0; i < words.size(); ++i) addresses[i] = wordAddress + static_cast<uint32_t>(i);
    return ReadBus(addresses, words, expected);
  }
  std::vector<uint32_t> addresses(words.size() * 2);
  for (size_t i = 0; i < addresses.size(); ++i) {
    addresses[i] = BusAddress(wordAddress) + static_cast<uint32_t>(i);
  }
  // A byte-wide bus reads each word low byte first.
  std::vector<uint16_t> expectedBytes;
  for (const uint16_t word : expected) {
    expectedBytes.push_back(static_cast<uint16_t>(word & 0xFF));
    expectedBytes.push_back(static_cast<uint16_t>(word >> 8));
  }
  std::vector<uint16_t> bytes(addresses.size());
  const bool ok = ReadBus(addresses, bytes, expectedBytes);
  for (size_t i = 0; i < words.size(); ++i) {
    // Bytes 34h and then 12h give the word 1234h.
    words[i] = static_cast<uint16_t>((bytes[2 * i] & 0xFF) | ((bytes[2 * i + 1] & 0xFF) << 8));
  }
  return ok;
}

// ---- Flash operations --------------------------------------------------------------

bool TNORBus::ResetToReadArray() {
  // The address is 0 and the command depends on intel_.
  const TNorCycle reset{0x000, intel_ ? kIntelReadArray : kReset};
  return NORWriteCycles({&reset, 1});
}

// Unlock, unlock and the autoselect command, then reads compared on the low byte only (mask
// 00FFh). The reset to read array is queued even when an earlier step failed.
bool TNORBus::ReadAutoselect(std::span<const uint32_t> wordAddresses, std::span<uint16_t> words,
                             std::span<const uint16_t> expected) {
  const TNorCycle autoselect[] = {
      {UnlockA(), kUnlockData1}, {UnlockB(), kUnlockData2}, {UnlockA(), kAutoselect}};
  std::vector<uint32_t> addresses;
  for (const uint32_t word : wordAddresses) addresses.push_back(BusAddress(word));
  NORWriteCycles(autoselect);
  NORReadCycles(addresses, words, expected, 0x00FF);
  ResetToReadArray();
  return adapterOk_;
}

std::optional<uint32_t> TNORBus::NORReadDeviceID(std::optional<uint32_t> expected) {
  const uint32_t wordAddresses[] = {0x01, 0x0E, 0x0F};
  uint16_t words[3] = {};
  std::vector<uint16_t> expectedWords;
  // The expected value is split like the result: 0x007E2201 expects 7Eh, 22h and 01h from words
  // 01h, 0Eh and 0Fh.
  if (expected) {
    for (const int shift : {16, 8, 0})
      expectedWords.push_back(static_cast<uint16_t>(*expected >> shift & 0xFF));
  }
  if (!ReadAutoselect(wordAddresses, words, expectedWords)) return std::nullopt;
  return static_cast<uint32_t>((words[0] & 0xFF) << 16 | (words[1] & 0xFF) << 8 |
                               (words[2] & 0xFF));
}

std::optional<bool> TNORBus::SectorProtected(uint32_t wordAddress) {
  // The protection word sits at the sector's address + 2; bit 0 is set when protected.
  constexpr uint32_t kSectorWords = TNorFlashPart::kNorSectorSize / 2;
  // Rounding down to the sector start by masking works only when kSectorWords is a power of two.
  const uint32_t at[] = {(wordAddress & ~(kSectorWords - 1)) + 2};
  uint16_t word[1] = {};
  if (!ReadAutoselect(at, word)) return std::nullopt;
  return (word[0] & 1) != 0;
}

// Each round sends two read cycles in one Execute and compares them for a DQ6 toggle; the
// TFlashWait lives for the whole poll. When DQ5 is set, a second pair decides, and a flash that
// still toggles gets a plain reset and a false result without its own log line.
bool TNORBus::NORWaitToggle(uint32_t wordAddress, double maxSeconds, const std::string& operation) {
  const TFlashWait wait(pins_, maxSeconds);
  const uint32_t address = BusAddress(wordAddress);
  TNorDeadline deadline = StartDeadline(maxSeconds);
  auto readPair = [&](uint16_t(&pair)[2]) {
    QueueIdleScans(deadline);
    QueueReadCycle(address);
    QueueReadCycle(address);
    // The scans just queued are counted too, so the scan-based estimate follows the actual
    // traffic.
    deadline.AddScans(2 * kReadCycleScans);
    const bool ok = Execute();
    pins_.SetShiftMode({});
    pair[0] = CapturedWord(0);
    pair[1] = CapturedWord(1);
    return ok;
  };
  for (;;) {
    uint16_t pair[2];
    if (!readPair(pair)) return false;
    if (!Toggles(pair)) return true;
    if ((pair[1] & kDQ5) != 0) {
      // The flash's own time limit: the operation may still have ended meanwhile.
      if (!readPair(pair)) return false;
      if (!Toggles(pair)) return true;
      ResetToReadArray();
      return false;
    }
    if (deadline.Expired()) {
      ResetAfterTimeout();
      Fail(operation + " at word address 0x" + Hex8(wordAddress) + ": still busy after " +
           std::to_string(deadline.LimitMs()) + " ms; reset sent");
      return false;
    }
  }
}

bool TNORBus::NORSectorErase(uint32_t wordAddress) {
  // Six cycles: unlock, erase setup, unlock again, and the sector-erase command at the sector's
  // bus address.
  const TNorCycle erase[] = {{UnlockA(), kUnlockData1}, {UnlockB(), kUnlockData2},
                             {UnlockA(), kEraseSetup},  {UnlockA(), kUnlockData1},
                             {UnlockB(), kUnlockData2}, {BusAddress(wordAddress), kSectorErase}};
  bool ok = NORWriteCycles(erase);
  ok = ok && NORWaitToggle(wordAddress, sectorEraseMax_, "Sector erase");
  // The reset is sent whether the erase succeeded or not, and the log line carries the same fixed
  // part name for every flash.
  ResetToReadArray();
  const std::string line = "S29GL512N Sector Erase 0x" + Hex8(wordAddress);
  if (ok) {
    AddToProtocol(line + " [Word-Address]  OK", clGreen);
  } else {
    AddToProtocol(line + " [Word-Address] FAILED", clRed);
  }
  return ok;
}

std::vector<TNorCycle> TNORBus::WriteBufferCycles(
    uint32_t wordAddress, std::span<const uint16_t, kPageWords> words) const {
  // Load cycles follow the unlock pair, the write-to-buffer command and the count cycle (15 or 31,
  // loads minus one). The confirm cycle comes last, so the second-to-last cycle is always the
  // final load.
  const uint32_t start = BusAddress(wordAddress);
  std::vector<TNorCycle> cycles = {{UnlockA(), kUnlockData1},
                                   {UnlockB(), kUnlockData2},
                                   {start, kWriteToBuffer},
                                   {start, static_cast<uint16_t>(flash_.WordMode ? 15 : 31)}};
  for (uint32_t k = 0; k < kPageWords; ++k) {
    if (flash_.WordMode) {
      cycles.push_back({start + k, words[k]});
    } else {
      // A byte-wide bus loads the page byte by byte, low byte first.
      cycles.push_back({start + 2 * k, static_cast<uint16_t>(words[k] & 0xFF)});
      cycles.push_back({start + 2 * k + 1, static_cast<uint16_t>(words[k] >> 8)});
    }
  }
  cycles.push_back({start, kProgramBuffer});
  return cycles;
}

bool TNORBus::MySpansionWriteBuffer(uint32_t wordAddress,
                                    std::span<const uint16_t, kPageWords> words, bool wait,
                                    bool reset) {
  // Waiting and the reset are both optional; only a failure is logged.
  bool ok = NORWriteCycles(WriteBufferCycles(wordAddress, words));
  if (wait) {
    ok = ok && NORWaitToggle(wordAddress, bufferProgramMax_, "Write buffer program");
  }
  if (reset) ResetToReadArray();
  if (!ok) AddToProtocol("MySpansionWriteBuffer - FAILED", clRed);
  return ok;
}

bool TNORBus::ProgramPage(uint32_t wordAddress, std::span<const uint16_t, kPageWords> words) {
  const std::vector<TNorCycle> cycles = WriteBufferCycles(wordAddress, words);
  // cycles.size() - 2 skips the program-confirm cycle and lands on the last loaded word, whose
  // masked value DQ7 polling compares against.
  const TNorCycle& lastLoad = cycles[cycles.size() - 2];
  const uint16_t expected = static_cast<uint16_t>(lastLoad.Data & DataMask());
  const int holds = statusReads_;
  pins_.SetShiftMode({true, true});
  for (size_t i = 0; i < cycles.size(); ++i) {
    QueueWriteCycle(cycles[i], i == 0, i + 1 == cycles.size());
  }
  // The status reads from here on poll the flash while it programs.
  const TFlashWait wait(pins_, TNorFlashTimes::BufferProgramMax);
  QueueStatusReads(lastLoad.Address, holds);
  const bool sent = Execute();
  pins_.SetShiftMode({});
  if (!sent) {
    Fail("Write buffer program at word address 0x" + Hex8(wordAddress) + ": not sent");
    return false;
  }
  int firstDone = -1;
  TNorPoll last = TNorPoll::Busy;
  // Holds + 1 captures are read. The earliest one showing Done tells WaitForPage how many status
  // reads this page needed.
  for (int c = 0; c <= holds; ++c) {
    last = ClassifyDataPoll(CapturedWord(static_cast<size_t>(c)), expected, DataMask());
    if (last == TNorPoll::Done && firstDone < 0) firstDone = c;
  }
  return WaitForPage(wordAddress, expected, firstDone, last);
}

// The first call ever programs only pages[0] through ProgramPage, to learn statusReads_, and
// returns after that one page, so the caller must call again for the rest. The result pairs the
// number of pages taken as programmed with a failure flag.
TNORBus::TPipelined TNORBus::ProgramPagesPipelined(std::span<const TNorPage> pages) {
  if (pages.empty()) return {};
  if (!measured_) {
    measured_ = true;
    if (!ProgramPage(pages[0].WordAddress, pages[0].Words)) return {0, true};
    return {1, false};
  }
  std::vector<uint16_t> expected;
  for (const TNorPage& page : pages) {
    const std::vector<TNorCycle> cycles = WriteBufferCycles(page.WordAddress, page.Words);
    for (size_t i = 0; i < cycles.size(); ++i) {
      // All pages are chained into a single Execute, each followed by statusReads_ + 1 status
      // scans and one capturing release, so capture i belongs to page i.
      QueueWriteCycle(cycles[i], i == 0, i + 1 == cycles.size(), true);
    }
    // While the flash programs: its last word read, CE# and OE# low, then captured.
    const TNorCycle& lastLoad = cycles[cycles.size() - 2];
    expected.push_back(static_cast<uint16_t>(lastLoad.Data & DataMask()));
    // The status reads stand for the flash's program time: a recording waits its
    // maximum there, so that a replay at any TCK meets a ready flash with the next page.
    const TFlashWait wait(pins_, TNorFlashTimes::BufferProgramMax);
    DriveAddress(lastLoad.Address);
    SetLine(flash_.CE_Q_Index_OUT, false);
    SetLine(flash_.OE_Q_Index_OUT, false);
    for (int h = 0; h <= statusReads_; ++h) ShiftChained(false);
    SetLine(flash_.OE_Q_Index_OUT, true);
    SetLine(flash_.CE_Q_Index_OUT, true);
    ShiftChained(true);
  }
  if (!Execute()) {
    Fail("Write buffer program at word address 0x" + Hex8(pages[0].WordAddress) + ": not sent");
    return {0, true};
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    // A page that is not yet done is waited for. If it then succeeds, the later pages were loaded
    // into a busy flash, so they are cleared and the caller resumes at i + 1.
    const TNorPoll poll = ClassifyDataPoll(CapturedWord(i), expected[i], DataMask());
    if (poll == TNorPoll::Done) continue;
    if (!WaitForPage(pages[i].WordAddress, expected[i], -1, poll)) return {i, true};
    // The pages after it met a busy flash: whatever it made of them is cleared.
    WriteBufferAbortReset();
    return {i + 1, false};
  }
  return {pages.size(), false};
}

// Done at capture 2 sets statusReads_ to 3 for the next page. A page that needed more doubles it,
// up to kMaxStatusReads, and is polled here until it ends.
bool TNORBus::WaitForPage(uint32_t wordAddress, uint16_t expected, int firstDone, TNorPoll last) {
  if (firstDone >= 0) {
    // Next time, just as many status reads as this page needed, and one more.
    statusReads_ = firstDone + 1;
    return true;
  }
  statusReads_ = std::min(statusReads_ * 2, kMaxStatusReads);
  // Start plus 15 or 31 is the last loaded address, the same one the status reads in ProgramPage
  // use.
  const uint32_t address = BusAddress(wordAddress) + (flash_.WordMode ? 15 : 31);
  const std::string where = "Write buffer program at word address 0x" + Hex8(wordAddress);
  TNorDeadline deadline = StartDeadline(bufferProgramMax_);
  bool timeLimitSeen = false;
  for (;;) {
    if (last == TNorPoll::Aborted) {
      WriteBufferAbortReset();
      Fail(where + ": the flash aborted the write buffer (DQ1); reset sent");
      return false;
    }
    // DQ5 is given one grace round and fails only when it is seen in a second classification.
    if (last == TNorPoll::TimeLimit) {
      if (timeLimitSeen) {
        ResetToReadArray();
        Fail(where + ": the flash reports its time limit (DQ5); reset sent");
        return false;
      }
      timeLimitSeen = true;
    }
    if (deadline.Expired()) {
      ResetAfterTimeout();
      Fail(where + ": still busy after " + std::to_string(deadline.LimitMs()) + " ms; reset sent");
      return false;
    }
    QueueIdleScans(deadline);
    QueueStatusReads(address, kPollStatusReads);
    deadline.AddScans(StatusReadScans(kPollStatusReads));
    const bool sent = Execute();
    pins_.SetShiftMode({});
    if (!sent) {
      Fail(where + ": the status could not be read");
      return false;
    }
    // Each round yields kPollStatusReads + 1 captures, and the first one that shows Done ends the
    // wait.
    for (int c = 0; c <= kPollStatusReads; ++c) {
      last = ClassifyDataPoll(CapturedWord(static_cast<size_t>(c)), expected, DataMask());
      if (last == TNorPoll::Done) return true;
    }
  }
}

void TNORBus::ResetAfterTimeout() {
  ResetToReadArray();
  // A running operation ignores the reset command; RESET# ends it.
  if (flash_.RST_Q_Index_OUT < 0) return;
  pins_.SetShiftMode({true, true});
  SetLine(flash_.RST_Q_Index_OUT, false);
  Shift();
  SetLine(flash_.RST_Q_Index_OUT, true);
  Shift();
  Execute();
  pins_.SetShiftMode({});
}

// Unlock, unlock and the reset command: the sequence that clears a write-buffer abort, also used
// to drop pages loaded while the flash was busy.
bool TNORBus::WriteBufferAbortReset() {
  const TNorCycle reset[] = {
      {UnlockA(), kUnlockData1}, {UnlockB(), kUnlockData2}, {UnlockA(), kReset}};
  return NORWriteCycles(reset);
}

std::optional<TNorCfi> TNORBus::ReadCFI() {
  // On a byte-wide bus the query offsets are byte addresses, twice the word offset.
  const uint32_t scale = flash_.WordMode ? 1 : 2;
  const TNorCycle query{0x55 * scale, kCfiQuery};
  if (!NORWriteCycles({&query, 1})) return std::nullopt;
  auto read = [&](std::vector<uint32_t> offsets) {
    for (uint32_t& offset : offsets) offset *= scale;
    std::vector<uint16_t> values(offsets.size());
    ReadBus(offsets, values, {});
    for (uint16_t& value : values) value &= 0xFF;
    return values;
  };
  // Standard CFI offsets: 10h to 12h hold "QRY", 27h the log2 of the size, 2Ah and 2Bh the log2 of
  // the write buffer, and 2Ch the region count.
  const std::vector<uint16_t> head = read({0x10, 0x11, 0x12, 0x27, 0x2A, 0x2B, 0x2C});
  std::optional<TNorCfi> cfi;
  if (adapterOk_ && head[0] == 'Q' && head[1] == 'R' && head[2] == 'Y') {
    cfi.emplace();
    // A log2 value of 32 or more would overflow the shift and gives 0 instead.
    cfi->SizeBytes = head[3] < 32 ? 1u << head[3] : 0;
    const uint32_t bufferLog2 = head[4] | head[5] << 8;
    cfi->WriteBufferBytes = bufferLog2 < 32 ? 1u << bufferLog2 : 0;
    const uint32_t regions = std::min<uint32_t>(head[6], 4);
    for (uint32_t r = 0; r < regions; ++r) {
      const uint32_t at = 0x2D + 4 * r;
      const std::vector<uint16_t> region = read({at, at + 1, at + 2, at + 3});
      // Sectors are the stored count plus one and the size is the stored value times 256: bytes
      // 7Fh, 00h, 00h and 01h give 128 sectors of 64 KiB.
      cfi->Regions.push_back({(region[0] | region[1] << 8) + 1u,
                              static_cast<uint32_t>(region[2] | region[3] << 8) * 256u});
    }
  }
  ResetToReadArray();
  // An adapter failure anywhere gives nothing, even after a good signature; the reset has been
  // sent either way.
  if (!adapterOk_) return std::nullopt;
  return cfi;
}

// Enters and leaves query mode on each call. When the query command fails, the words stay zero and
// come back as zero bytes, and the result reports the adapter state.
bool TNORBus::ReadCfiBytes(uint32_t offset, uint32_t count, std::vector<uint8_t>& bytes) {
  const uint32_t scale = flash_.WordMode ? 1 : 2;
  const TNorCycle query{0x55 * scale, kCfiQuery};
  std::vector<uint32_t> addresses(count);
  for (uint32_t i = 0; i < count; ++i) addresses[i] = (offset + i) * scale;
  std::vector<uint16_t> words(count);
  if (NORWriteCycles({&query, 1})) ReadBus(addresses, words, {});
  // The query is left with F0h (AMD) and FFh (Intel): the command set is not known yet,
  // and each family takes the other's as no command.
  const TNorCycle leave[] = {{0x000, kReset}, {0x000, kIntelReadArray}};
  NORWriteCycles(leave);
  bytes.resize(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(words[i]);
  return adapterOk_;
}
