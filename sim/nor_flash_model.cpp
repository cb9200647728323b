/*
 * Models a flash with the unlock-cycle command set. SetPins first calls Advance to apply elapsed
 * time, then decodes write and read cycles. Each finished write goes to Write, a state machine
 * over TState for the unlock, program, buffer-program, erase, autoselect and CFI sequences. Reads
 * come from ReadValue, which shows status bits during and after a failed operation. Program and
 * erase change memory_ at once, except that sector erases wait in a window, where more 30h
 * commands add sectors, until Advance erases them. memory_ is in bytes; in word mode addresses are
 * word indices. The base class's image loading and dumping are defined here too.
 */
#include "nor_flash_model.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "flash_parts.h"
#include "platform/flash_catalogue.h"
#include "platform/pinloom_error.h"
#include "sim_files.h"

namespace {

// The sector-erase window is a fixed time of the chip's logic, not a busy time: it is
// not scaled.
constexpr uint64_t kEraseWindowPs =
    static_cast<uint64_t>(TNorFlashTimes::SectorEraseWindow * 1e12 + 0.5);

}  // namespace

// A part's index in kNorFlashParts is its type value; an unknown name throws.
TS29GLType S29GLTypeFromName(const std::string& name) {
  for (size_t i = 0; i < std::size(kNorFlashParts); ++i)
    if (name == kNorFlashParts[i].Name) return static_cast<TS29GLType>(i);
  throw EPinloomError("unknown NOR flash type '" + name + "' (S29GL128N, S29GL256N or S29GL512N)");
}

TS29GLFlash::TS29GLFlash(TS29GLType type, double busyScale, bool wpProtectsHighest)
    : TS29GLFlash(SimNorPart(kNorFlashParts[static_cast<size_t>(type)].Name), busyScale,
                  wpProtectsHighest) {}

TS29GLFlash::TS29GLFlash(TSimNorPart part, double busyScale, bool wpProtectsHighest)
    : TSimNorChip(part.Size),
      part_(std::move(part)),
      busyScale_(busyScale),
      wpProtectsHighest_(wpProtectsHighest) {
  // Here the starts are byte addresses. Two sectors of 0x20000 bytes give 0, 0x20000 and the end
  // 0x40000.
  uint32_t start = 0;
  for (const TSimNorRegion& r : part_.Regions) {
    for (uint32_t k = 0; k < r.Sectors; ++k, start += r.SectorBytes) sectorStarts_.push_back(start);
  }
  sectorStarts_.push_back(start);  // the end
  // One erase-pending flag per sector.
  erasing_.assign(Sectors(), false);
}

void TS29GLFlash::EraseSector(uint32_t sector) {
  std::fill(memory_.begin() + sectorStarts_[sector], memory_.begin() + sectorStarts_[sector + 1],
            0xFF);
}

bool TS29GLFlash::TimeDependent() const {
  return state_ == TState::Busy || state_ == TState::EraseWindow;
}

bool TS29GLFlash::IsUnlockA(uint32_t a) const {
  // The unlock address is 0x555 in word mode and 0xAAA in byte mode. Only the low 11 or 12 address
  // bits are compared.
  return wordMode_ ? (a & 0x7FF) == 0x555 : (a & 0xFFF) == 0xAAA;
}

bool TS29GLFlash::IsUnlockB(uint32_t a) const {
  return wordMode_ ? (a & 0x7FF) == 0x2AA : (a & 0xFFF) == 0x555;
}

uint32_t TS29GLFlash::SectorOf(uint32_t a) const {
  // Word-mode addresses are doubled to search the byte table.
  const uint32_t byteAddress = wordMode_ ? a * 2 : a;
  const auto next = std::upper_bound(sectorStarts_.begin(), sectorStarts_.end(), byteAddress);
  return static_cast<uint32_t>(next - sectorStarts_.begin()) - 1;
}

bool TS29GLFlash::Protected(uint32_t sector) const {
  // Only while WP# is low, and only one sector: the highest or the lowest.
  if (pins_.WpN) return false;
  return sector == (wpProtectsHighest_ ? Sectors() - 1 : 0);
}

void TS29GLFlash::StartBusy(TOp op, double seconds, uint64_t fromPs, bool exceeded) {
  op_ = op;
  state_ = TState::Busy;
  // The end counts from fromPs. After an erase window, that is the window's end, not the current
  // call time.
  busyUntil_ =
      operationsHang_ ? UINT64_MAX : fromPs + static_cast<uint64_t>(seconds * busyScale_ * 1e12);
  // A program that needed a 0 turned into a 1 ends in Exceeded, not Read.
  exceedAtEnd_ = exceeded;
}

