#pragma once
// The cost model of the programming benchmarks: what a real FT2232 adapter would spend
// on a batch of scans. The counting adapter compiles every batch into the MPSSE program
// the FTDI backend would send (CompileScans, with the chip's reply budget) and charges
//
//   time = max(TCK cycles / TCK, (command bytes + reply bytes) / USB bandwidth)
//          + reply segments * round trip
//
// per batch: TCK and USB run in parallel while a batch streams, and the backend waits
// once for each reply segment its read buffer forces (send immediate, then read). The
// simulated board runs at the model's TCK and idles for the rest of the modelled time,
// so the board's flashes see it pass.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "jtag/backends/ftdi/ft2232_adapter.h"
#include "jtag/backends/simulator/simulator_adapter.h"
#include "sim_board.h"

struct TAdapterModel {
  const char* Name;
  double TckHz;
  double RoundTripSeconds;  // one blocking USB round trip
  double BytesPerSecond;    // bulk bandwidth, both directions together
  TFtdiChip Chip;           // its read buffer sizes the reply segments
};
// FT2232C/D: 6 MHz TCK, full-speed USB (about 1 ms a round trip, 1.2 MB/s bulk).
// FT2232H: 30 MHz TCK (divide-by-5 off), high-speed USB (125 us, 40 MB/s).
inline constexpr TAdapterModel kFt2232cModel{"ft2232c", 6e6, 1e-3, 1.2e6, TFtdiChip::FT2232C};
inline constexpr TAdapterModel kFt2232hModel{"ft2232h", 30e6, 125e-6, 40e6, TFtdiChip::FT2232H};

struct TTransferCounts {
  uint64_t TckCycles = 0;
  uint64_t RoundTrips = 0;
  uint64_t UsbBytes = 0;
  double Seconds = 0;  // modelled
};

// TCK cycles of a data-register scan from Update-DR to Update-DR: Select, Capture, the
// bits (the last one into Exit1) and Update.
constexpr uint64_t kChainedScanTapCycles = 4;
// Test-Logic-Reset and back to Run-Test/Idle at each initialisation.
constexpr uint64_t kResetCycles = 6;

// A forwarding wrapper around the simulator backend that counts what each batch would
// cost under the model. Its own batches are the FTDI backend's (the batch adapter forms
// them from the calls alike); each is compiled into the MPSSE program, charged, and
// passed on to the simulator as one queue.
class TCountingAdapter : public TBatchAdapter {
 public:
  TCountingAdapter(std::unique_ptr<TSimulatorAdapter> inner, TSimBoard& board,
                   const TAdapterModel& model)
      : inner_(std::move(inner)), board_(board), model_(model) {}

  const TTransferCounts& Counts() const { return counts_; }
  void ResetCounts() { counts_ = {}; }

