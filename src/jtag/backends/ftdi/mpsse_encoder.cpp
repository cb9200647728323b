#include "jtag/backends/ftdi/mpsse_encoder.h"

#include <algorithm>
#include <cstring>

#include "platform/bit_ops.h"

namespace mpsse {

namespace {

// Zero bytes clocked out while TCK runs with nothing to shift.
constexpr uint8_t kZeros[256] = {};
// The TMS walks from Run-Test/Idle to Shift-DR (1, 0, 0) and Shift-IR (1, 1, 0, 0).
constexpr uint8_t kIdleToShiftDr = 0x01;
constexpr uint32_t kIdleToShiftDrBits = 3;
constexpr uint8_t kIdleToShiftIr = 0x03;
constexpr uint32_t kIdleToShiftIrBits = 4;
// The last data bit leaves Shift-xR with TMS 1 (Exit1), then 1 (Update), 0 (Idle).
constexpr uint8_t kExitToIdle = 0x03;
constexpr uint32_t kExitToIdleBits = 3;
// The last data bit of a scan that stops in Update-xR leaves with TMS 1 (Exit1), 1
// (Update); the next scan's walk to Shift-xR follows in the same command.
constexpr uint8_t kExitToUpdate = 0x03;
constexpr uint32_t kExitToUpdateBits = 2;
// In a TMS command that reads, the first bit read sits at bit 8 - count of the reply.
constexpr uint8_t ReplyShift(uint32_t count) {
  return static_cast<uint8_t>(8 - count);
}

}  // namespace

size_t TProgram::ReplyBytes() const {
  size_t n = 0;
  for (const TSegment& s : Segments) n += s.ReplyBytes;
  return n;
}

TEncoder::TEncoder(size_t maxReplyPerSegment)
    : maxReply_(std::max<size_t>(maxReplyPerSegment, 2)) {}

void TEncoder::SetLowByte(uint8_t value, uint8_t direction) {
  Put(kSetLowByte);
  Put(value);
  Put(direction);
}

void TEncoder::SetHighByte(uint8_t value, uint8_t direction) {
  FlushExit();  // a pin set after the scan before has left Shift-xR
  Put(kSetHighByte);
  Put(value);
  Put(direction);
}

void TEncoder::SetDivisor(uint16_t divisor) {
  Put(kSetDivisor);
  Put(static_cast<uint8_t>(divisor & 0xFF));
  Put(static_cast<uint8_t>(divisor >> 8));
}

void TEncoder::LoopbackOff() {
  Put(kLoopbackOff);
}

void TEncoder::HSeriesClock(bool highSpeed) {
  Put(highSpeed ? kDivideBy5Off : kDivideBy5On);
  Put(kAdaptiveOff);
  Put(kThreePhaseOff);
}

void TEncoder::Sync() {
  FlushExit();
  ExpectReply(2);
  Put(kSyncOpcode);
}

void TEncoder::ExpectReply(size_t n) {
  if (segmentReply_ + n > maxReply_) CloseSegment();
  segmentReply_ += n;
  replyTotal_ += n;
}

void TEncoder::CloseSegment() {
  if (segmentReply_ > 0) Put(kSendImmediate);
  program_.Segments.push_back({program_.Bytes.size(), segmentReply_, segmentCycles_});
  segmentReply_ = 0;
  segmentCycles_ = 0;
}

void TEncoder::Tms(uint8_t tms, uint32_t count, bool tdi) {
  FlushExit();
  while (count > 0) {
    const uint32_t n = std::min(count, kMaxTmsBitsPerCommand);
    Put(kTmsOut);
    Put(static_cast<uint8_t>(n - 1));
    Put(static_cast<uint8_t>((tms & ((1u << n) - 1)) | (tdi ? 0x80 : 0x00)));
    segmentCycles_ += n;
    tms = static_cast<uint8_t>(tms >> n);
    count -= n;
  }
}

void TEncoder::ResetToIdle() {
  Tms(0x1F, 6, false);
}

void TEncoder::Walk(const uint8_t* tms, uint32_t count) {
  for (uint32_t k = 0; k < count; k += kMaxTmsBitsPerCommand) {
    const uint32_t n = std::min(kMaxTmsBitsPerCommand, count - k);
    uint8_t bits = 0;
    for (uint32_t b = 0; b < n; ++b) {
      if (((tms[(k + b) / 8] >> ((k + b) % 8)) & 1) != 0) bits |= static_cast<uint8_t>(1u << b);
    }
    Tms(bits, n, false);
  }
}

void TEncoder::Clocks(uint64_t cycles, bool tms) {
  FlushExit();
  if (tms) {
    for (; cycles > 0; cycles -= std::min<uint64_t>(cycles, kMaxTmsBitsPerCommand)) {
      Tms(0x7F, static_cast<uint32_t>(std::min<uint64_t>(cycles, kMaxTmsBitsPerCommand)), false);
    }
    return;
  }
  for (uint64_t bytes = cycles / 8; bytes > 0;) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof kZeros));
    ShiftBytes(kZeros, n, false, 0);
    bytes -= n;
  }
  if (cycles % 8 != 0) ShiftBits(0, static_cast<uint32_t>(cycles % 8), false, 0);
}

