#pragma once
// The harness of the programming benchmarks: the application on the simulated demo
// board, behind an adapter that counts what a real adapter would spend (TCK cycles and
// blocking round trips) under an adapter model, and lets the board's flashes see the
// model's time pass: the board runs at the model's TCK, and each blocking round trip
// idles it for the model's latency.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "jtag/backends/simulator/simulator_adapter.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"
#include "sim_board.h"
#include "support/demo_session.h"

struct TAdapterModel {
  const char* Name;
  double TckHz;
  double RoundTripSeconds;  // one blocking USB round trip
};
// FT2232C/D: 6 MHz TCK, full-speed USB answers in about 1 ms. FT2232H: 30 MHz TCK
// (divide-by-5 off), high-speed USB answers in about 125 us.
inline constexpr TAdapterModel kFt2232cModel{"ft2232c", 6e6, 1e-3};
inline constexpr TAdapterModel kFt2232hModel{"ft2232h", 30e6, 125e-6};

// The programmers' bench image: `bytes` of pseudo-random data (the same every run) with
// the pages named blank (all 0xFF), so that skipping blank pages shows.
inline std::vector<uint8_t> BenchImage(uint32_t bytes, uint32_t pageBytes,
                                       std::span<const uint32_t> blankPages) {
  std::vector<uint8_t> image(bytes);
  std::mt19937 random(12);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random());
  for (const uint32_t page : blankPages) {
    std::fill_n(image.begin() + page * pageBytes, pageBytes, uint8_t{0xFF});
  }
  return image;
}

// Writes the image to a temporary file named for the bench and the process; its path.
inline std::string WriteBenchImage(const std::vector<uint8_t>& image, const std::string& name) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("pinloom_" + name + "_bench_" + std::to_string(getpid()) + ".bin"))
                               .string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  return path;
}

struct TTransferCounts {
  uint64_t TckCycles = 0;
  uint64_t RoundTrips = 0;
  double ModelledSeconds(const TAdapterModel& model) const {
    return static_cast<double>(TckCycles) / model.TckHz +
           static_cast<double>(RoundTrips) * model.RoundTripSeconds;
  }
};

// TCK cycles of one scan from Run-Test/Idle back to it: the TAP moves (three to
// Shift-DR, four to Shift-IR; Exit1, Update and Idle after the last bit) and the bits.
constexpr uint64_t ScanCycles(bool instruction, uint64_t bits) {
  return bits + (instruction ? 6 : 5);
}
// Test-Logic-Reset and back to Run-Test/Idle at each initialisation.
constexpr uint64_t kResetCycles = 6;

// Passes every call to the simulator backend and counts. A round trip is an immediate
// write-read scan, or the execution of a queue that holds a write-read scan: the host
// must wait for the adapter's answer. Write-only traffic is streamed and costs no wait.
class TCountingAdapter : public TJtagAdapter {
 public:
  TCountingAdapter(std::unique_ptr<TSimulatorAdapter> inner, TSimBoard& board,
                   const TAdapterModel& model)
      : inner_(std::move(inner)), board_(board), model_(model) {}

  const TTransferCounts& Counts() const { return counts_; }
  void ResetCounts() { counts_ = {}; }

