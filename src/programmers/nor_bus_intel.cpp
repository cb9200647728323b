// The Intel command sets on the NOR bus: read identifier, block erase, word and buffered
// programming, each with its status register read in the transfer that sends it.

#include <algorithm>

#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/text_utils.h"
#include "programmers/nor_bus.h"
#include "programmers/pin_seam.h"

namespace {

// Status register bits as the code tests them: SR.7 ready, SR.5 erase error, SR.4 program error,
// SR.3 VPP low and SR.1 locked block.
constexpr uint16_t kReady = 0x80, kEraseError = 0x20, kProgramError = 0x10, kVppLow = 0x08,
                   kBlockLocked = 0x02;
// If any of these bits is set once SR.7 reports ready, IntelOperation clears the status and fails
// the operation.
constexpr uint16_t kErrors = kEraseError | kProgramError | kVppLow | kBlockLocked;

std::string Hex8(uint32_t value) {
  return text::IntToHex(value, 8);
}

}  // namespace

// Returns the text for the first cause that matches, or an empty string when no error bit is set.
// Example: 0x30 (SR.4 and SR.5) gives the command sequence error, while 0x38 gives "VPP low"
// because SR.3 is tested first.
std::string IntelStatusError(uint16_t status) {
  // The most specific cause first: VPP and a locked block come with SR.4 or SR.5.
  if ((status & kVppLow) != 0) return "VPP low (SR.3)";
  if ((status & kBlockLocked) != 0) return "the block is locked (SR.1)";
  if ((status & (kEraseError | kProgramError)) == (kEraseError | kProgramError))
    return "command sequence error (SR.4, SR.5)";
  if ((status & kProgramError) != 0) return "program error (SR.4)";
  if ((status & kEraseError) != 0) return "erase error (SR.5)";
  return {};
}

// Sends erase and program through the Intel paths. buffered picks IntelProgramPage's write-buffer
// path over word-at-a-time programming. unlockBlocks puts lock setup and confirm cycles ahead of
// each block erase.
void TNORBus::UseIntelCommands(bool buffered, bool unlockBlocks) {
  intel_ = true;
  intelBuffered_ = buffered;
  intelUnlock_ = unlockBlocks;
}

// Word 0 goes into the upper 16 bits and word 1 into the lower, each masked by DataMask. The flash
// is put back in read array mode before adapterOk_ is checked, so a failed read still leaves it in
// read mode.
std::optional<uint32_t> TNORBus::IntelReadIdentifier() {
  const TNorCycle readId{0x000, kIntelReadId};
  const uint32_t addresses[] = {BusAddress(0x00), BusAddress(0x01)};
  uint16_t words[2] = {};
  NORWriteCycles({&readId, 1});
  NORReadCycles(addresses, words);
  ResetToReadArray();
  if (!adapterOk_) return std::nullopt;
  return static_cast<uint32_t>(words[0] & DataMask()) << 16 | (words[1] & DataMask());
}

std::optional<uint16_t> TNORBus::IntelOperation(std::span<const TNorCycle> cycles,
                                                uint32_t wordAddress, double maxSeconds,
                                                const std::string& operation, int& statusReads) {
  const std::string where = operation + " at word address 0x" + Hex8(wordAddress);
  // Both the wait object and the deadline take maxSeconds, and both last for the whole operation.
  const TFlashWait wait(pins_, maxSeconds);
  TNorDeadline deadline = StartDeadline(maxSeconds);
  // The command cycles are only queued here; the first Execute sends them together with the first
  // status reads in one transfer.
  pins_.SetShiftMode({true, true});
  for (size_t i = 0; i < cycles.size(); ++i)
    QueueWriteCycle(cycles[i], i == 0, i + 1 == cycles.size());
  // holds is the number of status reads in this pass. It starts from the count the caller keeps
  // for this kind of operation (intelEraseReads_ or intelProgramReads_).
  int holds = statusReads;
  bool first = true;
  std::optional<uint16_t> status;
  while (!status) {
    // The deadline is not checked on the first pass, so at least one transfer is always sent. On
    // expiry the part is reset before the failure is logged.
    if (!first && deadline.Expired()) {
      ResetAfterTimeout();
      Fail(where + ": still busy after " + std::to_string(deadline.LimitMs()) + " ms; reset sent");
      return std::nullopt;
    }
    QueueStatusReads(BusAddress(wordAddress), holds);
    deadline.AddScans(StatusReadScans(holds));
    const bool sent = Execute();
    // Every pass after the first is sent in the default shift mode.
    pins_.SetShiftMode({});
    if (!sent) {
      Fail(where + ": the status could not be read");
      return std::nullopt;
    }
    // The captured words 0..holds are checked, and the first one with SR.7 set is taken as the
    // status.
    for (int c = 0; c <= holds && !status; ++c) {
      const uint16_t word = CapturedWord(static_cast<size_t>(c));
      if ((word & kReady) == 0) continue;
      status = word;
      // Next time as many status reads as this one needed, and one more.
      if (first) statusReads = c + 1;
    }
    // When the first pass sees no ready status, the next call starts at twice as many reads.
    // Example: 4 reads that miss give 8 next time; within this call the reads go 8, 16 and so on,
    // capped at kMaxStatusReads.
    if (!status && first) statusReads = std::min(holds * 2, kMaxStatusReads);
    holds = std::min(holds * 2, kMaxStatusReads);
    first = false;
  }
  if ((*status & kErrors) == 0) return status;
  // Clearing the status register and returning to read array come before the failure is reported.
  const TNorCycle clear[] = {{0x000, kIntelClearStatus}, {0x000, kIntelReadArray}};
  NORWriteCycles(clear);
  Fail(where + ": " + IntelStatusError(*status) + ", status 0x" +
       text::IntToHex(*status & 0xFF, 2));
  return std::nullopt;
}

