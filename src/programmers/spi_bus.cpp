/*
 * Makes SPI transfers out of boundary-register scans through `TPinSeam`. Each scan sets the SCK,
 * CS and MOSI cells in the pin image and shifts it. `WriteRead` picks one of three strategies by
 * `mode_`: batched write-read with MISO collected from every third capture, one scan waited on at
 * a time, or chained two-scans-per-bit queues. `WriteOnly` and `Idle` queue write-only scans and
 * send them in bounded batches. Every scan adds to `cycles_`. `expect_` is set only for the length
 * of a `WriteRead` and feeds `Expect`. Each strategy that changes the shift mode sets it back to
 * `{}` when it ends.
 */
#include "programmers/spi_bus.h"

#include <algorithm>
#include <vector>

#include "programmers/pin_seam.h"

TSpiBus::TSpiBus(TPinSeam& pins, const TSpiLines& lines, TSpiScanMode mode)
    : pins_(pins), lines_(lines), mode_(mode) {}

uint64_t TSpiBus::ScanCycles() const {
  // A negative register length counts as zero. For a 100-bit register a scan is 105 cycles, or 104
  // when chained.
  return static_cast<uint64_t>(std::max(pins_.RegisterBits(), 0)) +
         (mode_ == TSpiScanMode::TwoScansPerBit ? kChainedScanTapCycles : kScanTapCycles);
}

bool TSpiBus::Fail(const std::string& what, FTC_STATUS status) {
  // Keeps the message for `Failure()` and returns false, so callers can write `ok || Fail(...)`.
  failure_ = "the adapter refused " + what + " (status " + std::to_string(status) + ")";
  return false;
}

bool TSpiBus::Scan() {
  const TScanResult result = pins_.Shift();
  // Cycles are counted even for a scan the adapter refused.
  cycles_ += ScanCycles();
  return result.Ok() || Fail("a scan", result.Status);
}

bool TSpiBus::Send() {
  const FTC_STATUS status = pins_.Execute();
  return status == FTC_SUCCESS || Fail("a queued batch", status);
}

bool TSpiBus::ShiftBit(bool mosi, bool lastBit, bool* received, size_t bit) {
  // CS is driven low on every scan, so the first scan of a transfer is the one that lowers it.
  pins_.SetImageBit(lines_.Cs, false);
  pins_.SetImageBit(lines_.Sck, false);
  pins_.SetImageBit(lines_.Mosi, mosi);
  if (!Scan()) return false;
  // The capture shows MISO as the flash set it on the previous falling edge.
  if (received != nullptr) {
    *received = pins_.CapturedBit(lines_.Miso);
    // No capture index: the expectation applies to the scan just made.
    Expect(bit, std::nullopt);
  }
  pins_.SetImageBit(lines_.Sck, true);
  if (!Scan()) return false;
  pins_.SetImageBit(lines_.Sck, false);
  // Only the final bit's closing SCK-low scan also raises CS.
  if (lastBit) pins_.SetImageBit(lines_.Cs, true);
  return Scan();
}

bool TSpiBus::WriteRead(uint8_t* buffer, size_t count, const TSpiExpectation& expect) {
  failure_.clear();
  // An empty transfer queues nothing and leaves `expect_` untouched.
  if (count == 0) return true;
  // Held only while this transfer runs and cleared below, so no later transfer checks against
  // stale pointers.
  expect_ = expect;
  bool ok = false;
  switch (mode_) {
    case TSpiScanMode::Batched:
      ok = WriteReadBatched(buffer, count);
      break;
    case TSpiScanMode::OneScanAtATime:
      ok = WriteReadOneByOne(buffer, count);
      break;
    case TSpiScanMode::TwoScansPerBit:
      // The same buffer is source and destination; `TransferChained` copies the outgoing bytes
      // before zeroing it.
      ok = TransferChained(buffer, buffer, count);
      break;
  }
  expect_ = {};
  return ok;
}

void TSpiBus::Expect(size_t bit, std::optional<size_t> capture) {
  // Bits run most significant first: bit 10 is byte 1 shifted left by 2, which tests mask 0x20. A
  // null `Mask` checks nothing.
  if (expect_.Mask == nullptr || ((expect_.Mask[bit / 8] << (bit % 8)) & 0x80) == 0) return;
  const bool value = ((expect_.Expected[bit / 8] << (bit % 8)) & 0x80) != 0;
  if (capture) {
    pins_.ExpectCapturedBit(*capture, lines_.Miso, value);
  } else {
    pins_.ExpectCapturedBit(lines_.Miso, value);
  }
}