  std::string Kind() const override { return inner_->Kind(); }
  bool IsHardware() const override { return false; }
  std::vector<TAdapterDeviceInfo> ListDevices() override { return inner_->ListDevices(); }
  FTC_STATUS OpenEx(const std::string& description, uint32_t locationID,
                    FTC_HANDLE* handle) override {
    return inner_->OpenEx(description, locationID, handle);
  }
  FTC_STATUS InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) override {
    const FTC_STATUS status = inner_->InitDevice(handle, clockDivisor);
    RunAtModelClock();
    counts_.TckCycles += kResetCycles;
    pending_.clear();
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
  FTC_STATUS Close(FTC_HANDLE handle) override { return inner_->Close(handle); }

  FTC_STATUS Write(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                   uint32_t bytes, uint32_t endState) override {
    counts_.TckCycles += ScanCycles(reg != kDataRegister, bits);
    return inner_->Write(handle, reg, bits, data, bytes, endState);
  }
  FTC_STATUS WriteRead(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                       uint32_t bytes, uint8_t* readBuffer, uint32_t* bytesReturned,
                       uint32_t endState) override {
    counts_.TckCycles += ScanCycles(reg != kDataRegister, bits);
    const FTC_STATUS status =
        inner_->WriteRead(handle, reg, bits, data, bytes, readBuffer, bytesReturned, endState);
    WaitForAnswer();
    return status;
  }
  FTC_STATUS AddDeviceWriteCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                               uint32_t bytes, uint32_t endState) override {
    pending_.push_back({ScanCycles(reg != kDataRegister, bits), false});
    return inner_->AddDeviceWriteCmd(handle, reg, bits, data, bytes, endState);
  }
  FTC_STATUS AddDeviceWriteReadCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                   const uint8_t* data, uint32_t bytes,
                                   uint32_t endState) override {
    pending_.push_back({ScanCycles(reg != kDataRegister, bits), true});
    return inner_->AddDeviceWriteReadCmd(handle, reg, bits, data, bytes, endState);
  }
  // A scan-file player's TAP commands: the TAP moves of their paths and their bits or
  // clocks, a minimum time as clocks at the model's TCK.
  FTC_STATUS AddDeviceTapCmd(FTC_HANDLE handle, const TTapCommand& c) override {
    pending_.push_back({TapCycles(c), c.Op == TTapOp::Scan && c.Read});
    return inner_->AddDeviceTapCmd(handle, c);
  }
  bool HasTrst(FTC_HANDLE handle) const override { return inner_->HasTrst(handle); }
  FTC_STATUS ExecuteCmdSequence(FTC_HANDLE handle, uint8_t* readBuffer, uint32_t readBufferSize,
                                uint32_t* bytesReturned) override {
    bool reads = false;
    for (const TPending& scan : pending_) {
      counts_.TckCycles += scan.Cycles;
      reads = reads || scan.Read;
    }
    pending_.clear();
    const FTC_STATUS status =
        inner_->ExecuteCmdSequence(handle, readBuffer, readBufferSize, bytesReturned);
    if (reads) WaitForAnswer();
    return status;
  }

 private:
  struct TPending {
    uint64_t Cycles;
    bool Read;
  };
  void RunAtModelClock() { board_.SetClockHz(static_cast<uint32_t>(model_.TckHz)); }
  uint64_t TapCycles(const TTapCommand& c) const {
    auto path = [](TTapState from, TTapState to) {
      return uint64_t{DefaultTapPath(from, to).value_or(TTmsPath{}).Count};
    };
    switch (c.Op) {
      case TTapOp::Scan: {
        const bool ir = c.Instruction;
        return path(c.From, ir ? TTapState::ShiftIR : TTapState::ShiftDR) + c.Bits +
               path(ir ? TTapState::Exit1IR : TTapState::Exit1DR, c.To);
      }
      case TTapOp::Walk:
        return c.Bits;
      case TTapOp::Clocks:
        return std::max(
            c.Cycles, MicrosecondsToCycles(c.MinMicroseconds, static_cast<uint32_t>(model_.TckHz)));
      case TTapOp::Trst:
        return 0;
    }
    return 0;
  }
  // The host waits for the answer while the board (and its flashes) go on.
  void WaitForAnswer() {
    ++counts_.RoundTrips;
    board_.Idle(static_cast<uint32_t>(model_.RoundTripSeconds * model_.TckHz));
  }

  std::unique_ptr<TSimulatorAdapter> inner_;
  TSimBoard& board_;
  TAdapterModel model_;
  TTransferCounts counts_;
  std::vector<TPending> pending_;
};

// The programmers' world on the demo board: a session with no window (the demo
// board's TDemoSession), its adapter behind a counting adapter; connected, the chain
// detected, the microcontroller's BSDL file loaded and its position (1) chosen. Flash
// busy times run at their typical values (the demo board's scale). The session is the
// programmers' run control: nobody cancels, and waits pass on the scripted host's
// virtual clock.
class TBenchBoard {
 public:
  explicit TBenchBoard(const TAdapterModel& model)
      : demo_([this, &model](std::unique_ptr<TSimulatorAdapter> simulator, TSimBoard& board) {
          auto counting = std::make_unique<TCountingAdapter>(std::move(simulator), board, model);
          counter_ = counting.get();
          return counting;
        }) {
    counter_->ResetCounts();
  }

  bool Ready() const { return demo_.Ready(); }
  TSession& Session() { return demo_.Session(); }
  TAdapterConnection& Adapter() { return demo_.Session().Adapter; }
  TPinSeam& Pins() { return demo_.Session().PinSeam(); }
  TRunControl& Run() { return demo_.Session(); }
  THost& Host() { return demo_.Host(); }
  TSimBoard& Board() { return demo_.Board(); }
  TCountingAdapter& Counter() { return *counter_; }

 private:
  TCountingAdapter* counter_ = nullptr;
  TDemoSession demo_;
};

// The counters every programming row reports for one adapter model: the FT2232C run's
// cycles and round trips are the row's own, the FT2232H run's carry its name.
inline void SetProgrammingCounters(benchmark::State& state, const TAdapterModel& model,
                                   const TTransferCounts& counts, double busySeconds,
                                   double boundSeconds, size_t imageBytes) {
  const double modelled = counts.ModelledSeconds(model);
  const std::string name(model.Name);
  const std::string suffix = &model == &kFt2232cModel ? "" : "_" + name;
  state.counters["tck_cycles" + suffix] = static_cast<double>(counts.TckCycles);
  state.counters["round_trips" + suffix] = static_cast<double>(counts.RoundTrips);
  state.counters["flash_busy_s"] = busySeconds;
  state.counters["modelled_s_" + name] = modelled;
  state.counters["bound_s_" + name] = boundSeconds;
  state.counters["ratio_" + name] = boundSeconds / modelled;
  state.counters["kib_per_s_" + name] = static_cast<double>(imageBytes) / 1024.0 / modelled;
}