// Each erase is the optional unlock pair followed by erase setup and confirm, all at the block's
// bus address.
bool TNORBus::IntelBlockErase(uint32_t wordAddress) {
  const uint32_t at = BusAddress(wordAddress);
  std::vector<TNorCycle> cycles;
  if (intelUnlock_) cycles = {{at, kIntelLockSetup}, {at, kIntelConfirm}};
  cycles.push_back({at, kIntelBlockErase});
  cycles.push_back({at, kIntelConfirm});
  const bool ok =
      IntelOperation(cycles, wordAddress, sectorEraseMax_, "Block erase", intelEraseReads_)
          .has_value();
  // Read array is restored whether the erase passed or failed; the protocol line follows.
  ResetToReadArray();
  const std::string line = "Block Erase 0x" + Hex8(wordAddress) + " [Word-Address]";
  AddToProtocol(line + (ok ? "  OK" : " FAILED"), ok ? clGreen : clRed);
  return ok;
}

// The buffered path runs two operations. The first sends E8h and polls until the buffer is free.
// The second sends the count, each word at its own address, and the confirm, then polls until the
// program finishes.
bool TNORBus::IntelProgramPage(uint32_t wordAddress, std::span<const uint16_t, kPageWords> words) {
  if (intelBuffered_) {
    // E8h answers with the status: SR.7 set once the write buffer is free.
    const uint32_t at = BusAddress(wordAddress);
    const TNorCycle setup{at, kIntelBufferProgram};
    if (!IntelOperation({&setup, 1}, wordAddress, bufferProgramMax_, "Buffered program",
                        intelProgramReads_)) {
      return false;
    }
    // The count cycle carries the number of words minus one.
    std::vector<TNorCycle> cycles = {{at, static_cast<uint16_t>(kPageWords - 1)}};
    for (uint32_t k = 0; k < kPageWords; ++k) cycles.push_back({at + k, words[k]});
    cycles.push_back({at, kIntelConfirm});
    return IntelOperation(cycles, wordAddress, bufferProgramMax_, "Buffered program",
                          intelProgramReads_)
        .has_value();
  }
  for (uint32_t k = 0; k < kPageWords; ++k) {
    // On the word path, words that are all ones are never written.
    if (words[k] == 0xFFFF) continue;  // erased already
    const uint32_t at = BusAddress(wordAddress + k);
    const TNorCycle cycles[] = {{at, kIntelWordProgram}, {at, words[k]}};
    if (!IntelOperation(cycles, wordAddress + k, wordProgramMax_, "Word program",
                        intelProgramReads_)) {
      return false;
    }
  }
  return true;
}

// Pages are programmed one at a time. Done is the index of the first failing page, with Failed
// set, or pages.size() when every page passed. Read array is restored on both outcomes.
TNORBus::TPipelined TNORBus::IntelProgramPages(std::span<const TNorPage> pages) {
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!IntelProgramPage(pages[i].WordAddress, pages[i].Words)) {
      ResetToReadArray();
      return {i, true};
    }
  }
  ResetToReadArray();
  return {pages.size(), false};
}