void TS29GLFlash::Advance(uint64_t nowPs) {
  // Sectors gathered in the window are erased only now, and busy starts from the window's end.
  if (state_ == TState::EraseWindow && nowPs >= windowUntil_) {
    uint32_t n = 0;
    for (uint32_t s = 0; s < Sectors(); ++s) {
      if (!erasing_[s]) continue;
      EraseSector(s);
      ++n;
    }
    // Erase time is per sector: 3 sectors take 3 typical sector times.
    StartBusy(TOp::Erase, n * TNorFlashTimes::SectorEraseTypical, windowUntil_, false);
  }
  if (state_ == TState::Busy && nowPs >= busyUntil_) {
    // Exceeded holds until an F0h command.
    if (exceedAtEnd_) {
      state_ = TState::Exceeded;
    } else {
      state_ = TState::Read;
      op_ = TOp::None;
      std::fill(erasing_.begin(), erasing_.end(), false);
    }
  }
}

void TS29GLFlash::SetPins(const TNorPins& pins, uint64_t nowPs) {
  // Time is applied before the new pins, so this cycle sees an operation that has already ended.
  Advance(nowPs);
  pins_ = pins;
  // BYTE# high is word mode.
  wordMode_ = pins.ByteN;
  if (!pins.ResetN) {
    // Hardware reset: any operation ends, the chip reads array data afterwards and
    // drives nothing while RESET# is low.
    state_ = TState::Read;
    op_ = TOp::None;
    aborted_ = false;
    std::fill(erasing_.begin(), erasing_.end(), false);
    writeActive_ = readActive_ = false;
    driveMask_ = 0;
    return;
  }
  const bool write = !pins.CeN && !pins.WeN && pins.OeN;
  const bool read = !pins.CeN && !pins.OeN && pins.WeN;
  // In byte mode, DQ15 carries the lowest address bit. Address 0x10 with DQ15 high gives byte
  // 0x21.
  const uint32_t address = wordMode_
                               ? pins.Address & (Size() / 2 - 1)
                               : ((pins.Address << 1) | ((pins.Data >> 15) & 1)) & (Size() - 1);
  // Data is taken on the first rising edge of WE# / CE#, i.e. as it stood while the
  // write was still active; the address on the later falling edge.
  if (writeActive_ && !write) Write(latchedAddress_, latchedData_, nowPs);
  if (write) {
    if (!writeActive_) latchedAddress_ = address;
    // Byte mode takes only DQ0 to DQ7.
    latchedData_ = wordMode_ ? pins.Data : static_cast<uint16_t>(pins.Data & 0xFF);
  }
  // Counts the start of each read cycle; the toggle bits flip on its parity.
  if (read && !readActive_) ++readCycles_;
  writeActive_ = write;
  readActive_ = read;
  if (read) {
    driveMask_ = wordMode_ ? 0xFFFF : 0x00FF;
    // Byte mode drives only DQ0 to DQ7.
    driveValue_ = static_cast<uint16_t>(ReadValue(address) & driveMask_);
  } else {
    driveMask_ = 0;
  }
}

// Returns false when data asks for a 0 to become 1: old 0x0F with data 0x1F gives 0x10, yet the
// cell keeps 0x0F.
bool TS29GLFlash::ProgramValue(uint32_t a, uint16_t data) {
  if (wordMode_) {
    uint8_t* p = &memory_[static_cast<size_t>(a) * 2];
    const uint16_t old = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const uint16_t now = old & data;
    p[0] = static_cast<uint8_t>(now);
    p[1] = static_cast<uint8_t>(now >> 8);
    return (~old & data) == 0;
  }
  uint8_t& b = memory_[a];
  const uint8_t old = b;
  b = static_cast<uint8_t>(old & data);
  return (~old & data & 0xFF) == 0;
}

// Marks the buffer program aborted. Status then shows DQ1, and DQ7 is based on lastData.
void TS29GLFlash::Abort(uint16_t lastData) {
  state_ = TState::Aborted;
  aborted_ = true;
  op_ = TOp::Program;
  opData_ = lastData;
}

