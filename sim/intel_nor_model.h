#pragma once
// A parallel NOR flash of the Intel command sets (an Intel/Micron P30 or C3 part, x16) at
// its pins: commands written at any address (FFh read array, 70h read status, 50h clear
// status, 90h read identifier, 98h CFI query, 40h/10h word program, E8h buffered program,
// 20h/D0h block erase, 60h/01h lock, 60h/D0h unlock, 60h/2Fh lock-down), the status
// register (SR.7 ready, SR.5 erase error, SR.4 program error, SR.3 VPP low, SR.1 block
// locked; kept until 50h) and block locking (every block locked at power-up and RESET#
// when the part does so; a locked-down block unlocks only while WP# is high). While an
// operation runs every read returns the status. Busy times are the CFI's typical times,
// scaled, on the caller's clock.

#include <cstdint>
#include <vector>

#include "flash_parts.h"
#include "nor_chip.h"

class TIntelNorFlash : public TSimNorChip {
 public:
  static constexpr uint16_t kReady = 0x80, kEraseError = 0x20, kProgramError = 0x10, kVppLow = 0x08,
                            kLocked = 0x02;

  explicit TIntelNorFlash(TSimIntelNorPart part, double busyScale = 1.0);

  const TSimIntelNorPart& Part() const { return part_; }

  void SetPins(const TNorPins& pins, uint64_t nowPs) override;
  uint16_t DriveMask() const override { return driveMask_; }
  uint16_t DriveValue() const override { return driveValue_; }
  bool TimeDependent() const override { return busy_; }
  void SetOperationsHang(bool hang) override { operationsHang_ = hang; }

  // Faults and board states for tests: VPP below its range (every program and erase
  // fails with SR.3); programs in the block holding a byte address fail (SR.4) and leave
  // it as it was; the block holding a byte address locked down, as a boot loader leaves
  // its own block (with WP# low it cannot be unlocked).
  void SetVppLow(bool low) { vppLow_ = low; }
  void SetProgramFails(uint32_t byteAddress) { failingBlock_ = BlockOf(byteAddress / 2); }
  void LockDown(uint32_t byteAddress);
  bool Locked(uint32_t byteAddress) const { return locked_[BlockOf(byteAddress / 2)]; }

 private:
  enum class TMode : uint8_t { Array, Status, Identifier, Query };
  enum class TPending : uint8_t {
    None,
    WordProgram,
    BufferCount,
    BufferData,
    BufferConfirm,
    EraseConfirm,
    LockSetup
  };

  void Write(uint32_t wordAddress, uint16_t data, uint64_t nowPs);
  void Command(uint32_t wordAddress, uint8_t command);
  void Second(uint32_t wordAddress, uint16_t data, uint64_t nowPs);
  uint16_t Read(uint32_t wordAddress) const;
  uint16_t Status() const;
  uint32_t BlockOf(uint32_t wordAddress) const;
  // The checks every program and erase makes: false, with the status bits set, when the
  // block is locked or VPP is low.
  bool MayChange(uint32_t block, uint16_t errorBit);
  void ProgramWords(const std::vector<std::pair<uint32_t, uint16_t>>& words, double seconds,
                    uint64_t nowPs);
  void StartBusy(double seconds, uint64_t nowPs);
  void PowerUpState();

  TSimIntelNorPart part_;
  double busyScale_;
  std::vector<uint32_t> blockStarts_;  // word address of each block, then the end
  std::vector<bool> locked_, lockedDown_;

  TNorPins pins_;
  bool writeActive_ = false;
  uint32_t latchedAddress_ = 0;
  uint16_t latchedData_ = 0;
  uint16_t driveMask_ = 0, driveValue_ = 0;

  TMode mode_ = TMode::Array;
  TPending pending_ = TPending::None;
  uint16_t status_ = 0;  // the error bits; SR.7 comes from busy_
  bool busy_ = false;
  uint64_t busyUntil_ = 0;
  uint32_t bufferBlock_ = 0;
  uint32_t bufferRemaining_ = 0;
  std::vector<std::pair<uint32_t, uint16_t>> bufferLoads_;

  bool operationsHang_ = false;
  bool vppLow_ = false;
  uint32_t failingBlock_ = UINT32_MAX;
};