  std::string Kind() const override { return inner_->Kind(); }
  bool IsHardware() const override { return inner_->IsHardware(); }
  std::vector<TAdapterDeviceInfo> ListDevices() override { return inner_->ListDevices(); }
  FTC_STATUS OpenEx(const std::string& description, uint32_t locationID,
                    FTC_HANDLE* handle) override {
    const FTC_STATUS status = inner_->OpenEx(description, locationID, handle);
    if (status == FTC_SUCCESS) open_.insert(*handle);
    return status;
  }
  FTC_STATUS InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) override {
    if (const FTC_STATUS status = BeginInit(handle, clockDivisor)) return status;
    const FTC_STATUS status = inner_->InitDevice(handle, clockDivisor);
    RunAtModelClock();
    Charge(kResetCycles, 3);
    return status;
  }
  FTC_STATUS SetClock(FTC_HANDLE handle, uint32_t clockDivisor, uint32_t* actualHz) override {
    const FTC_STATUS status = inner_->SetClock(handle, clockDivisor, actualHz);
    RunAtModelClock();
    return status;
  }
  FTC_STATUS GetClock(uint32_t, uint32_t* hz) override {
    *hz = static_cast<uint32_t>(model_.TckHz);
    return FTC_SUCCESS;
  }
  void SetHighSpeedClock(bool on) override { inner_->SetHighSpeedClock(on); }
  TClockMode ClockMode(FTC_HANDLE handle) const override { return inner_->ClockMode(handle); }
  bool HasTrst(FTC_HANDLE handle) const override { return inner_->HasTrst(handle); }
  FTC_STATUS Close(FTC_HANDLE handle) override {
    DropQueue(handle);
    open_.erase(handle);
    return inner_->Close(handle);
  }

 protected:
  bool IsOpen(FTC_HANDLE handle) const override { return open_.contains(handle); }
  FTC_STATUS RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                      std::span<uint8_t> tdo) override {
    const mpsse::TProgram program = CompileScans(scans, ReplyBudget(model_.Chip), nullptr,
                                                 {static_cast<uint32_t>(model_.TckHz)});
    uint64_t cycles = 0;
    uint64_t waits = 0;
    for (const mpsse::TSegment& segment : program.Segments) {
      cycles += segment.TckCycles;
      waits += segment.ReplyBytes > 0 ? 1 : 0;
    }
    const FTC_STATUS status = Forward(handle, scans, tdo);
    counts_.RoundTrips += waits;
    Charge(cycles, program.Bytes.size() + program.ReplyBytes());
    if (waits > 0) board_.Idle(ModelCycles(static_cast<double>(waits) * model_.RoundTripSeconds));
    counts_.Seconds += static_cast<double>(waits) * model_.RoundTripSeconds;
    return status;
  }

 private:
  // The batch as one queue of the simulator's, its read-back laid out as ours.
  FTC_STATUS Forward(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                     std::span<uint8_t> tdo) {
    for (const TScanRequest& scan : scans) {
      if (!scan.IdleToIdle()) {
        // A scan-file player's TAP command, as it was queued.
        const TTapCommand command{
            scan.Op,  scan.From, scan.To,     scan.Instruction,     scan.Bits,
            scan.Tdi, scan.Read, scan.Cycles, scan.MinMicroseconds, scan.Assert};
        if (FTC_STATUS queued = inner_->AddDeviceTapCmd(handle, command)) return queued;
        continue;
      }
      const int32_t reg = scan.Instruction ? kInstructionRegister : kDataRegister;
      const uint32_t bytes = BytesForBits(scan.Bits);
      const uint32_t end = scan.EndInUpdate ? kEndStateUpdate : kEndStateRunTestIdle;
      const FTC_STATUS queued =
          !scan.Read ? inner_->AddDeviceWriteCmd(handle, reg, scan.Bits, scan.Tdi, bytes, end)
          : scan.ReadBits == 0
              ? inner_->AddDeviceWriteReadCmd(handle, reg, scan.Bits, scan.Tdi, bytes, end)
              : inner_->AddDeviceWriteReadPartCmd(handle, reg, scan.Bits, scan.Tdi, bytes, end,
                                                  scan.ReadFirst, scan.ReadBits);
      if (queued != FTC_SUCCESS) return queued;
    }
    uint32_t returned = 0;
    return inner_->ExecuteCmdSequence(handle, tdo.data(), static_cast<uint32_t>(tdo.size()),
                                      &returned);
  }
  void RunAtModelClock() { board_.SetClockHz(static_cast<uint32_t>(model_.TckHz)); }
  uint32_t ModelCycles(double seconds) const {
    return static_cast<uint32_t>(seconds * model_.TckHz);
  }
  // A batch of `cycles` TCK cycles and `bytes` over USB; when USB is the slower, the
  // board idles for the difference.
  void Charge(uint64_t cycles, uint64_t bytes) {
    const double tck = static_cast<double>(cycles) / model_.TckHz;
    const double usb = static_cast<double>(bytes) / model_.BytesPerSecond;
    counts_.TckCycles += cycles;
    counts_.UsbBytes += bytes;
    counts_.Seconds += std::max(tck, usb);
    if (usb > tck) board_.Idle(ModelCycles(usb - tck));
  }

  std::unique_ptr<TSimulatorAdapter> inner_;
  TSimBoard& board_;
  TAdapterModel model_;
  TTransferCounts counts_;
  std::set<FTC_HANDLE> open_;
};
