/*
 * Models the flash at its pins. SetPins turns each pin change into bus cycles, hands every
 * finished write to Write and sets the driven data from Read. Write routes a first cycle to
 * Command, or to Second when a command still waits for its next cycle. The constructor builds the
 * block table once, and BlockOf maps addresses into it for the lock, erase and buffer checks.
 * Error bits pile up in status_ until clear-status. Programs and erases change memory_ at once,
 * and only the busy time is simulated: busy_ falls at the next SetPins past busyUntil_, or on
 * reset.
 */
#include "intel_nor_model.h"

#include <algorithm>

TIntelNorFlash::TIntelNorFlash(TSimIntelNorPart part, double busyScale)
    : TSimNorChip(part.Size), part_(std::move(part)), busyScale_(busyScale) {
  // start counts word addresses, so each sector adds SectorBytes / 2. For example, one region of 4
  // sectors of 8192 bytes gives starts 0, 4096, 8192 and 12288.
  uint32_t start = 0;
  for (const TSimNorRegion& r : part_.Regions) {
    for (uint32_t k = 0; k < r.Sectors; ++k, start += r.SectorBytes / 2)
      blockStarts_.push_back(start);
  }
  // The end entry bounds the last block for erase, and makes the block count size() - 1.
  blockStarts_.push_back(start);  // the end
  // Runs after blockStarts_ is filled, because the lock vectors are sized from it.
  PowerUpState();
}

void TIntelNorFlash::PowerUpState() {
  // One flag per block. Lock-down is cleared only here, so on parts that don't lock at power-up it
  // survives RESET#.
  locked_.assign(blockStarts_.size() - 1, part_.LockedAtPowerUp);
  lockedDown_.assign(blockStarts_.size() - 1, false);
}

void TIntelNorFlash::LockDown(uint32_t byteAddress) {
  // Byte address to word address.
  const uint32_t block = BlockOf(byteAddress / 2);
  locked_[block] = lockedDown_[block] = true;
}

uint32_t TIntelNorFlash::BlockOf(uint32_t wordAddress) const {
  // upper_bound finds the first start above the address, and one less is its block. With starts 0,
  // 4096, 8192, address 5000 lands on index 2, giving block 1.
  const auto next = std::upper_bound(blockStarts_.begin(), blockStarts_.end(), wordAddress);
  return static_cast<uint32_t>(next - blockStarts_.begin()) - 1;
}

void TIntelNorFlash::SetPins(const TNorPins& pins, uint64_t nowPs) {
  // Busy expiry is checked lazily, before this call's cycles read the status.
  if (busy_ && nowPs >= busyUntil_) busy_ = false;
  pins_ = pins;
  if (!pins.ResetN) {
    // RESET# ends any operation, clears the status, locks the blocks again (on parts
    // that lock at power-up) and leaves the flash reading array data.
    busy_ = false;
    mode_ = TMode::Array;
    pending_ = TPending::None;
    status_ = 0;
    // Lock and lock-down flags are left as they were when the part doesn't lock at power-up.
    if (part_.LockedAtPowerUp) PowerUpState();
    writeActive_ = false;
    driveMask_ = 0;
    return;
  }
  // A write needs CE# and WE# low with OE# high. A read needs CE# and OE# low with WE# high. Any
  // other mix is neither.
  const bool write = !pins.CeN && !pins.WeN && pins.OeN;
  const bool read = !pins.CeN && !pins.OeN && pins.WeN;
  // Size() is in bytes, so Size() / 2 - 1 masks to the word range, wrapping higher address lines
  // back into the array.
  const uint32_t address = pins.Address & (Size() / 2 - 1);
  // Address and data are latched on the rising edge of WE# / CE#, as they stood while
  // the write was active.
  if (writeActive_ && !write) Write(latchedAddress_, latchedData_, nowPs);
  if (write) {
    // The address comes from the first active sample; the data is updated on every sample until
    // the write ends.
    if (!writeActive_) latchedAddress_ = address;
    latchedData_ = pins.Data;
  }
  writeActive_ = write;
  // A read drives all 16 DQ lines; otherwise the bus is released.
  driveMask_ = read ? 0xFFFF : 0;
  driveValue_ = read ? Read(address) : 0;
}

