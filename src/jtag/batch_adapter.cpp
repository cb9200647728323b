/*
 * Implements the calls every backend shares. Write and WriteRead build one request and run it at
 * once. The queued calls check their arguments and append a request to the handle's queue, copying
 * its write data into one byte buffer. ExecuteCmdSequence takes that queue, points each request's
 * Tdi into the buffer, sizes the read-back with ReadBackBytes and hands the whole batch to the
 * backend's RunScans. Each read scan's bytes follow the previous one's in request order.
 */
#include "jtag/batch_adapter.h"

#include <algorithm>
#include <cstring>

TAdapterDeviceInfo ListedAdapter(const std::string& name, const std::string& serialPrefix,
                                 size_t k) {
  TAdapterDeviceInfo info;
  // 61 characters plus " A" keeps the description at 63 characters at most.
  info.Description = name.substr(0, 61) + " A";
  // For example, k 0 with prefix PLSIM gives serial PLSIM1A and location ID 1.
  info.SerialNumber = serialPrefix + std::to_string(k + 1) + "A";
  info.LocationID = static_cast<uint32_t>(k + 1);
  return info;
}

size_t ReadBackBytes(std::span<const TScanRequest> scans) {
  size_t bytes = 0;
  // Each read scan is rounded up to whole bytes on its own. For example, reads of 12 and 3 bits
  // take 2 + 1 = 3 bytes, not 2.
  for (const TScanRequest& scan : scans) bytes += BytesForBits(scan.ReadCount());
  return bytes;
}

void StoreReadWindow(const TScanRequest& scan, const uint8_t* whole, uint8_t* out) {
  const uint32_t bits = scan.ReadCount();
  if (bits == 0) return;
  // The last byte is zeroed before the copy so that bits past the window read 0 whatever `out`
  // held. With ReadFirst 8 and ReadBits 12, bits 8 to 19 of `whole` land in bits 0 to 11 of `out`.
  out[BytesForBits(bits) - 1] = 0;
  CopyBits(whole, scan.ReadBits != 0 ? scan.ReadFirst : 0, out, 0, bits);
}

FTC_STATUS TBatchAdapter::GetClock(uint32_t clockDivisor, uint32_t* hz) {
  if (hz == nullptr) return FTC_NULL_BUFFER_POINTER;
  // Needs no handle: it only converts a divisor the adapters accept.
  if (clockDivisor > kMaxClockDivisor) return FTC_INVALID_CLOCK_DIVISOR;
  *hz = ClockHzForDivisor(clockDivisor);
  return FTC_SUCCESS;
}

FTC_STATUS TBatchAdapter::Write(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                                uint32_t bytes, uint32_t endState) {
  if (!IsOpen(handle)) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckScanArguments(bits, data, bytes, endState)) return s;
  // The fields are, in order, Instruction, Bits, Tdi, Read and EndInUpdate. Any register other
  // than the data register is scanned as the instruction register, and the remaining defaults make
  // an Idle-to-Idle scan.
  const TScanRequest scan{reg != kDataRegister, bits, data, false, endState == kEndStateUpdate};
  return RunScans(handle, {&scan, 1}, {});
}

FTC_STATUS TBatchAdapter::WriteRead(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                    const uint8_t* data, uint32_t bytes, uint8_t* readBuffer,
                                    uint32_t* bytesReturned, uint32_t endState) {
  // Cleared before any check, so a failed call reports 0 bytes.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (!IsOpen(handle)) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckScanArguments(bits, data, bytes, endState)) return s;
  if (readBuffer == nullptr || bytesReturned == nullptr) return FTC_NULL_BUFFER_POINTER;
  const TScanRequest scan{reg != kDataRegister, bits, data, true, endState == kEndStateUpdate};
  // The read-back is collected in a zeroed buffer first, so readBuffer is left untouched when the
  // run fails.
  std::vector<uint8_t> tdo(bytes, 0);
  const FTC_STATUS status = RunScans(handle, {&scan, 1}, tdo);
  if (status != FTC_SUCCESS) return status;
  std::memcpy(readBuffer, tdo.data(), bytes);
  *bytesReturned = bytes;
  return FTC_SUCCESS;
}

FTC_STATUS TBatchAdapter::Queue(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                                uint32_t bytes, uint32_t endState, TScanRequest scan) {
  if (!IsOpen(handle)) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckScanArguments(bits, data, bytes, endState)) return s;
  // The `scan` passed in carries only Read, ReadFirst and ReadBits. The register, length and end
  // state are filled in here.
  scan.Instruction = reg != kDataRegister;
  scan.Bits = bits;
  scan.EndInUpdate = endState == kEndStateUpdate;
  return Enqueue(handle, scan, data, bytes);
}

