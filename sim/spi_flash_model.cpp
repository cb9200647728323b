/*
 * Simulates a serial NOR flash at pin level. SetPins is the single entry point: it compares chip
 * select and clock with their last levels and calls Select, RisingEdge, FallingEdge and Deselect
 * in that order. RisingEdge collects input bits and FallingEdge sends output bits. ByteIn decodes
 * the first byte through Decode into kind_ and the address and dummy byte counts, then gathers
 * address, page and status bytes. Writes, erases and mode changes take effect only in Deselect,
 * which starts a busy period timed in picoseconds. SetPins, Busy and Status all call Advance
 * first, which ends the write cycle once its deadline has passed.
 */
#include "spi_flash_model.h"

#include <algorithm>
#include <iterator>

#include "flash_parts.h"
#include "platform/flash_catalogue.h"
#include "platform/pinloom_error.h"
#include "sim_files.h"

namespace {

constexpr uint8_t kWrsr = 0x01, kPp = 0x02, kRead = 0x03, kWrdi = 0x04, kRdsr = 0x05, kWren = 0x06,
                  kFastRead = 0x0B, kFastRead4 = 0x0C, kPp4 = 0x12, kRead4 = 0x13, kSfdp = 0x5A,
                  kRdid2 = 0x9E, kRdid = 0x9F, kRes = 0xAB, kEnter4 = 0xB7, kDp = 0xB9, kBe = 0xC7,
                  kExit4 = 0xE9;

}  // namespace

// The position in kSpiFlashParts is the TM25PXType value, so the table order must match the enum.
TM25PXType M25PXTypeFromName(const std::string& name) {
  for (size_t i = 0; i < std::size(kSpiFlashParts); ++i)
    if (name == kSpiFlashParts[i].Name) return static_cast<TM25PXType>(i);
  throw EPinloomError("unknown SPI flash type '" + name + "' (M25PX16, M25PX32 or M25PX64)");
}

TM25PXFlash::TM25PXFlash(TM25PXType type, double busyScale)
    : TM25PXFlash(SimSpiPart(kSpiFlashParts[static_cast<size_t>(type)].Name), busyScale) {}

TM25PXFlash::TM25PXFlash(TSimSpiPart part, double busyScale)
    : part_(std::move(part)), busyScale_(busyScale), memory_(part_.Size, 0xFF) {}

void TM25PXFlash::Decode(uint8_t opcode) {
  // The plain read, program and erase opcodes follow the current address mode; the dedicated
  // 4-byte opcodes below always take 4 address bytes.
  const uint32_t address = fourByteMode_ ? 4 : 3;
  addressBytes_ = 0;
  dummyBytes_ = 0;
  // These fields are cleared first, so an unknown opcode ends with kind None, which ByteIn
  // ignores.
  erase_ = nullptr;
  kind_ = TKind::None;
  auto set = [&](TKind kind, uint32_t addressBytes, uint32_t dummyBytes = 0) {
    kind_ = kind;
    addressBytes_ = addressBytes;
    dummyBytes_ = dummyBytes;
  };
  switch (opcode) {
    case kRead:
      return set(TKind::Read, address);
    case kFastRead:
      return set(TKind::Read, address, 1);
    case kPp:
      return set(TKind::Program, address);
    case kRdsr:
      return set(TKind::Status, 0);
    case kRdid:
      return set(TKind::Id, 0);
    case kRdid2:
      return set(part_.AnswersRdid9E ? TKind::Id : TKind::None, 0);
    case kWrsr:
      return set(TKind::WriteStatus, 0);
    case kWren:
      return set(TKind::WriteEnable, 0);
    case kWrdi:
      return set(TKind::WriteDisable, 0);
    case kBe:
      return set(TKind::ChipErase, 0);
    case kDp:
      return set(TKind::DeepPowerDown, 0);
    case kRes:
      return set(TKind::Release, 0);
    case kSfdp:
      // SFDP takes 3 address bytes and one dummy byte in either address mode; a part without a
      // table ignores it.
      return set(part_.Sfdp.empty() ? TKind::None : TKind::Sfdp, 3, 1);
    default:
      break;
  }
  if (part_.FourByte) {
    switch (opcode) {
      case kRead4:
        return set(TKind::Read, 4);
      case kFastRead4:
        return set(TKind::Read, 4, 1);
      case kPp4:
        return set(TKind::Program, 4);
      case kEnter4:
        return set(TKind::Enter4, 0);
      case kExit4:
        return set(TKind::Exit4, 0);
      default:
        break;
    }
  }
  // The base opcode uses the current address width and the Opcode4 variant always uses 4.
  for (const TSimSpiErase& e : part_.Erases) {
    if (opcode == e.Opcode || (part_.FourByte && e.Opcode4 != 0 && opcode == e.Opcode4)) {
      set(TKind::Erase, opcode == e.Opcode ? address : 4);
      erase_ = &e;
    }
  }
}