void TIntelNorFlash::Write(uint32_t wordAddress, uint16_t data, uint64_t nowPs) {
  if (busy_) {
    // While an operation runs only the status can be asked for.
    if ((data & 0xFF) == 0x70) mode_ = TMode::Status;
    return;
  }
  // Once a sequence is pending, the next write is its data or confirm cycle, whatever its value.
  if (pending_ != TPending::None) {
    Second(wordAddress, data, nowPs);
  } else {
    Command(wordAddress, static_cast<uint8_t>(data));
  }
}

void TIntelNorFlash::Command(uint32_t wordAddress, uint8_t command) {
  // Single-cycle commands return at once. Those that start a sequence break out, so reads then
  // show the status.
  switch (command) {
    case 0xFF:
      mode_ = TMode::Array;
      return;
    case 0x70:
      mode_ = TMode::Status;
      return;
    case 0x50:
      status_ = 0;
      return;
    case 0x90:
      mode_ = TMode::Identifier;
      return;
    case 0x98:
      mode_ = TMode::Query;
      return;
    case 0x40:
    case 0x10:
      pending_ = TPending::WordProgram;
      break;
    case 0xE8:
      // Without a write buffer, E8h is only a sequence error, and no sequence is pending.
      if (part_.BufferWords == 0) {
        status_ |= kProgramError | kEraseError;  // a command sequence error
      } else {
        pending_ = TPending::BufferCount;
        // The count, data and confirm cycles must all address this same block.
        bufferBlock_ = BlockOf(wordAddress);
      }
      break;
    case 0x20:
      pending_ = TPending::EraseConfirm;
      break;
    case 0x60:
      pending_ = TPending::LockSetup;
      break;
    default:
      return;  // not a command of these parts: ignored
  }
  mode_ = TMode::Status;
}

void TIntelNorFlash::Second(uint32_t wordAddress, uint16_t data, uint64_t nowPs) {
  // Pending is cleared first, so every error or finished operation ends the sequence. Only the
  // buffer steps set it again.
  const TPending pending = pending_;
  pending_ = TPending::None;
  mode_ = TMode::Status;
  const uint8_t command = static_cast<uint8_t>(data);
  const uint32_t block = BlockOf(wordAddress);
  // A sequence error sets SR.4 and SR.5 together.
  auto sequenceError = [this] { status_ |= kProgramError | kEraseError; };
  switch (pending) {
    case TPending::None:
      return;
    case TPending::WordProgram:
      if (MayChange(block, kProgramError))
        ProgramWords({{wordAddress, data}}, part_.WordProgram, nowPs);
      return;
    case TPending::BufferCount:
      // The count is words minus one: data 3 loads 4 words. It must be below BufferWords.
      if (block != bufferBlock_ || data >= part_.BufferWords) return sequenceError();
      bufferRemaining_ = data + 1u;
      bufferLoads_.clear();
      pending_ = TPending::BufferData;
      return;
    case TPending::BufferData: {
      // Every word in the block and in one buffer-aligned window.
      const bool window = bufferLoads_.empty() || bufferLoads_.front().first / part_.BufferWords ==
                                                      wordAddress / part_.BufferWords;
      if (block != bufferBlock_ || !window) return sequenceError();
      bufferLoads_.emplace_back(wordAddress, data);
      pending_ = --bufferRemaining_ == 0 ? TPending::BufferConfirm : TPending::BufferData;
      return;
    }
    case TPending::BufferConfirm:
      if (command != 0xD0 || block != bufferBlock_) return sequenceError();
      if (MayChange(block, kProgramError)) ProgramWords(bufferLoads_, part_.BufferProgram, nowPs);
      return;
    case TPending::EraseConfirm:
      if (command != 0xD0) return sequenceError();
      if (MayChange(block, kEraseError)) {
        // Block starts are word addresses and memory_ holds bytes, hence the factor 2.
        std::fill(memory_.begin() + blockStarts_[block] * 2,
                  memory_.begin() + blockStarts_[block + 1] * 2, 0xFF);
        StartBusy(part_.BlockErase, nowPs);
      }
      return;
    case TPending::LockSetup:
      if (command == 0x01) {
        locked_[block] = true;
      } else if (command == 0xD0) {
        // Lock-down only blocks an unlock while WP# is low.
        if (!lockedDown_[block] || pins_.WpN) locked_[block] = false;
      } else if (command == 0x2F) {
        locked_[block] = lockedDown_[block] = true;
      } else {
        sequenceError();
      }
      return;
  }
}

