// The scan engine: raw scans of the whole chain, scans of the selected device with the
// others held in BYPASS, and ShiftCurrentData.

#include "jtag/scan_engine.h"

#include "jtag/adapter_connection.h"
#include "jtag/scan_recorder.h"

TScanEngine::TScanEngine(TAdapterConnection& adapter, TScanTarget& target)
    : adapter_(adapter), target_(target) {}

// Sends one scan the way the target's current mode asks: a queued write, a queued write-read, an
// immediate write, or an immediate write-read into the read area. `place` locates the caller's
// register in the stream, so read-back bookkeeping and recorder expectations point at it and not
// at bypass bits.
FTC_STATUS TScanEngine::RawScan(int32_t reg, const uint8_t* data, uint32_t bits,
                                TRegisterPlace place) {
  // Refused before the adapter is called: 0 bits, or more bits than the write area's
  // kReadAreaOffset bytes hold (524280 bits).
  if (bits == 0 || bits > kMaxScanBits) return kScanRefusedStatus;
  TJtagLibrary& library = adapter_.Library();
  const FTC_HANDLE handle = adapter_.Handle();
  const auto bytes = static_cast<uint32_t>(BytesForBits(bits));
  const TShiftMode mode = target_.Mode();
  // A place of 0 bits means the register is the whole stream, as for ShiftIR and ShiftDR.
  const uint32_t registerBits = place.Bits != 0 ? place.Bits : bits;
  // Cleared on every path, so after a queued, write-only or failed scan ExpectReadBit finds serial
  // 0 and tells the recorder nothing.
  lastRead_ = {};
  if (mode.AddOnly && mode.WriteOnly) {
    return library.JTAG_AddDeviceWriteCmd(handle, reg, bits, data, bytes, kEndStateRunTestIdle);
  }
  // Queued read-back is appended from the next byte boundary, so the register starts at
  // queuedReadBytes_ * 8 plus the bypass bits ahead. E.g. after one 3-byte queued read, a scan
  // with 6 bits ahead gets FirstBit 24 + 6 = 30.
  if (mode.AddOnly) {
    const FTC_STATUS status =
        library.JTAG_AddDeviceWriteReadCmd(handle, reg, bits, data, bytes, kEndStateRunTestIdle);
    if (status == FTC_SUCCESS) {
      queued_.push_back({queuedReadBytes_ * 8 + place.Ahead, registerBits, library.LastScanSerial(),
                         place.Ahead});
      queuedReadBytes_ += bytes;
    }
    return status;
  }
  if (mode.WriteOnly) {
    return library.JTAG_Write(handle, reg, bits, data, bytes, kEndStateRunTestIdle);
  }
  uint32_t returned = 0;
  const FTC_STATUS status = library.JTAG_WriteRead(handle, reg, bits, data, bytes, ReadArea(),
                                                   &returned, kEndStateRunTestIdle);
  if (status == FTC_SUCCESS) lastRead_ = {0, registerBits, library.LastScanSerial(), place.Ahead};
  // A short read adds kShortReadStatus, so even a successful library status no longer equals
  // FTC_SUCCESS.
  return returned == bytes ? status : status + kShortReadStatus;
}

FTC_STATUS TScanEngine::ShiftIR(uint32_t bits) {
  // Counted before RawScan runs, so refused or failed IR scans count too.
  ++instructionScans_;
  return RawScan(kInstructionRegister, WriteArea(), bits);
}

FTC_STATUS TScanEngine::ShiftDR(uint32_t bits) {
  return RawScan(kDataRegister, WriteArea(), bits);
}

// The device list and the IR-length flags must both have DeviceCount entries. A chain of one
// device needs no padding, so its own IR length may be unknown.
bool TScanEngine::ChainAllowsScanAt(int32_t position) const {
  const int32_t count = chain_.DeviceCount;
  if (count <= 0 || position < 0 || position >= count) return false;
  if (chain_.Devices.size() != static_cast<size_t>(count) ||
      chain_.IRLenKnown.size() != static_cast<size_t>(count)) {
    return false;
  }
  if (count == 1) return true;
  // The padding needs every other device's length.
  for (int32_t j = 0; j < count; ++j) {
    if (j != position && !chain_.IRLenKnown[static_cast<size_t>(j)]) return false;
  }
  return true;
}

// In IR scans each other device takes its full IR length; in DR scans its bypass register is one
// bit. E.g. IR lengths 4, 5, 6 give 15 IR bits or 3 DR bits.
uint32_t TScanEngine::BypassBits(bool instruction, int32_t from, int32_t to) const {
  uint32_t bits = 0;
  for (int32_t j = from; j < to; ++j) {
    bits += instruction ? chain_.Devices[static_cast<size_t>(j)].IRLen : 1u;
  }
  return bits;
}

