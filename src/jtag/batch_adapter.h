#pragma once
// TBatchAdapter: the part every backend shares. A backend performs a batch of requests
// (scans from Run-Test/Idle back to it, and the TAP commands of scan-file players);
// this class turns the immediate and the queued calls into such batches, keeps one
// queue per open handle and stores the read-back within the caller's buffer.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jtag/jtag_adapter.h"

// One request of a batch: a scan from Run-Test/Idle back to it (the defaults), or a TAP
// command (see TTapCommand). `Tdi` holds BytesForBits(Bits) bytes, bit k in bit
// (k mod 8) of byte (k div 8); a walk's TMS levels are held there the same way. A read
// scan reads bits ReadFirst ... ReadFirst + ReadBits - 1 (ReadBits 0: the whole scan).
// With EndInUpdate the scan ends in Update-xR and the next one starts from there.
struct TScanRequest {
  bool Instruction;
  uint32_t Bits;
  const uint8_t* Tdi;
  bool Read;
  bool EndInUpdate = false;
  uint32_t ReadFirst = 0;
  uint32_t ReadBits = 0;
  TTapOp Op = TTapOp::Scan;
  TTapState From = TTapState::RunTestIdle;
  TTapState To = TTapState::RunTestIdle;
  uint64_t Cycles = 0;
  uint64_t MinMicroseconds = 0;
  bool Assert = false;

  // The bits of the scan that come back.
  uint32_t ReadCount() const {
    return !Read || Op != TTapOp::Scan ? 0 : ReadBits != 0 ? ReadBits : Bits;
  }
  // A scan from Run-Test/Idle back to it, or on to Update-xR with EndInUpdate: what
  // every backend has a fast path for.
  bool IdleToIdle() const {
    return Op == TTapOp::Scan && From == TTapState::RunTestIdle && To == TTapState::RunTestIdle;
  }
};

// Bytes of read-back a batch produces: each read scan's bytes start at a byte boundary.
size_t ReadBackBytes(std::span<const TScanRequest> scans);
// For backends that read whole scans: stores the scan's read window from the whole
// scan's bits `whole` at `out` (the bits beyond the window in its last byte 0).
void StoreReadWindow(const TScanRequest& scan, const uint8_t* whole, uint8_t* out);

// The TCK cycles a request clocks (Clocks: `cycles` in place of its own count), in time
// order, for backends that drive the pins cycle by cycle: visit(tms, tdi, read, bit),
// where `read` marks a cycle whose TDO, sampled before its rising edge, is read-back
// bit `bit` of the scan. A TRST request has no cycles.
template <typename TVisit>
void ForEachTapCycle(const TScanRequest& r, uint64_t cycles, TVisit&& visit) {
  auto walk = [&](TTmsPath path) {
    for (uint32_t k = 0; k < path.Count; ++k) visit(((path.Tms >> k) & 1u) != 0, false, false, 0u);
  };
  switch (r.Op) {
    case TTapOp::Scan: {
      const TTapState shift = r.Instruction ? TTapState::ShiftIR : TTapState::ShiftDR;
      const TTapState exit1 = r.Instruction ? TTapState::Exit1IR : TTapState::Exit1DR;
      walk(DefaultTapPath(r.From, shift).value_or(TTmsPath{}));
      for (uint32_t k = 0; k < r.Bits; ++k) visit(k + 1 == r.Bits, GetBit(r.Tdi, k), r.Read, k);
      walk(DefaultTapPath(exit1, r.To).value_or(TTmsPath{}));
      return;
    }
    case TTapOp::Walk:
      for (uint32_t k = 0; k < r.Bits; ++k) visit(GetBit(r.Tdi, k), false, false, 0u);
      return;
    case TTapOp::Clocks:
      for (uint64_t k = 0; k < cycles; ++k) visit(HoldingTms(r.From), false, false, 0u);
      return;
    case TTapOp::Trst:
      return;
  }
}