// A `readCell` of -1 queues a scan that reads no cell. `chainedQueued_` counts scans since the
// last send.
bool TSpiBus::ChainedScan(int32_t readCell) {
  const FTC_STATUS status = pins_.ShiftChained(readCell);
  cycles_ += ScanCycles();
  ++chainedQueued_;
  return status == FTC_SUCCESS || Fail("a scan", status);
}

// Capture `j` belongs to the j-th reading scan since the last send, which is transfer bit
// `chainedFirstBit_ + j`. Its bit is ORed into the zeroed buffer.
bool TSpiBus::SendChained(uint8_t* buffer) {
  const bool ok = Send();
  if (ok && buffer != nullptr) {
    for (size_t j = 0; j < chainedReads_; ++j) {
      const size_t bit = chainedFirstBit_ + j;
      if (pins_.CapturedBit(j, lines_.Miso)) {
        buffer[bit / 8] = static_cast<uint8_t>(buffer[bit / 8] | (0x80u >> (bit % 8)));
      }
      Expect(bit, j);
    }
  }
  // The counters advance and reset even when the send failed.
  chainedFirstBit_ += chainedReads_;
  chainedReads_ = 0;
  chainedQueued_ = 0;
  return ok;
}

bool TSpiBus::TransferChained(const uint8_t* out, uint8_t* buffer, size_t count) {
  // Copied first because `buffer` is zeroed next and may be the same memory.
  const std::vector<uint8_t> sent(out, out + count);  // `buffer` may be `out`
  if (buffer != nullptr) std::fill(buffer, buffer + count, uint8_t{0});
  // Without a buffer, no scan reads MISO and no reads are counted.
  const int32_t miso = buffer != nullptr ? lines_.Miso : -1;
  chainedQueued_ = chainedFirstBit_ = chainedReads_ = 0;
  bool ok = true;
  for (size_t bit = 0; bit < count * 8 && ok; ++bit) {
    // The data with SCK low (for every bit but the first also the falling edge that
    // ends the bit before), then SCK high, MISO captured just before it rises.
    pins_.SetImageBit(lines_.Cs, false);
    pins_.SetImageBit(lines_.Sck, false);
    // Most significant bit first: bit 9 is `sent[1] >> 6`.
    pins_.SetImageBit(lines_.Mosi, ((sent[bit / 8] >> (7 - bit % 8)) & 1) != 0);
    ok = ChainedScan(-1);
    pins_.SetImageBit(lines_.Sck, true);
    ok = ok && ChainedScan(miso);
    if (miso >= 0) ++chainedReads_;
    const bool full =
        miso >= 0 ? chainedReads_ + 1 > kReadAreaSize : chainedQueued_ >= kChainedScansPerBatch;
    if (ok && full) ok = SendChained(buffer);
  }
  // The last falling edge and CS high.
  pins_.SetImageBit(lines_.Sck, false);
  pins_.SetImageBit(lines_.Cs, true);
  // The closing scan goes into the last batch, which sends whatever is still queued.
  return ok && ChainedScan(-1) && SendChained(buffer);
}

bool TSpiBus::WriteReadOneByOne(uint8_t* buffer, size_t count) {
  // Each capture is read right after its own scan.
  pins_.SetShiftMode({});
  for (size_t i = 0; i < count; ++i) {
    for (int k = 7; k >= 0; --k) {
      bool received = false;
      const bool mosi = ((buffer[i] >> k) & 1) != 0;
      // Transfer bit index: byte 1, bit 7 gives 8 · 1 + 0 = 8. The last bit is bit 0 of the final
      // byte.
      if (!ShiftBit(mosi, i + 1 == count && k == 0, &received, 8 * i + 7 - k)) return false;
      // Overwrites bit `k` in place. The lower bits still to be sent are untouched.
      buffer[i] = static_cast<uint8_t>((buffer[i] & ~(1u << k)) | (received ? 1u << k : 0u));
    }
  }
  return true;
}

// Transfer bits from `firstBit` on are matched with every third capture of the batch just sent.
void TSpiBus::CollectBits(uint8_t* buffer, size_t firstBit, size_t bits) {
  for (size_t j = 0; j < bits; ++j) {
    const size_t bit = firstBit + j;
    // Each SPI bit queued three captures; MISO comes from the first.
    if (pins_.CapturedBit(3 * j, lines_.Miso)) {
      buffer[bit / 8] = static_cast<uint8_t>(buffer[bit / 8] | (0x80u >> (bit % 8)));
    }
    Expect(bit, 3 * j);
  }
}