void TS29GLFlash::Write(uint32_t a, uint16_t data, uint64_t nowPs) {
  const uint8_t cmd = static_cast<uint8_t>(data);
  // A CFI query is entered at word 0x55, or byte 0xAA.
  const bool cfiAddress = wordMode_ ? (a & 0x7FF) == 0x55 : (a & 0xFFF) == 0xAA;
  switch (state_) {
    case TState::Read:
      // In read state, any write except the first unlock cycle or the query is ignored.
      if (IsUnlockA(a) && cmd == 0xAA) {
        state_ = TState::Unlock1;
      } else if (cfiAddress && cmd == 0x98) {
        state_ = TState::Cfi;
        afterCfi_ = TState::Read;
      }
      return;
    case TState::Unlock1:
      state_ = IsUnlockB(a) && cmd == 0x55 ? TState::Unlock2 : TState::Read;
      return;
    case TState::Unlock2:
      // Returns to read first, so an unknown third cycle ends the sequence. 25h is accepted at any
      // address, which picks the sector.
      ToRead();
      if (IsUnlockA(a) && cmd == 0x90) state_ = TState::Autoselect;
      if (IsUnlockA(a) && cmd == 0xA0) state_ = TState::ProgramSetup;
      if (IsUnlockA(a) && cmd == 0x80) state_ = TState::EraseSetup;
      if (cmd == 0x25) {
        state_ = TState::BufferCount;
        bufferSector_ = SectorOf(a);
      }
      return;
    case TState::ProgramSetup: {
      ToRead();
      // A protected sector ignores the program with no busy time.
      if (Protected(SectorOf(a))) return;  // ignored on a protected sector
      opData_ = data;
      const bool ok = ProgramValue(a, data);
      StartBusy(TOp::Program, TNorFlashTimes::WordProgramTypical, nowPs, !ok);
      return;
    }
    case TState::Autoselect:
      // F0h leaves autoselect. A query from here returns to autoselect.
      if (cmd == 0xF0) ToRead();
      if (cfiAddress && cmd == 0x98) {
        state_ = TState::Cfi;
        afterCfi_ = TState::Autoselect;
      }
      return;
    case TState::Cfi:
      if (cmd == 0xF0) state_ = afterCfi_;  // back to where the query was entered from
      return;
    case TState::EraseSetup:
      // Erase needs a second unlock pair before its command.
      state_ = IsUnlockA(a) && cmd == 0xAA ? TState::EraseUnlock1 : TState::Read;
      return;
    case TState::EraseUnlock1:
      state_ = IsUnlockB(a) && cmd == 0x55 ? TState::EraseUnlock2 : TState::Read;
      return;
    case TState::EraseUnlock2:
      ToRead();
      if (IsUnlockA(a) && cmd == 0x10) {
        uint32_t n = 0;
        // Chip erase skips the protected sector, and its time scales with the sectors erased.
        for (uint32_t s = 0; s < Sectors(); ++s) {
          if (Protected(s)) continue;
          erasing_[s] = true;
          EraseSector(s);
          ++n;
        }
        StartBusy(TOp::Erase, n * TNorFlashTimes::SectorEraseTypical, nowPs, false);
      } else if (cmd == 0x30) {
        std::fill(erasing_.begin(), erasing_.end(), false);
        // The window opens even when the addressed sector is protected and so is not marked.
        if (!Protected(SectorOf(a))) erasing_[SectorOf(a)] = true;
        op_ = TOp::Erase;
        state_ = TState::EraseWindow;
        windowUntil_ = nowPs + kEraseWindowPs;
      }
      return;
    case TState::EraseWindow:
      if (cmd == 0x30) {
        if (!Protected(SectorOf(a))) erasing_[SectorOf(a)] = true;
        // Each added sector restarts the window.
        windowUntil_ = nowPs + kEraseWindowPs;
      } else {
        // Any other command in the window cancels the erase.
        ToRead();
        op_ = TOp::None;
        std::fill(erasing_.begin(), erasing_.end(), false);
      }
      return;
    case TState::BufferCount: {
      // At most 16 words or 32 bytes, one 32-byte page; a larger count aborts.
      const uint32_t limit = wordMode_ ? 15 : 31;
      if (cmd > limit) {
        Abort(data);
        return;
      }
      bufferRemaining_ = cmd + 1u;
      bufferLoads_.clear();
      bufferPageSet_ = false;
      state_ = TState::BufferLoad;
      return;
    }
    case TState::BufferLoad: {
      // The loads must stay in the setup sector and in one 32-byte page.
      const uint32_t page = wordMode_ ? a >> 4 : a >> 5;  // 32-byte pages
      if (SectorOf(a) != bufferSector_ || (bufferPageSet_ && page != bufferPage_)) {
        Abort(data);
        return;
      }
      bufferPage_ = page;
      bufferPageSet_ = true;
      bufferLoads_.push_back({a, data});
      if (--bufferRemaining_ == 0) state_ = TState::BufferConfirm;
      return;
    }
    case TState::BufferConfirm: {
      if (cmd != 0x29 || SectorOf(a) != bufferSector_) {
        // DQ7 during the abort follows the last loaded value.
        Abort(bufferLoads_.back().second);
        return;
      }
      ToRead();
      if (Protected(bufferSector_)) return;
      bool ok = true;
      // ok is evaluated after the program, so every word is programmed even after one fails.
      for (const auto& [addr, value] : bufferLoads_) ok = ProgramValue(addr, value) && ok;
      opData_ = bufferLoads_.back().second;
      const size_t bytes = bufferLoads_.size() * (wordMode_ ? 2 : 1);
      // Time is per 32-byte page begun: 20 bytes counts as 1 page.
      StartBusy(
          TOp::Program,
          TNorFlashTimes::BufferProgramTypicalPer32Bytes * static_cast<double>((bytes + 31) / 32),
          nowPs, !ok);
      return;
    }
    case TState::Aborted:
      // Only unlock, unlock, then F0h leaves the aborted state; any break returns to Aborted.
      if (IsUnlockA(a) && cmd == 0xAA) state_ = TState::AbortUnlock1;
      return;
    case TState::AbortUnlock1:
      state_ = IsUnlockB(a) && cmd == 0x55 ? TState::AbortUnlock2 : TState::Aborted;
      return;
    case TState::AbortUnlock2:
      if (IsUnlockA(a) && cmd == 0xF0) {
        ToRead();
        aborted_ = false;
        op_ = TOp::None;
      } else {
        state_ = TState::Aborted;
      }
      return;
    case TState::Busy:
      return;  // commands are ignored while an embedded operation runs
    case TState::Exceeded:
      // F0h at any address clears the exceeded state.
      if (cmd == 0xF0) {
        ToRead();
        op_ = TOp::None;
        std::fill(erasing_.begin(), erasing_.end(), false);
      }
      return;
  }
}