// A backend's open adapters by handle, with the checks the backends' calls share: a
// handle names one open adapter or none, and a listed adapter is open at most once.
// A backend with a fixed listing opens its adapter k under handle k + 1 (OpenListed);
// another one picks its handles itself (Add).
template <class TOpen>
class TOpenAdapters {
 public:
  // The adapter open under `handle`; nullptr when the handle names none.
  TOpen* Find(FTC_HANDLE handle) const {
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.get();
  }
  // The first open adapter (by handle) that `match` accepts; nullptr when none.
  template <class TMatch>
  TOpen* FindIf(TMatch&& match) const {
    for (const auto& [handle, open] : open_) {
      if (match(*open)) return open.get();
    }
    return nullptr;
  }
  void Add(FTC_HANDLE handle, std::unique_ptr<TOpen> open) { open_[handle] = std::move(open); }
  // OpenEx on a fixed listing: the first listed adapter with this description and
  // location (FTC_DEVICE_NOT_FOUND when none) that is not open yet (FTC_DEVICE_IN_USE),
  // opened by `open(k, opened)` (its failure status passes through) under handle k + 1.
  template <class TOpenFn>
  FTC_STATUS OpenListed(const std::vector<TAdapterDeviceInfo>& listed,
                        const std::string& description, uint32_t locationID, FTC_HANDLE* handle,
                        TOpenFn&& open) {
    if (handle == nullptr) return FTC_NULL_BUFFER_POINTER;
    for (size_t k = 0; k < listed.size(); ++k) {
      if (listed[k].Description != description || listed[k].LocationID != locationID) continue;
      const auto listedHandle = static_cast<FTC_HANDLE>(k + 1);
      if (Find(listedHandle) != nullptr) return FTC_DEVICE_IN_USE;
      std::unique_ptr<TOpen> opened;
      if (const FTC_STATUS status = open(k, opened)) return status;
      Add(listedHandle, std::move(opened));
      *handle = listedHandle;
      return FTC_SUCCESS;
    }
    return FTC_DEVICE_NOT_FOUND;
  }
  // Takes the adapter of `handle` out of the table; nullptr when none was open.
  std::unique_ptr<TOpen> Remove(FTC_HANDLE handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return nullptr;
    std::unique_ptr<TOpen> removed = std::move(it->second);
    open_.erase(it);
    return removed;
  }
  // Takes every open adapter out of the table (a backend that ends closes them).
  std::vector<std::unique_ptr<TOpen>> RemoveAll() {
    std::vector<std::unique_ptr<TOpen>> all;
    for (auto& [handle, open] : open_) all.push_back(std::move(open));
    open_.clear();
    return all;
  }

 private:
  std::map<FTC_HANDLE, std::unique_ptr<TOpen>> open_;
};

// A listed adapter of a backend with a fixed listing: the k-th (from 0) of its kind is
// "NAME A" (the name cut to 61 characters), serial "PREFIX<k + 1>A", location k + 1.
TAdapterDeviceInfo ListedAdapter(const std::string& name, const std::string& serialPrefix,
                                 size_t k);

class TBatchAdapter : public TJtagAdapter {
 public:
  // The most write data one handle may queue before ExecuteCmdSequence.
  static constexpr size_t kMaxQueuedBytes = 64u << 20;

  FTC_STATUS Write(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                   uint32_t bytes, uint32_t endState) final;
  FTC_STATUS WriteRead(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                       uint32_t bytes, uint8_t* readBuffer, uint32_t* bytesReturned,
                       uint32_t endState) final;
  FTC_STATUS AddDeviceWriteCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                               uint32_t bytes, uint32_t endState) final;
  FTC_STATUS AddDeviceWriteReadCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                   const uint8_t* data, uint32_t bytes, uint32_t endState) final;
  FTC_STATUS ExecuteCmdSequence(FTC_HANDLE handle, uint8_t* readBuffer, uint32_t readBufferSize,
                                uint32_t* bytesReturned) final;
  FTC_STATUS AddDeviceTapCmd(FTC_HANDLE handle, const TTapCommand& c) final;
  FTC_STATUS AddDeviceWriteReadPartCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                       const uint8_t* data, uint32_t bytes, uint32_t endState,
                                       uint32_t firstRead, uint32_t readBits) final;

  FTC_STATUS GetClock(uint32_t clockDivisor, uint32_t* hz) override;

 protected:
  // Whether the handle is one of this backend's open devices.
  virtual bool IsOpen(FTC_HANDLE handle) const = 0;
  // Performs the scans in order. `tdo` holds ReadBackBytes(scans) zero bytes on entry
  // and receives the read-back of the scans with Read set. Returns the first failure.
  virtual FTC_STATUS RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                              std::span<uint8_t> tdo) = 0;

  // Drops what a handle has queued (at init and close).
  void DropQueue(FTC_HANDLE handle) { queues_.erase(handle); }
  // The checks every backend's SetClock begins with: the handle is open here
  // (FTC_INVALID_HANDLE otherwise) and the divisor one the adapters accept
  // (FTC_INVALID_CLOCK_DIVISOR otherwise).
  FTC_STATUS CheckClockCall(FTC_HANDLE handle, uint32_t clockDivisor) const {
    if (!IsOpen(handle)) return FTC_INVALID_HANDLE;
    if (clockDivisor > kMaxClockDivisor) return FTC_INVALID_CLOCK_DIVISOR;
    return FTC_SUCCESS;
  }
  // InitDevice's beginning: the same checks, then the handle's queue dropped.
  FTC_STATUS BeginInit(FTC_HANDLE handle, uint32_t clockDivisor) {
    const FTC_STATUS status = CheckClockCall(handle, clockDivisor);
    if (status == FTC_SUCCESS) DropQueue(handle);
    return status;
  }

 private:
  struct TQueuedScan {
    TScanRequest Request;  // its Tdi not yet set
    size_t Offset;         // of its data in TQueue::Data
  };
  struct TQueue {
    std::vector<uint8_t> Data;
    std::vector<TQueuedScan> Scans;
  };

  FTC_STATUS Queue(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                   uint32_t bytes, uint32_t endState, TScanRequest scan);
  FTC_STATUS Enqueue(FTC_HANDLE handle, const TScanRequest& request, const uint8_t* data,
                     size_t bytes);

  std::map<FTC_HANDLE, TQueue> queues_;
};