void TM25PXFlash::Advance(uint64_t nowPs) {
  if (busy_ && nowPs >= busyUntil_) {
    busy_ = false;
    status_ &= static_cast<uint8_t>(~kWel);  // WEL clears when the write cycle ends
  }
}

bool TM25PXFlash::Busy(uint64_t nowPs) {
  Advance(nowPs);
  return busy_;
}

uint8_t TM25PXFlash::Status(uint64_t nowPs) {
  Advance(nowPs);
  // WIP is derived from busy_ at the moment of the read rather than stored in status_.
  return static_cast<uint8_t>(status_ | (busy_ ? kWip : 0));
}

void TM25PXFlash::StartBusy(double seconds, uint64_t nowPs) {
  busy_ = true;
  busySeconds_ += seconds * busyScale_;
  // Example: 0.001 s with busyScale 0.5 gives busyUntil = now + 500000000 ps, and busySeconds_
  // grows by 0.0005.
  busyUntil_ = nowPs + static_cast<uint64_t>(seconds * busyScale_ * 1e12);
}

void TM25PXFlash::SetPins(bool csN, bool clock, bool d, uint64_t nowPs) {
  Advance(nowPs);
  // S# falling is seen before a clock edge of the same moment, S# rising after it.
  if (csN_ && !csN) Select();
  // Clock edges count only while selected; clock changes while deselected just update clock_.
  if (selected_ && clock != clock_) {
    if (clock) {
      RisingEdge(d);
    } else {
      FallingEdge(nowPs);
    }
  }
  if (!csN_ && csN) Deselect(nowPs);
  csN_ = csN;
  clock_ = clock;
}

void TM25PXFlash::Select() {
  selected_ = true;
  bitsIn_ = 0;
  shiftIn_ = 0;
  opcode_ = 0;
  ignored_ = false;
  outputActive_ = false;
  outputIndex_ = 0;
  outBit_ = 0;
  pageBytes_ = 0;
  // Unwritten page positions stay 0xFF, which leaves memory unchanged when Deselect ANDs the page
  // in.
  page_.fill(0xFF);
}

void TM25PXFlash::RisingEdge(bool d) {
  // Bits arrive most significant first.
  shiftIn_ = static_cast<uint8_t>((shiftIn_ << 1) | (d ? 1 : 0));
  ++bitsIn_;
  if (bitsIn_ % 8 == 0) ByteIn(shiftIn_);
}

void TM25PXFlash::FallingEdge(uint64_t nowPs) {
  if (!outputActive_) return;
  // A new byte is fetched on the first falling edge of each byte and sent most significant bit
  // first.
  if (outBit_ == 0) outByte_ = NextOutputByte(nowPs);
  q_ = (outByte_ >> (7 - outBit_)) & 1;
  qDriven_ = true;
  outBit_ = (outBit_ + 1) & 7;
}

void TM25PXFlash::ByteIn(uint8_t b) {
  // Example: READ in 3-byte mode takes the opcode at index 0 and the address at 1..3, and index 3
  // starts the output.
  const uint32_t index = bitsIn_ / 8 - 1;  // byte number within this selection
  if (index == 0) {
    opcode_ = b;
    Decode(b);
    if (deepPowerDown_) {
      // In deep power-down, only the release command is decoded.
      ignored_ = kind_ != TKind::Release;
    } else if (busy_) {
      ignored_ = kind_ != TKind::Status;  // only RDSR is decoded during a write cycle
    }
    ignored_ = ignored_ || kind_ == TKind::None;
    address_ = 0;
    if (!ignored_ && (kind_ == TKind::Status || kind_ == TKind::Id)) outputActive_ = true;
    return;
  }
  if (ignored_) return;
  if (index <= addressBytes_) {
    address_ = (address_ << 8) | b;
    // The full address is masked to the part's size, except for SFDP, whose address indexes the
    // table.
    if (index == addressBytes_ && kind_ != TKind::Sfdp) address_ &= AddressMask();
  }
  // FAST_READ starts its output only after the dummy byte, at index 4 in 3-byte mode.
  if (index == addressBytes_ + dummyBytes_ && (kind_ == TKind::Read || kind_ == TKind::Sfdp)) {
    outputActive_ = true;
  } else if (index > addressBytes_ && kind_ == TKind::Program) {
    // Bytes past the end of the page wrap to its start; later bytes overwrite.
    page_[(address_ + pageBytes_) & 0xFF] = b;
    ++pageBytes_;
  } else if (index == 1 && kind_ == TKind::WriteStatus) {
    wrsrValue_ = b;
  }
}

