/*
 * Runs JTAG batches against in-process simulated boards. OpenListed gives handle k + 1 to board k.
 * InitDevice and SetClock set the target's TCK and keep the same rate in clockHz_ for RunScans.
 * RunScans sends Run-Test/Idle scans through the target's ScanFromIdle and clocks the other TAP
 * commands pin by pin. Both Close and the destructor save the board's flash state: Close reports a
 * failure through the report callback, the destructor writes it to standard error.
 */
#include "jtag/backends/simulator/simulator_adapter.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

TSimulatorAdapter::TSimulatorAdapter(std::vector<TSimulatedBoard> boards,
                                     std::function<void(const std::string&)> report)
    : boards_(std::move(boards)),
      clockHz_(boards_.size(), ClockHzForDivisor(0)),
      report_(std::move(report)) {}

TSimulatorAdapter::~TSimulatorAdapter() {
  // The program is ending and its log may be gone: a failure goes to standard error.
  for (TSimulatedBoard& board : boards_) {
    if (!board.State) continue;
    if (const std::optional<std::string> problem = board.State->Save()) {
      std::cerr << problem->c_str() << "\n";
    }
  }
}

void TSimulatorAdapter::SaveState(TSimulatedBoard& board) {
  if (!board.State) return;
  const std::optional<std::string> problem = board.State->Save();
  // Without a report callback, a failed save goes unreported here.
  if (problem && report_) report_(*problem);
}

std::vector<TAdapterDeviceInfo> TSimulatorAdapter::ListDevices() {
  std::vector<TAdapterDeviceInfo> out;
  for (size_t k = 0; k < boards_.size(); ++k)
    out.push_back(ListedAdapter(boards_[k].Name, "PLSIM", k));
  return out;
}

TJtagTarget* TSimulatorAdapter::Target(FTC_HANDLE handle) const {
  const TOpenBoard* open = open_.Find(handle);
  return open != nullptr ? boards_[open->Index].Target.get() : nullptr;
}

bool TSimulatorAdapter::IsOpen(FTC_HANDLE handle) const {
  return Target(handle) != nullptr;
}

FTC_STATUS TSimulatorAdapter::OpenEx(const std::string& description, uint32_t locationID,
                                     FTC_HANDLE* handle) {
  // Opening only records the board index. The target is not reset until InitDevice.
  return open_.OpenListed(ListDevices(), description, locationID, handle,
                          [](size_t k, std::unique_ptr<TOpenBoard>& opened) -> FTC_STATUS {
                            opened = std::make_unique<TOpenBoard>(TOpenBoard{k});
                            return FTC_SUCCESS;
                          });
}

FTC_STATUS TSimulatorAdapter::InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) {
  if (const FTC_STATUS status = BeginInit(handle, clockDivisor)) return status;
  TJtagTarget* target = Target(handle);
  target->SetClockHz(ClockHzForDivisor(clockDivisor));
  // RunScans reads clockHz_, not the target, when it turns a minimum time into cycles, so both
  // must be set together.
  clockHz_[handle - 1] = ClockHzForDivisor(clockDivisor);
  // TRST is released and the TAP is reset to Run-Test/Idle, which is where every IdleToIdle
  // request expects to start.
  target->SetTrst(false);
  target->ResetToIdle();
  return FTC_SUCCESS;
}

FTC_STATUS TSimulatorAdapter::SetClock(FTC_HANDLE handle, uint32_t clockDivisor,
                                       uint32_t* actualHz) {
  if (const FTC_STATUS status = CheckClockCall(handle, clockDivisor)) return status;
  Target(handle)->SetClockHz(ClockHzForDivisor(clockDivisor));
  clockHz_[handle - 1] = ClockHzForDivisor(clockDivisor);
  if (actualHz != nullptr) *actualHz = ClockHzForDivisor(clockDivisor);
  return FTC_SUCCESS;
}

FTC_STATUS TSimulatorAdapter::Close(FTC_HANDLE handle) {
  const std::unique_ptr<TOpenBoard> open = open_.Remove(handle);
  if (open == nullptr) return FTC_INVALID_HANDLE;
  // The closed handle's queued commands are dropped, so a later open under the same handle number
  // starts with an empty queue.
  DropQueue(handle);
  SaveState(boards_[open->Index]);
  return FTC_SUCCESS;
}