void TEncoder::ShiftBytes(const uint8_t* data, size_t count, bool read, size_t outBit) {
  while (count > 0) {
    size_t n = std::min<size_t>(count, kMaxBytesPerCommand);
    if (read) {
      if (segmentReply_ >= maxReply_) CloseSegment();
      n = std::min(n, maxReply_ - segmentReply_);
      replies_.push_back({replyTotal_, static_cast<uint32_t>(8 * n), outBit});
      ExpectReply(n);
      outBit += 8 * n;
    }
    Put(read ? kBytesInOut : kBytesOut);
    Put(static_cast<uint8_t>((n - 1) & 0xFF));
    Put(static_cast<uint8_t>((n - 1) >> 8));
    program_.Bytes.insert(program_.Bytes.end(), data, data + n);
    segmentCycles_ += 8 * n;
    data += n;
    count -= n;
  }
}

void TEncoder::ShiftBits(uint8_t data, uint32_t count, bool read, size_t outBit) {
  if (read) {
    ExpectReply(1);
    replies_.push_back({replyTotal_ - 1, count, outBit, ReplyShift(count)});
  }
  Put(read ? kBitsInOut : kBitsOut);
  Put(static_cast<uint8_t>(count - 1));
  Put(static_cast<uint8_t>(data & ((1u << count) - 1)));
  segmentCycles_ += count;
}

void TEncoder::Scan(bool instruction, const uint8_t* tdi, uint32_t bits, bool read,
                    size_t outOffset) {
  Scan({instruction, tdi, bits, 0, read ? bits : 0, 8 * outOffset, false});
}

void TEncoder::EnterShift(bool instruction, TTapState from) {
  const uint8_t walk = instruction ? kIdleToShiftIr : kIdleToShiftDr;
  const uint32_t walkBits = instruction ? kIdleToShiftIrBits : kIdleToShiftDrBits;
  if (from != TTapState::RunTestIdle) {
    Path(DefaultTapPath(from, instruction ? TTapState::ShiftIR : TTapState::ShiftDR)
             .value_or(TTmsPath{}));
    return;
  }
  if (!exit_.Active) {
    Tms(walk, walkBits, false);
    return;
  }
  // The last bit of the scan before (TMS 1: Exit1), 1 (Update), then the walk.
  PutExit(static_cast<uint8_t>(kExitToUpdate | (walk << kExitToUpdateBits)),
          kExitToUpdateBits + walkBits, exit_.Last, exit_.Read, exit_.OutBit);
  exit_ = {};
}

void TEncoder::FlushExit() {
  if (!exit_.Active) return;
  PutExit(kExitToUpdate, kExitToUpdateBits, exit_.Last, exit_.Read, exit_.OutBit);
  exit_ = {};
}

void TEncoder::PutExit(uint8_t tms, uint32_t count, bool last, bool read, size_t outBit) {
  if (read) {
    ExpectReply(1);
    replies_.push_back({replyTotal_ - 1, 1, outBit, ReplyShift(count)});
  }
  Put(read ? kTmsInOut : kTmsOut);
  Put(static_cast<uint8_t>(count - 1));
  Put(static_cast<uint8_t>(tms | (last ? 0x80 : 0x00)));
  segmentCycles_ += count;
}

void TEncoder::ShiftRun(const uint8_t* tdi, uint32_t from, uint32_t to, bool read, size_t outBit) {
  if (to <= from) return;
  const uint32_t n = to - from;
  const uint8_t* data = tdi + from / 8;
  if (from % 8 != 0) {
    scratch_.assign(BytesForBits(n), 0);
    CopyBits(tdi, from, scratch_.data(), 0, n);
    data = scratch_.data();
  }
  const uint32_t fullBytes = n / 8;
  const uint32_t restBits = n % 8;
  ShiftBytes(data, fullBytes, read, outBit);
  if (restBits > 0) ShiftBits(data[fullBytes], restBits, read, outBit + 8 * fullBytes);
}

