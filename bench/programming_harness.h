#pragma once
// The harness of the programming benchmarks: the application on the simulated demo
// board, behind the counting adapter of the cost model (cost_model.h).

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

#include "cost_model.h"
#include "jtag/backends/simulator/simulator_adapter.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"
#include "sim_board.h"
#include "support/demo_session.h"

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
  TScriptedHost& Host() { return demo_.Host(); }
  TSimBoard& Board() { return demo_.Board(); }
  TCountingAdapter& Counter() { return *counter_; }

 private:
  TCountingAdapter* counter_ = nullptr;
  TDemoSession demo_;
};

// What a row's bound is made of: the protocol's fewest scans (each of `ScanBits` bits
// from Update-DR to Update-DR) at the model's TCK, and the flash's typical busy time:
//   bound_s = scans * (ScanBits + 4) / TCK + busy_s
struct TBound {
  uint64_t Scans = 0;
  uint64_t ScanBits = 0;
  double BusySeconds = 0;
  uint64_t Cycles() const { return Scans * (ScanBits + kChainedScanTapCycles); }
  double Seconds(const TAdapterModel& model) const {
    return static_cast<double>(Cycles()) / model.TckHz + BusySeconds;
  }
};

// The counters a row reports for one adapter model against a bound of `boundSeconds`,
// each named with the model's name; `bytes` is the work the row moves (an image, a file).
inline void SetModelCounters(benchmark::State& state, const TAdapterModel& model,
                             const TTransferCounts& counts, double boundSeconds, size_t bytes) {
  const std::string name = std::string("_") + model.Name;
  const double modelled = counts.Seconds;
  state.counters["tck_cycles" + name] = static_cast<double>(counts.TckCycles);
  state.counters["round_trips" + name] = static_cast<double>(counts.RoundTrips);
  state.counters["usb_bytes" + name] = static_cast<double>(counts.UsbBytes);
  state.counters["modelled_s" + name] = modelled;
  state.counters["bound_s" + name] = boundSeconds;
  state.counters["ratio" + name] = boundSeconds / modelled;
  state.counters["kib_per_s" + name] = static_cast<double>(bytes) / 1024.0 / modelled;
}

// The counters every programming row reports for one adapter model.
inline void SetProgrammingCounters(benchmark::State& state, const TAdapterModel& model,
                                   const TTransferCounts& counts, const TBound& bound,
                                   size_t imageBytes) {
  SetModelCounters(state, model, counts, bound.Seconds(model), imageBytes);
  state.counters["bound_scans"] = static_cast<double>(bound.Scans);
  state.counters["bound_cycles"] = static_cast<double>(bound.Cycles());
  state.counters["busy_s"] = bound.BusySeconds;
}