bool TSimulatorAdapter::HasTrst(FTC_HANDLE handle) const {
  return Target(handle) != nullptr;
}

namespace {

// A request the scan-level path cannot do, clocked pin by pin; `read` (may be null)
// receives the scan's read-back.
void RunPinByPin(TJtagTarget& target, const TScanRequest& request, uint64_t cycles, uint8_t* read) {
  // On each cycle, TCK goes low with TMS and TDI set, TDO is sampled while TCK is still low, then
  // TCK rises. This gives the before-the-rising-edge sampling that ForEachTapCycle describes.
  ForEachTapCycle(request, cycles, [&](bool tms, bool tdi, bool capture, uint32_t bit) {
    target.SetPins(false, tms, tdi);
    if (capture && read != nullptr) PutBit(read, bit, target.Tdo());
    target.SetPins(true, tms, tdi);
  });
  // Leaves TCK, TMS and TDI all low after the request.
  target.SetPins(false, false, false);
}

}  // namespace

FTC_STATUS TSimulatorAdapter::RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                                       std::span<uint8_t> tdo) {
  TJtagTarget* target = Target(handle);
  if (target == nullptr) return FTC_INVALID_HANDLE;
  // handle - 1 is in range here because Target found an open board for this handle.
  const uint32_t hz = clockHz_[handle - 1];
  size_t out = 0;
  for (const TScanRequest& scan : scans) {
    const uint32_t readBits = scan.ReadCount();
    if (scan.IdleToIdle()) {
      if (readBits == 0) {
        // Without a read window the target gets no buffer, and `out` does not move.
        target->ScanFromIdle(scan.Instruction, scan.Tdi, nullptr, scan.Bits, scan.EndInUpdate);
        continue;
      }
      // The target returns the whole scan, which StoreReadWindow then narrows. For example, Bits
      // 40, ReadFirst 8 and ReadBits 12 fill 5 bytes of whole_, store 2 bytes in tdo and advance
      // `out` by 2.
      whole_.resize(BytesForBits(scan.Bits));
      target->ScanFromIdle(scan.Instruction, scan.Tdi, whole_.data(), scan.Bits, scan.EndInUpdate);
      StoreReadWindow(scan, whole_.data(), tdo.data() + out);
      out += BytesForBits(readBits);
      continue;
    }
    // Only a Scan op can have a nonzero ReadCount, so the Trst and Clocks branches get a null
    // `read`.
    uint8_t* read = readBits != 0 ? tdo.data() + out : nullptr;
    if (scan.Op == TTapOp::Trst) {
      target->SetTrst(scan.Assert);
    } else if (scan.Op == TTapOp::Clocks) {
      // Simulated time passes with TCK only: a minimum time becomes cycles at the clock.
      const uint64_t cycles = std::max(scan.Cycles, MicrosecondsToCycles(scan.MinMicroseconds, hz));
      if (scan.From == TTapState::RunTestIdle) {
        // Idle takes a 32-bit count, so a 64-bit total is fed in chunks of at most UINT32_MAX.
        for (uint64_t left = cycles; left > 0;) {
          const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
          target->Idle(n);
          left -= n;
        }
      } else {
        // Outside Run-Test/Idle, the cycles go through ForEachTapCycle, which holds TMS at
        // HoldingTms(From).
        RunPinByPin(*target, scan, cycles, nullptr);
      }
    } else {
      RunPinByPin(*target, scan, scan.Cycles, read);
    }
    if (read != nullptr) {
      // The bits beyond the scan in its last byte read as 0, as on every backend.
      const uint32_t bytes = BytesForBits(scan.Bits);
      // For example, Bits 12 gives 2 bytes, and the mask (1 << 4) - 1 = 0x0F clears the top four
      // bits of byte 1.
      if (scan.Bits % 8 != 0) read[bytes - 1] &= static_cast<uint8_t>((1u << (scan.Bits % 8)) - 1);
      out += bytes;
    }
  }
  return FTC_SUCCESS;
}