bool TSpiBus::WriteReadBatched(uint8_t* buffer, size_t count) {
  // Kept aside because the buffer is zeroed and then filled by ORing in received bits.
  const std::vector<uint8_t> out(buffer, buffer + count);
  std::fill(buffer, buffer + count, uint8_t{0});
  const size_t totalBits = count * 8;
  size_t batchFirst = 0;
  size_t batchBits = 0;
  size_t bytesPerBit = 0;  // read-back of one SPI bit's three captures
  bool ok = true;
  pins_.SetShiftMode({false, true});
  for (size_t bit = 0; bit < totalBits && ok; ++bit) {
    // `bytesPerBit` is what the previous bit added. The first bit of a batch never flushes, so a
    // batch holds at least one bit.
    if (batchBits > 0 && pins_.QueuedReadBytes() + bytesPerBit > kReadAreaSize) {
      ok = Send();
      if (ok) CollectBits(buffer, batchFirst, batchBits);
      // The next batch starts at the bit about to be queued.
      batchFirst = bit;
      batchBits = 0;
    }
    if (!ok) break;
    const bool mosi = ((out[bit / 8] >> (7 - bit % 8)) & 1) != 0;
    const size_t before = pins_.QueuedReadBytes();
    ok = ShiftBit(mosi, bit + 1 == totalBits, nullptr, bit);
    // Measured per bit, so the flush test adapts to the read-back size of one bit.
    bytesPerBit = pins_.QueuedReadBytes() - before;
    ++batchBits;
  }
  // Sends and collects the last, partly filled batch.
  if (ok && batchBits > 0) {
    ok = Send();
    if (ok) CollectBits(buffer, batchFirst, batchBits);
  }
  pins_.SetShiftMode({});
  return ok;
}

bool TSpiBus::WriteOnly(const uint8_t* buffer, size_t count) {
  failure_.clear();
  // Chained mode passes no buffer, so nothing is read back.
  if (mode_ == TSpiScanMode::TwoScansPerBit)
    return count == 0 || TransferChained(buffer, nullptr, count);
  // For a 500-bit register each SPI bit counts 1500 bits, so a send happens after 44 bits (66000 ≥
  // 65535).
  const uint64_t bitsPerSpiBit = 3 * static_cast<uint64_t>(std::max(pins_.RegisterBits(), 0));
  uint64_t queued = 0;
  bool ok = true;
  pins_.SetShiftMode({true, true});
  for (size_t i = 0; i < count && ok; ++i) {
    for (int k = 7; k >= 0 && ok; --k) {
      // No capture is read, so the bit index is not used.
      ok = ShiftBit(((buffer[i] >> k) & 1) != 0, i + 1 == count && k == 0, nullptr, 0);
      queued += bitsPerSpiBit;
      if (ok && queued >= kFlushBits) {
        ok = Send();
        queued = 0;
      }
    }
  }
  // Sends what is left below the flush threshold.
  if (ok && queued != 0) ok = Send();
  pins_.SetShiftMode({});
  return ok;
}

bool TSpiBus::Idle(uint64_t cycles, const std::function<bool()>& between) {
  failure_.clear();
  // The loop runs whole scans, so the idle rounds up. For 1000 cycles at 105 per scan, 10 scans
  // (1050 cycles) are queued. Zero cycles queue nothing.
  const uint64_t perScan = ScanCycles();
  const uint64_t bitsPerScan = static_cast<uint64_t>(std::max(pins_.RegisterBits(), 0));
  const bool chained = mode_ == TSpiScanMode::TwoScansPerBit;
  uint64_t queued = 0;
  bool ok = true;
  bool going = true;
  pins_.SetShiftMode({true, true});
  for (uint64_t done = 0; done < cycles && ok && going; done += perScan) {
    ok = chained ? ChainedScan(-1) : Scan();
    queued += bitsPerScan;
    if (ok && queued >= kFlushBits) {
      ok = Send();
      queued = 0;
      // `between` runs only after a flush. Returning false stops further scans, but what is queued
      // is still sent below.
      going = ok && between();
    }
  }
  if (ok && queued != 0) ok = Send();
  pins_.SetShiftMode({});
  return ok;
}