uint8_t TM25PXFlash::NextOutputByte(uint64_t nowPs) {
  const uint32_t i = outputIndex_++;
  switch (kind_) {
    case TKind::Status:
      return Status(nowPs);
    case TKind::Id:
      if (i < 3) return part_.Jedec[i];
      // Any byte after this one reads as 0x00.
      if (i == 3) return 0x10;  // 16 bytes of factory data follow
      return 0x00;
    case TKind::Read: {
      const uint8_t v = memory_[address_];
      // Sequential reads wrap at the end of memory through AddressMask.
      address_ = (address_ + 1) & AddressMask();
      return v;
    }
    case TKind::Sfdp: {
      const uint32_t at = address_++;
      // Reads past the end of the table give 0xFF.
      return at < part_.Sfdp.size() ? part_.Sfdp[at] : 0xFF;
    }
    default:
      return 0xFF;
  }
}

void TM25PXFlash::Deselect(uint64_t nowPs) {
  selected_ = false;
  outputActive_ = false;
  qDriven_ = false;
  q_ = true;
  // A command takes effect only when it was decoded and S# rises after a whole number of bytes.
  if (ignored_ || bitsIn_ == 0 || bitsIn_ % 8 != 0) return;  // S# not high on a byte boundary
  const uint32_t bytes = bitsIn_ / 8;
  const bool wel = (status_ & kWel) != 0;
  const uint32_t commandBytes = 1 + addressBytes_;
  switch (kind_) {
    case TKind::WriteEnable:
      if (bytes == 1) status_ |= kWel;
      break;
    case TKind::WriteDisable:
      if (bytes == 1) status_ &= static_cast<uint8_t>(~kWel);
      break;
    case TKind::WriteStatus:
      if (bytes == 2 && wel) {
        // Bits 0, 1 and 6 are not written.
        status_ = static_cast<uint8_t>((status_ & 0x43) | (wrsrValue_ & 0xBC));
        StartBusy(TSpiFlashTimes::WriteStatusTypical, nowPs);
      }
      break;
    case TKind::Program:
      // At least one data byte must follow the opcode and address.
      if (bytes > commandBytes && wel) {
        const uint32_t base = address_ & ~0xFFu;
        // AND models programming, which can only clear bits; only erasing sets them back to 1.
        for (uint32_t k = 0; k < 256; ++k) memory_[base + k] &= page_[k];
        StartBusy(part_.PageProgram, nowPs);
      }
      break;
    case TKind::Erase:
      if (bytes == commandBytes && wel) {
        // Aligns down to the erase block: size 0x10000 and address 0x12345 give base 0x10000.
        const uint32_t base = address_ & ~(erase_->Size - 1);
        std::fill_n(memory_.begin() + base, erase_->Size, 0xFF);
        StartBusy(erase_->Typical, nowPs);
      }
      break;
    case TKind::ChipErase:
      if (bytes == 1 && wel) {
        std::fill(memory_.begin(), memory_.end(), 0xFF);
        StartBusy(part_.ChipErase, nowPs);
      }
      break;
    case TKind::Enter4:
      if (bytes == 1) fourByteMode_ = true;
      break;
    case TKind::Exit4:
      if (bytes == 1) fourByteMode_ = false;
      break;
    case TKind::DeepPowerDown:
      if (bytes == 1) deepPowerDown_ = true;
      break;
    case TKind::Release:
      // Release wakes the device whatever the byte count.
      deepPowerDown_ = false;
      break;
    default:
      break;
  }
}

void TM25PXFlash::LoadFile(const std::string& path) {
  const std::string image = ReadSimFile(path, "the SPI flash image");
  // A shorter image leaves the rest erased; a longer one is cut to the memory size.
  std::fill(memory_.begin(), memory_.end(), 0xFF);
  std::copy_n(image.begin(), std::min(image.size(), memory_.size()), memory_.begin());
}

void TM25PXFlash::DumpFile(const std::string& path) const {
  WriteSimFile(path, memory_, "the SPI flash dump");
}