// E.g. IR lengths 4, 5, 6 (index 0 nearest TDI), position 1, 5 IR bits: ahead is device 2's 6
// bits, behind is device 0's 4 bits, total is 15, and image bits 0..4 go to stream bits 6..10.
const uint8_t* TScanEngine::SelectedStream(bool instruction, int32_t position, uint32_t bits,
                                           uint32_t& total, uint32_t& ahead) {
  if (bits == 0 || !ChainAllowsScanAt(position)) return nullptr;
  total = bits;
  ahead = 0;
  if (chain_.DeviceCount == 1) return WriteArea();
  // Stream order: the devices between the selected one and TDO, the register, then
  // the devices between TDI and the selected one. The image stays as it is.
  ahead = BypassBits(instruction, position + 1, chain_.DeviceCount);
  const uint32_t behind = BypassBits(instruction, 0, position);
  // Summed in 64 bits, so a long chain cannot wrap before the write-area check.
  const uint64_t all = uint64_t{ahead} + bits + behind;
  if (all > kMaxScanBits) return nullptr;
  total = static_cast<uint32_t>(all);
  // Every padding bit is 1; in IR scans that loads the all-ones instruction, which IEEE 1149.1
  // defines as BYPASS.
  stream_.assign(BytesForBits(total), uint8_t{0xFF});
  CopyBits(WriteArea(), 0, stream_.data(), ahead, bits);
  return stream_.data();
}

FTC_STATUS TScanEngine::ScanSelected(bool instruction, int32_t position, uint32_t bits) {
  uint32_t total = 0;
  uint32_t ahead = 0;
  const uint8_t* stream = SelectedStream(instruction, position, bits, total, ahead);
  if (stream == nullptr) return kScanRefusedStatus;
  const int32_t reg = instruction ? kInstructionRegister : kDataRegister;
  if (chain_.DeviceCount == 1) return RawScan(reg, stream, bits);
  // After this scan, read-area bits ahead..ahead+bits-1 move down to 0..bits-1; e.g. 6 bits ahead
  // moves bits 6..10 to 0..4.
  const FTC_STATUS status = RawScan(reg, stream, total, {ahead, bits});
  // The bits of the selected device leave TDO after those of the devices ahead of it.
  CopyBits(ReadArea(), ahead, ReadArea(), 0, bits);
  return status;
}

FTC_STATUS TScanEngine::QueueChainedScan(uint32_t readFirst, uint32_t readBits) {
  const uint32_t bits = settings_.BitCount > 0 ? static_cast<uint32_t>(settings_.BitCount) : 0;
  uint32_t total = 0;
  uint32_t ahead = 0;
  const uint8_t* stream = SelectedStream(false, target_.Position(), bits, total, ahead);
  // Only data-register settings can be chained; instruction settings are refused.
  if (settings_.Instruction || stream == nullptr) return kScanRefusedStatus;
  TJtagLibrary& library = adapter_.Library();
  const auto bytes = static_cast<uint32_t>(BytesForBits(total));
  if (readBits == 0) {
    return library.JTAG_AddDeviceWriteCmd(adapter_.Handle(), kDataRegister, total, stream, bytes,
                                          kEndStateUpdate);
  }
  // The window must lie inside the register; the second test subtracts, so readFirst + readBits
  // cannot overflow. E.g. with 16 bits and readFirst 10, readBits 6 passes and 7 is refused.
  if (readFirst >= bits || readBits > bits - readFirst) return kScanRefusedStatus;
  // The library reads from stream bit ahead + readFirst, past the bypass bits, so FirstBit holds
  // register bit readFirst.
  const FTC_STATUS status =
      library.JTAG_AddDeviceWriteReadPartCmd(adapter_.Handle(), kDataRegister, total, stream, bytes,
                                             kEndStateUpdate, ahead + readFirst, readBits);
  if (status == FTC_SUCCESS) {
    queued_.push_back({queuedReadBytes_ * 8, readBits, library.LastScanSerial(), ahead, readFirst});
    // Only the bytes of the part read back are reserved.
    queuedReadBytes_ += BytesForBits(readBits);
  }
  return status;
}

FTC_STATUS TScanEngine::ScanIR(int32_t position, uint32_t bits) {
  ++instructionScans_;
  return ScanSelected(true, position, bits);
}

FTC_STATUS TScanEngine::ScanDR(int32_t position, uint32_t bits) {
  return ScanSelected(false, position, bits);
}

TScanResult TScanEngine::ShiftCurrentData() {
  const int32_t position = target_.Position();
  const uint32_t bits = settings_.BitCount > 0 ? static_cast<uint32_t>(settings_.BitCount) : 0;
  const FTC_STATUS status = settings_.Instruction ? ScanIR(position, bits) : ScanDR(position, bits);
  // Bytes is ByteCount only on success, else 0; the result is kept for LastShift.
  lastShift_ = {status, status == FTC_SUCCESS ? settings_.ByteCount : 0};
  return lastShift_;
}

