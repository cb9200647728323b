#pragma once
// A serial NOR flash at its pins (S#, C, D, Q), SPI mode 0 or 3: D is sampled on the
// rising edge of C, Q changes on the falling edge, most significant bit first. The part
// decides the rest: the M25PX16 / M25PX32 / M25PX64 command set, or a part that
// describes itself (SFDP, 5Ah) and reaches above 16 MiB with the 4-byte instructions or
// the 4-byte mode (B7h / E9h). Busy times run on the caller's clock (picoseconds),
// multiplied by a scale factor so that tests can make them short.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flash_parts.h"

enum class TM25PXType : uint8_t { M25PX16, M25PX32, M25PX64 };

// "M25PX16" ... ; throws EPinloomError for another name.
TM25PXType M25PXTypeFromName(const std::string& name);

class TM25PXFlash {
 public:
  static constexpr uint8_t kWip = 0x01;
  static constexpr uint8_t kWel = 0x02;

  explicit TM25PXFlash(TM25PXType type, double busyScale = 1.0);
  explicit TM25PXFlash(TSimSpiPart part, double busyScale = 1.0);

  const TSimSpiPart& Part() const { return part_; }
  // Set by B7h, cleared by E9h: the 3-byte commands take 4 address bytes.
  bool FourByteMode() const { return fourByteMode_; }
  uint32_t Size() const { return static_cast<uint32_t>(memory_.size()); }

  // New pin levels at time `nowPs`; edges are taken against the previous call.
  void SetPins(bool csN, bool clock, bool d, uint64_t nowPs);
  bool QDriven() const { return qDriven_; }
  bool Q() const { return q_; }

  uint8_t Status(uint64_t nowPs);
  bool Busy(uint64_t nowPs);
  // The busy time of every write cycle started so far (scaled), in seconds.
  double BusySeconds() const { return busySeconds_; }

  std::vector<uint8_t>& Memory() { return memory_; }
  const std::vector<uint8_t>& Memory() const { return memory_; }
  // Contents from a file (bytes beyond its end stay erased, 0xFF); throws EPinloomError.
  void LoadFile(const std::string& path);
  void DumpFile(const std::string& path) const;

 private:
  void Advance(uint64_t nowPs);
  void Select();
  void Deselect(uint64_t nowPs);
  void RisingEdge(bool d);
  void FallingEdge(uint64_t nowPs);
  void ByteIn(uint8_t b);
  uint8_t NextOutputByte(uint64_t nowPs);
  void StartBusy(double seconds, uint64_t nowPs);
  uint32_t AddressMask() const { return Size() - 1; }
  // What the opcode does and how many address and dummy bytes follow it.
  void Decode(uint8_t opcode);

  enum class TKind : uint8_t {
    None,
    Read,
    Program,
    Erase,
    ChipErase,
    Status,
    Id,
    Sfdp,
    WriteStatus,
    WriteEnable,
    WriteDisable,
    Enter4,
    Exit4,
    DeepPowerDown,
    Release,
  };

  TSimSpiPart part_;
  double busyScale_;
  std::vector<uint8_t> memory_;

  // Pins as last seen.
  bool csN_ = true, clock_ = false;
  bool q_ = true, qDriven_ = false;

  // One selection (S# low).
  bool selected_ = false;
  uint32_t bitsIn_ = 0;
  uint8_t shiftIn_ = 0;
  uint8_t opcode_ = 0;
  TKind kind_ = TKind::None;
  uint32_t addressBytes_ = 0, dummyBytes_ = 0;
  const TSimSpiErase* erase_ = nullptr;
  bool ignored_ = false;  // opcode not decoded (busy, deep power-down, unknown)
  uint32_t address_ = 0;
  uint8_t wrsrValue_ = 0;
  bool outputActive_ = false;
  uint32_t outputIndex_ = 0;
  uint8_t outByte_ = 0;
  int outBit_ = 0;
  std::array<uint8_t, 256> page_{};
  uint32_t pageBytes_ = 0;

  // Device state.
  uint8_t status_ = 0;  // WEL and the write-protect bits; WIP comes from busyUntil_
  bool busy_ = false;
  uint64_t busyUntil_ = 0;
  double busySeconds_ = 0;
  bool deepPowerDown_ = false;
  bool fourByteMode_ = false;
};