FTC_STATUS TBatchAdapter::Enqueue(FTC_HANDLE handle, const TScanRequest& request,
                                  const uint8_t* data, size_t bytes) {
  TQueue& queue = queues_[handle];
  // The limit counts queued data bytes, not requests. A queue holding 10 bytes less than
  // kMaxQueuedBytes rejects a 16-byte scan, and nothing is added.
  if (queue.Data.size() + bytes > kMaxQueuedBytes) return FTC_COMMAND_SEQUENCE_BUFFER_FULL;
  // An offset is stored rather than a pointer, because Data can reallocate as it grows.
  queue.Scans.push_back({request, queue.Data.size()});
  if (bytes > 0) queue.Data.insert(queue.Data.end(), data, data + bytes);
  return FTC_SUCCESS;
}

FTC_STATUS TBatchAdapter::AddDeviceTapCmd(FTC_HANDLE handle, const TTapCommand& c) {
  if (!IsOpen(handle)) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckTapCommand(c)) return s;
  // Only asserting TRST is refused without the line. Releasing it is always queued.
  if (c.Op == TTapOp::Trst && c.Assert && !HasTrst(handle)) return FTC_NOT_SUPPORTED;
  const bool data = c.Op == TTapOp::Scan || c.Op == TTapOp::Walk;
  // Only Scan and Walk carry bits and data, and only a Scan can read. Clocks and Trst queue no
  // bytes.
  TScanRequest request{c.Instruction, data ? c.Bits : 0u, nullptr, c.Op == TTapOp::Scan && c.Read};
  request.Op = c.Op;
  request.From = c.From;
  request.To = c.To;
  request.Cycles = c.Cycles;
  request.MinMicroseconds = c.MinMicroseconds;
  request.Assert = c.Assert;
  return Enqueue(handle, request, c.Data, data ? BytesForBits(c.Bits) : 0);
}

FTC_STATUS TBatchAdapter::AddDeviceWriteCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                            const uint8_t* data, uint32_t bytes,
                                            uint32_t endState) {
  return Queue(handle, reg, bits, data, bytes, endState, {false, 0, nullptr, false});
}

FTC_STATUS TBatchAdapter::AddDeviceWriteReadCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                                const uint8_t* data, uint32_t bytes,
                                                uint32_t endState) {
  return Queue(handle, reg, bits, data, bytes, endState, {false, 0, nullptr, true});
}

FTC_STATUS TBatchAdapter::AddDeviceWriteReadPartCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                                    const uint8_t* data, uint32_t bytes,
                                                    uint32_t endState, uint32_t firstRead,
                                                    uint32_t readBits) {
  // The checks run in this order so that bits - firstRead cannot underflow. For example, bits 16,
  // firstRead 10 and readBits 7 fail because 7 > 6.
  if (readBits == 0 || firstRead >= bits || readBits > bits - firstRead) {
    return FTC_INVALID_NUMBER_BITS;
  }
  return Queue(handle, reg, bits, data, bytes, endState,
               {false, 0, nullptr, true, false, firstRead, readBits});
}

FTC_STATUS TBatchAdapter::ExecuteCmdSequence(FTC_HANDLE handle, uint8_t* readBuffer,
                                             uint32_t readBufferSize, uint32_t* bytesReturned) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  if (!IsOpen(handle)) return FTC_INVALID_HANDLE;
  // The queue is emptied whatever the outcome.
  TQueue queue;
  if (auto it = queues_.find(handle); it != queues_.end()) {
    queue = std::move(it->second);
    queues_.erase(it);
  }
  if (bytesReturned == nullptr) return FTC_NULL_BUFFER_POINTER;
  if (queue.Scans.empty()) return FTC_SUCCESS;

  std::vector<TScanRequest> scans;
  scans.reserve(queue.Scans.size());
  for (const TQueuedScan& q : queue.Scans) {
    scans.push_back(q.Request);
    // Tdi is set only now that the queue no longer grows. It points into queue.Data, which lives
    // until this call returns.
    scans.back().Tdi = queue.Data.data() + q.Offset;
  }
  const size_t readBytes = ReadBackBytes(scans);
  // A batch without reads may pass a null buffer of any size.
  if (readBytes > 0 && (readBuffer == nullptr || readBytes > readBufferSize)) {
    return readBuffer == nullptr ? FTC_NULL_BUFFER_POINTER : FTC_INVALID_PARAMETER;
  }
  std::vector<uint8_t> tdo(readBytes, 0);
  const FTC_STATUS status = RunScans(handle, scans, tdo);
  if (status != FTC_SUCCESS) return status;
  std::copy(tdo.begin(), tdo.end(), readBuffer);
  *bytesReturned = static_cast<uint32_t>(readBytes);
  return FTC_SUCCESS;
}