FTC_STATUS TScanEngine::ExecuteCmdSequence() {
  uint32_t returned = 0;
  const FTC_STATUS status = adapter_.Library().JTAG_ExecuteCmdSequence(
      adapter_.Handle(), ReadArea(), static_cast<uint32_t>(kReadAreaSize), &returned);
  sent_ = std::move(queued_);
  // Cleared after the move so the next batch starts empty whatever the move left behind, and
  // placement restarts at byte 0.
  queued_.clear();
  queuedReadBytes_ = 0;
  // After a failure no capture is readable: CapturedBit returns false for any index.
  if (status != FTC_SUCCESS) sent_.clear();
  return status;
}

bool TScanEngine::CapturedBit(size_t capture, uint32_t bit) const {
  if (capture >= sent_.size()) return false;
  const TCapture& c = sent_[capture];
  // E.g. FirstBit 48, RegisterBit 10, Bits 6: bit 12 reads read-area bit 50, and bits 9 and 16
  // give false. The subtraction runs only once bit >= RegisterBit holds, so it cannot wrap.
  if (bit < c.RegisterBit || bit - c.RegisterBit >= c.Bits) return false;
  const size_t at = c.FirstBit + (bit - c.RegisterBit);
  return at < kReadAreaSize * 8 && GetBit(ReadArea(), at);
}

void TScanEngine::RealignReadArea(uint32_t bits) {
  const int32_t position = target_.Position();
  if (chain_.DeviceCount <= 1 || !ChainAllowsScanAt(position)) return;
  // Counts DR bypass bits, one per device nearer TDO.
  const uint32_t ahead = BypassBits(false, position + 1, chain_.DeviceCount);
  if (uint64_t{ahead} + bits > kReadAreaSize * 8) return;
  CopyBits(ReadArea(), ahead, ReadArea(), 0, bits);
}

void TScanEngine::ExpectReadBit(uint32_t bit, bool value) {
  TScanRecorder* recorder = adapter_.Library().Recorder();
  // Serial 0 means the last RawScan recorded no immediate write-read. The recorder counts bits in
  // the whole stream, so the bypass bits ahead are added.
  if (recorder == nullptr || lastRead_.Serial == 0 || bit >= lastRead_.Bits) return;
  recorder->Expect(lastRead_.Serial, lastRead_.Ahead + bit, value);
}

void TScanEngine::ExpectCapturedBit(size_t capture, uint32_t bit, bool value) {
  TScanRecorder* recorder = adapter_.Library().Recorder();
  if (recorder == nullptr || capture >= sent_.size()) return;
  const TCapture& c = sent_[capture];
  if (bit < c.RegisterBit || bit - c.RegisterBit >= c.Bits) return;
  // The stream bit is Ahead + bit, because the register starts after the bypass bits whatever part
  // of it was read back.
  recorder->Expect(c.Serial, c.Ahead + bit, value);
}

void TScanEngine::BeginFlashWait(double seconds) {
  if (TScanRecorder* recorder = adapter_.Library().Recorder()) recorder->BeginWait(seconds);
}

void TScanEngine::EndFlashWait() {
  if (TScanRecorder* recorder = adapter_.Library().Recorder()) recorder->EndWait();
}

// Calls JTAG_WriteRead directly with local buffers, so lastRead_, the queue and the image stay as
// they are.
FTC_STATUS TScanEngine::ScanChain(bool instruction, const std::vector<std::vector<bool>>& in,
                                  std::vector<std::vector<bool>>& out) {
  if (chain_.DeviceCount <= 0 || in.size() != static_cast<size_t>(chain_.DeviceCount)) {
    return kScanRefusedStatus;
  }
  uint64_t total = 0;
  for (const std::vector<bool>& part : in) {
    if (part.empty()) return kScanRefusedStatus;
    total += part.size();
  }
  if (total > kMaxScanBits) return kScanRefusedStatus;

  // The device nearest TDO first: its bits leave the chain first.
  std::vector<uint8_t> stream(BytesForBits(total), 0);
  size_t at = 0;
  // Packed from the highest index down; e.g. in[0] of 4 bits and in[1] of 5 bits give stream bits
  // 0..4 from in[1] and 5..8 from in[0].
  for (size_t k = in.size(); k-- > 0;) {
    for (const bool bit : in[k]) PutBit(stream.data(), at++, bit);
  }
  std::vector<uint8_t> read(stream.size(), 0);
  if (instruction) ++instructionScans_;
  const auto bits = static_cast<uint32_t>(total);
  const auto bytes = static_cast<uint32_t>(stream.size());
  uint32_t returned = 0;
  FTC_STATUS status = adapter_.Library().JTAG_WriteRead(
      adapter_.Handle(), instruction ? kInstructionRegister : kDataRegister, bits, stream.data(),
      bytes, read.data(), &returned, kEndStateRunTestIdle);
  // Even on a short read, out is still filled from the buffer.
  if (returned != bytes) status += kShortReadStatus;

  out.assign(in.size(), {});
  at = 0;
  // Unpacked in the same order, so out[k] lines up with in[k].
  for (size_t k = in.size(); k-- > 0;) {
    out[k].resize(in[k].size());
    for (size_t bit = 0; bit < in[k].size(); ++bit) out[k][bit] = GetBit(read.data(), at++);
  }
  return status;
}