uint16_t TS29GLFlash::StatusValue(uint32_t a) const {
  // Successive read cycles alternate the toggle bits.
  const bool toggle = (readCycles_ & 1) != 0;
  uint16_t s = 0;
  // DQ7 shows the inverse of the data's bit 7: data 0x80 reads DQ7 as 0.
  if (op_ == TOp::Program) s |= (opData_ & kDQ7) ^ kDQ7;
  if (toggle) s |= kDQ6;
  if (state_ == TState::Exceeded) s |= kDQ5;
  if (op_ == TOp::Erase) {
    // DQ3 is set once the erase window has closed.
    if (state_ != TState::EraseWindow) s |= kDQ3;
    // DQ2 toggles only on a sector being erased.
    if (toggle && erasing_[SectorOf(a)]) s |= kDQ2;
  }
  if (aborted_) s |= kDQ1;
  return s;
}

uint16_t TS29GLFlash::AutoselectWord(uint32_t wa) const {
  // Selected by the low byte of the word address; any other offset reads 0.
  switch (wa & 0xFF) {
    case 0x00:
      return 0x0001;
    case 0x01:
      return part_.DeviceId[0];
    case 0x0E:
      return part_.DeviceId[1];
    case 0x0F:
      return part_.DeviceId[2];
    case 0x02:
      // SectorOf expects the current mode's units, so the word address is doubled in byte mode.
      return Protected(SectorOf(wordMode_ ? wa : wa * 2)) ? 0x0001 : 0x0000;
    default:
      return 0x0000;
  }
}

uint16_t TS29GLFlash::CfiWord(uint32_t wa) const {
  // The table is served from word offset 0x10.
  const uint32_t off = wa & 0xFF;
  return off >= 0x10 && off - 0x10 < part_.Cfi.size() ? part_.Cfi[off - 0x10] : 0x0000;
}

uint16_t TS29GLFlash::ReadValue(uint32_t a) const {
  switch (state_) {
    case TState::Busy:
    case TState::EraseWindow:
    case TState::Exceeded:
    case TState::Aborted:
    case TState::AbortUnlock1:
    case TState::AbortUnlock2:
      return StatusValue(a);
    case TState::Autoselect: {
      const uint16_t w = AutoselectWord(WordAddressOf(a));
      return wordMode_ ? w : static_cast<uint16_t>(w & 0xFF);
    }
    case TState::Cfi: {
      const uint16_t w = CfiWord(WordAddressOf(a));
      return wordMode_ ? w : static_cast<uint16_t>(w & 0xFF);
    }
    default:
      break;
  }
  // Array words are stored low byte first.
  if (wordMode_) {
    const uint8_t* p = &memory_[static_cast<size_t>(a) * 2];
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  return memory_[a];
}

void TSimNorChip::LoadFile(const std::string& path) {
  const std::string image = ReadSimFile(path, "the NOR flash image");
  // The flash is erased first, then takes the image's start; bytes beyond the flash's size are
  // dropped.
  std::fill(memory_.begin(), memory_.end(), 0xFF);
  std::copy_n(image.begin(), std::min(image.size(), memory_.size()), memory_.begin());
}

void TSimNorChip::DumpFile(const std::string& path) const {
  WriteSimFile(path, memory_, "the NOR flash dump");
}