bool TEncoder::ShiftReadingOneBit(const TScanSpec& scan) {
  // The bits before the last: whole bytes up to the byte that holds the bit read, then
  // one bit command over the odd bits of the scan's length, which must hold it, then
  // whole bytes to the end. One command and one reply byte more than a write.
  const uint32_t head = scan.Bits - 1;
  const uint32_t odd = head % 8 == 0 ? 8 : head % 8;
  const uint32_t start = scan.ReadFirst - scan.ReadFirst % 8;
  if (head < 8 || scan.ReadFirst >= start + odd || start + odd > head) return false;
  ShiftRun(scan.Tdi, 0, start, false, 0);
  uint8_t bits = 0;
  for (uint32_t k = 0; k < odd; ++k) {
    if (GetBit(scan.Tdi, start + k)) bits = static_cast<uint8_t>(bits | (1u << k));
  }
  ExpectReply(1);
  replies_.push_back({replyTotal_ - 1, 1, scan.OutBit,
                      static_cast<uint8_t>(ReplyShift(odd) + (scan.ReadFirst - start))});
  Put(kBitsInOut);
  Put(static_cast<uint8_t>(odd - 1));
  Put(bits);
  segmentCycles_ += odd;
  ShiftRun(scan.Tdi, start + odd, head, false, 0);
  return true;
}

void TEncoder::Scan(const TScanSpec& scan) {
  if (scan.Bits == 0) return;
  EnterShift(scan.Instruction, scan.From);
  const uint32_t head = scan.Bits - 1;  // bits shifted with TMS 0
  const uint32_t readEnd = scan.ReadBits > 0 ? scan.ReadFirst + scan.ReadBits : 0;
  const bool oneBitBeforeLast = scan.ReadBits == 1 && scan.ReadFirst < head;
  if (!oneBitBeforeLast || !ShiftReadingOneBit(scan)) {
    const uint32_t readFrom = std::min(scan.ReadBits > 0 ? scan.ReadFirst : head, head);
    const uint32_t readTo = std::min(readEnd, head);
    ShiftRun(scan.Tdi, 0, readFrom, false, 0);
    ShiftRun(scan.Tdi, readFrom, readTo, true, scan.OutBit);
    ShiftRun(scan.Tdi, std::max(readTo, readFrom), head, false, 0);
  }
  const bool last = GetBit(scan.Tdi, head);
  const bool readLast = readEnd == scan.Bits;
  const size_t lastOut = scan.OutBit + (head - std::min(scan.ReadFirst, head));
  if (scan.EndInUpdate) {
    exit_ = {true, last, readLast, lastOut};
    return;
  }
  if (scan.To == TTapState::RunTestIdle) {
    PutExit(kExitToIdle, kExitToIdleBits, last, readLast, lastOut);
    return;
  }
  // The last bit leaves Shift-xR with TMS 1 (Exit1); the path on to `To` follows in the
  // same TMS command (at most 5 more bits).
  const TTmsPath onward =
      DefaultTapPath(scan.Instruction ? TTapState::Exit1IR : TTapState::Exit1DR, scan.To)
          .value_or(TTmsPath{});
  PutExit(static_cast<uint8_t>(1u | onward.Tms << 1), 1 + onward.Count, last, readLast, lastOut);
}

TProgram TEncoder::Finish() {
  FlushExit();
  const size_t lastEnd = program_.Segments.empty() ? 0 : program_.Segments.back().End;
  if (program_.Bytes.size() > lastEnd || segmentReply_ > 0) CloseSegment();
  TProgram done = std::move(program_);
  program_ = {};
  segmentReply_ = 0;
  segmentCycles_ = 0;
  return done;
}

void DecodeReplies(std::span<const uint8_t> reply, std::span<const TScanReply> scans,
                   std::span<uint8_t> out) {
  for (const TScanReply& piece : scans) {
    const size_t firstBit = piece.ReplyOffset * 8 + piece.Shift;
    if (BytesForBits(firstBit + piece.Bits) > reply.size() ||
        BytesForBits(piece.OutBit + piece.Bits) > out.size()) {
      continue;  // cannot happen for a program this encoder built
    }
    CopyBits(reply.data(), firstBit, out.data(), piece.OutBit, piece.Bits);
  }
}

}  // namespace mpsse