bool TIntelNorFlash::MayChange(uint32_t block, uint16_t errorBit) {
  // VPP is checked first, so a locked block with VPP low reports SR.3, not SR.1.
  if (vppLow_) {
    status_ |= kVppLow | errorBit;
    return false;
  }
  if (locked_[block]) {
    status_ |= kLocked | errorBit;
    return false;
  }
  return true;
}

void TIntelNorFlash::ProgramWords(const std::vector<std::pair<uint32_t, uint16_t>>& words,
                                  double seconds, uint64_t nowPs) {
  StartBusy(seconds, nowPs);
  // Busy starts even for a failing block. Failure is judged by the first word's block only, and
  // memory stays untouched.
  if (BlockOf(words.front().first) == failingBlock_) {
    status_ |= kProgramError;
    return;
  }
  // Programming only clears bits.
  for (const auto& [address, value] : words) {
    // AND can only clear bits: 0x00FF over 0xF0F0 gives 0x00F0. Words are stored low byte first.
    memory_[address * 2] &= static_cast<uint8_t>(value);
    memory_[address * 2 + 1] &= static_cast<uint8_t>(value >> 8);
  }
}

void TIntelNorFlash::StartBusy(double seconds, uint64_t nowPs) {
  busy_ = true;
  // Seconds are scaled, then turned into picoseconds. A hang sets the end to the maximum, so only
  // RESET# ends the operation.
  busyUntil_ =
      operationsHang_ ? UINT64_MAX : nowPs + static_cast<uint64_t>(seconds * busyScale_ * 1e12);
}

uint16_t TIntelNorFlash::Status() const {
  // SR.7 is derived from busy_; status_ never holds it.
  return static_cast<uint16_t>((busy_ ? 0 : kReady) | status_);
}

uint16_t TIntelNorFlash::Read(uint32_t wordAddress) const {
  // While busy, every mode reads the status.
  if (busy_) return Status();
  switch (mode_) {
    case TMode::Status:
      return Status();
    case TMode::Identifier: {
      // Manufacturer and device at the start of the flash, each block's lock state
      // at its offset 2.
      const uint32_t block = BlockOf(wordAddress);
      const uint32_t offset = wordAddress - blockStarts_[block];
      // Bit 0 is locked and bit 1 is locked down. Offset 2 is checked first, so it also applies in
      // block 0.
      if (offset == 2) return static_cast<uint16_t>(locked_[block] | lockedDown_[block] << 1);
      if (wordAddress == 0) return part_.Manufacturer;
      if (wordAddress == 1) return part_.Device;
      return 0;
    }
    case TMode::Query: {
      // The query space repeats every 0x400 words, and the table starts at offset 0x10.
      const uint32_t offset = wordAddress & 0x3FF;
      return offset >= 0x10 && offset - 0x10 < part_.Cfi.size() ? part_.Cfi[offset - 0x10] : 0;
    }
    case TMode::Array:
      break;
  }
  return static_cast<uint16_t>(memory_[wordAddress * 2] | memory_[wordAddress * 2 + 1] << 8);
}
