#pragma once
// The MPSSE command encoder for JTAG on FTDI chips: pure byte encoding, no I/O.
//
// Pins of the low byte (ADBUS): AD0 TCK, AD1 TDI, AD2 TDO (input), AD3 TMS. Data is
// clocked LSB first, written on the falling edge of TCK and read on the rising edge.
// A program is split into segments, each ending with "send immediate" when it reads,
// so that the replies of one segment never exceed what the chip can buffer while the
// host is still writing.

#include <cstdint>
#include <span>
#include <vector>

#include "jtag/tap_state.h"

namespace mpsse {

// Opcode flags of the shift commands.
constexpr uint8_t kWriteNegEdge = 0x01;
constexpr uint8_t kBitMode = 0x02;
constexpr uint8_t kReadNegEdge = 0x04;
constexpr uint8_t kLsbFirst = 0x08;
constexpr uint8_t kWriteTdi = 0x10;
constexpr uint8_t kReadTdo = 0x20;
constexpr uint8_t kWriteTms = 0x40;

// The shift commands JTAG uses.
constexpr uint8_t kBytesOut = kWriteTdi | kLsbFirst | kWriteNegEdge;               // 0x19
constexpr uint8_t kBitsOut = kBytesOut | kBitMode;                                 // 0x1B
constexpr uint8_t kBytesIn = kReadTdo | kLsbFirst;                                 // 0x28
constexpr uint8_t kBitsIn = kBytesIn | kBitMode;                                   // 0x2A
constexpr uint8_t kBytesInOut = kReadTdo | kWriteTdi | kLsbFirst | kWriteNegEdge;  // 0x39
constexpr uint8_t kBitsInOut = kBytesInOut | kBitMode;                             // 0x3B
constexpr uint8_t kTmsOut = kWriteTms | kLsbFirst | kBitMode | kWriteNegEdge;      // 0x4B
constexpr uint8_t kTmsInOut = kTmsOut | kReadTdo;                                  // 0x6B

// Other commands.
constexpr uint8_t kSetLowByte = 0x80;  // value, direction
constexpr uint8_t kReadLowByte = 0x81;
constexpr uint8_t kSetHighByte = 0x82;  // value, direction
constexpr uint8_t kReadHighByte = 0x83;
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kSetDivisor = 0x86;  // low, high
constexpr uint8_t kSendImmediate = 0x87;
// H-series only (FT2232H, FT4232H, FT232H); an FT2232C/D takes them for bad commands.
constexpr uint8_t kDivideBy5Off = 0x8A;
constexpr uint8_t kDivideBy5On = 0x8B;
constexpr uint8_t kThreePhaseOn = 0x8C;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kAdaptiveOn = 0x96;
constexpr uint8_t kAdaptiveOff = 0x97;
// An opcode no chip knows: the chip answers kBadCommand followed by it, which lets the
// host find the start of the reply stream.
constexpr uint8_t kSyncOpcode = 0xAA;
constexpr uint8_t kBadCommand = 0xFA;

// Low-byte pins.
constexpr uint8_t kPinTck = 0x01;
constexpr uint8_t kPinTdi = 0x02;
constexpr uint8_t kPinTdo = 0x04;
constexpr uint8_t kPinTms = 0x08;

// Lengths a single command moves.
constexpr uint32_t kMaxBytesPerCommand = 65536;
constexpr uint32_t kMaxBitsPerCommand = 8;
constexpr uint32_t kMaxTmsBitsPerCommand = 7;

// A run of bytes ready for the chip: the commands, and the replies they produce.
struct TSegment {
  size_t End;          // end offset in TProgram::Bytes
  size_t ReplyBytes;   // replies the segment produces
  uint64_t TckCycles;  // clock cycles it runs
};

struct TProgram {
  std::vector<uint8_t> Bytes;
  std::vector<TSegment> Segments;  // in order; the last one ends at Bytes.size()
  size_t ReplyBytes() const;
};

// Where bits read back sit in the reply stream: `Bits` bits from bit `Shift` of reply
// byte `ReplyOffset` on (a bit command's bits arrive MSB-justified, so its first bit
// read sits at bit 8 - count), for bit `OutBit` on of the caller's buffer.
struct TScanReply {
  size_t ReplyOffset;
  uint32_t Bits;
  size_t OutBit;
  uint8_t Shift = 0;
};

// One scan for the encoder. Bits ReadFirst ... ReadFirst + ReadBits - 1 come back
// (ReadBits 0: none), to bit OutBit on of the caller's buffer. The scan goes from the
// stable state `From` into Shift-xR and on to the stable state `To` by the default
// paths; with EndInUpdate it stops in Update-xR instead and the next one goes straight
// on to Select-DR-Scan.
struct TScanSpec {
  bool Instruction = false;
  const uint8_t* Tdi = nullptr;
  uint32_t Bits = 0;
  uint32_t ReadFirst = 0;
  uint32_t ReadBits = 0;
  size_t OutBit = 0;
  bool EndInUpdate = false;
  TTapState From = TTapState::RunTestIdle;
  TTapState To = TTapState::RunTestIdle;
};

class TEncoder {
 public:
  // `maxReplyPerSegment`: the most reply bytes one segment may produce (at least 2).
  explicit TEncoder(size_t maxReplyPerSegment);

  // Room for `bytes` of commands, so that a large batch grows its buffer once.
  void Reserve(size_t bytes) { program_.Bytes.reserve(bytes); }

  // Chip set-up.
  void SetLowByte(uint8_t value, uint8_t direction);
  void SetHighByte(uint8_t value, uint8_t direction);
  void SetDivisor(uint16_t divisor);
  void LoopbackOff();
  // H-series only: no adaptive and no three-phase clocking, and the master clock
  // divided by 5 (12 MHz: TCK = 6 MHz / (1 + divisor), as on an FT2232C/D) or, for
  // `highSpeed`, undivided (60 MHz: TCK = 30 MHz / (1 + divisor)).
  void HSeriesClock(bool highSpeed);
  void Sync();  // the bad opcode; 2 reply bytes

  // TMS bits in time order (LSB first in `tms`), TDI held at `tdi`.
  void Tms(uint8_t tms, uint32_t count, bool tdi);
  // Five TMS ones (Test-Logic-Reset), then a zero (Run-Test/Idle).
  void ResetToIdle();
  // One scan from Run-Test/Idle back to Run-Test/Idle. With `read`, appends where its
  // read-back lands (byte `outOffset` on) to the replies (see Replies()).
  void Scan(bool instruction, const uint8_t* tdi, uint32_t bits, bool read, size_t outOffset);
  // One scan from its `From` state, or from the Update-xR where the scan before
  // stopped. The exit of a scan that stops in Update-xR is sent with the next scan's
  // walk to Shift-xR, in one TMS command.
  void Scan(const TScanSpec& scan);
  // TMS levels in time order (bit k of `tms` the k-th), TDI 0.
  void Walk(const uint8_t* tms, uint32_t count);
  // Cycles with TMS held at `tms` and TDI 0: with TMS 0 as data clocked out (the TMS pin
  // keeps the level the last TMS command left, 0 in every stable state but
  // Test-Logic-Reset), with TMS 1 as TMS commands.
  void Clocks(uint64_t cycles, bool tms);

  // Closes the program (a final send immediate when the last segment reads).
  TProgram Finish();
  const std::vector<TScanReply>& Replies() const { return replies_; }

 private:
  void Put(uint8_t b) { program_.Bytes.push_back(b); }
  // Reserves `n` reply bytes in the current segment, closing it first when they would
  // not fit.
  void ExpectReply(size_t n);
  void CloseSegment();
  // Bits [from, to) of `tdi` on TDI, read back when `read` (to bit `outBit` on).
  void ShiftRun(const uint8_t* tdi, uint32_t from, uint32_t to, bool read, size_t outBit);
  void ShiftBytes(const uint8_t* data, size_t count, bool read, size_t outBit);
  void ShiftBits(uint8_t data, uint32_t count, bool read, size_t outBit);
  // A single bit read before the scan's last bit, with as few commands as the scan's
  // length allows; false when it takes no shortcut.
  bool ShiftReadingOneBit(const TScanSpec& scan);
  // The walk to Shift-xR, from `from` or with the exit a scan left pending.
  void EnterShift(bool instruction, TTapState from);
  // The exit that stopped in Update-xR, when no scan follows it.
  void FlushExit();
  // A TMS command of `count` bits whose first one carries a scan's last bit `last`
  // (read back to bit `outBit` with `read`).
  void PutExit(uint8_t tms, uint32_t count, bool last, bool read, size_t outBit);

  struct TPendingExit {
    bool Active = false;
    bool Last = false;  // the scan's last bit
    bool Read = false;
    size_t OutBit = 0;
  };
  TPendingExit exit_;
  std::vector<uint8_t> scratch_;  // a run of bits moved to a byte boundary
  void Path(TTmsPath path) { Tms(static_cast<uint8_t>(path.Tms), path.Count, false); }

  size_t maxReply_;
  TProgram program_;
  size_t segmentReply_ = 0;
  uint64_t segmentCycles_ = 0;
  size_t replyTotal_ = 0;
  std::vector<TScanReply> replies_;
};

// Stores the read-back of each scan from the reply stream into `out`.
void DecodeReplies(std::span<const uint8_t> reply, std::span<const TScanReply> scans,
                   std::span<uint8_t> out);

}  // namespace mpsse
