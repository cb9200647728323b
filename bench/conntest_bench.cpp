// The connection test's pattern generation on a large board: 12 devices of 400 boundary
// cells and 2 000 nets (1 500 between two boundary-scan pins, 500 among other parts).
// Goal: generation under 1 s. Reports the nets, the vectors and the process's peak
// resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>

#include "conntest/board_model.h"
#include "conntest/diagnosis.h"
#include "conntest/patterns.h"

namespace {

constexpr int kDevices = 12;
constexpr int kCells = 400;
// With 250 pins per device, the 12 devices give 3000 pins. The first 1500 nets use all of them in
// pairs, and the other 500 connect two pins of a part of their own.
constexpr int kNets = 2000;

// Per device: 100 bidirectional pins with a control cell each, 100 inputs, 50 outputs
// switched by one control cell per five, internal cells up to 400.
TConnDevice LargeDevice(int position) {
  TConnDevice d;
  d.Position = position;
  d.Ref = "U" + std::to_string(position + 1);
  d.Entity = "BENCH_PART";
  // Cells are numbered in the order they are added. A cell without a control (control < 0) gets
  // safe value 0 and empty control fields. A controlled cell gets safe X, its control cell's
  // number, disable value 0 and result Z.
  auto cell = [&d](const std::string& port, const std::string& function, int control) {
    const auto num = static_cast<int32_t>(d.Cells.size());
    d.Cells.push_back({num, "BC_1", port, function, control < 0 ? "0" : "X",
                       control < 0 ? "" : std::to_string(control), control < 0 ? "" : "0",
                       control < 0 ? "" : "Z"});
    return num;
  };
  auto pin = [&d](const std::string& port) {
    // Pin numbers are 1-based strings, while the index is taken before the push, so pin "1" maps
    // to entry 0. Every pin, input or output, is entered as InOut.
    d.PinMap.PinIndex[std::to_string(d.PinMap.Entries.size() + 1)] = d.PinMap.Entries.size();
    d.PinMap.Entries.push_back(
        {port, -1, {std::to_string(d.PinMap.Entries.size() + 1)}, TPortMode::InOut});
  };
  // Each control cell precedes the cell it switches: IO0 is control cell 0 with BIDIR cell 1, and
  // IO1 is 2 and 3, up to cell 199.
  for (int p = 0; p < 100; ++p) {
    const int control = cell("*", "CONTROL", -1);
    cell("IO" + std::to_string(p), "BIDIR", control);
    pin("IO" + std::to_string(p));
  }
  for (int p = 0; p < 100; ++p) {
    cell("IN" + std::to_string(p), "INPUT", -1);
    pin("IN" + std::to_string(p));
  }
  // After 200 control/bidir cells and 100 inputs (200–299), group 0 has control cell 300 and
  // outputs 301–305. Group 9 ends at cell 359, and internal cells fill 360–399.
  for (int group = 0; group < 10; ++group) {
    const int control = cell("*", "CONTROL", -1);
    for (int p = group * 5; p < group * 5 + 5; ++p) {
      cell("OUT" + std::to_string(p), "OUTPUT3", control);
      pin("OUT" + std::to_string(p));
    }
  }
  while (d.Cells.size() < kCells) cell("*", "INTERNAL", -1);
  d.PinMap.Package = "BENCH";
  return d;
}

struct TLargeBoard {
  TNetlist Netlist;
  std::vector<TConnDevice> Devices;
};

TLargeBoard MakeLargeBoard() {
  TLargeBoard b;
  std::vector<TNetlistNode> pins;
  for (int d = 0; d < kDevices; ++d) {
    b.Devices.push_back(LargeDevice(d));
    b.Netlist.Components.push_back({"U" + std::to_string(d + 1), "BENCH_PART", {}, {}});
    for (size_t p = 1; p <= b.Devices.back().PinMap.Entries.size(); ++p)
      pins.push_back({"U" + std::to_string(d + 1), std::to_string(p), {}, {}});
  }
  // A fixed seed makes the shuffled pairs, and so the nets, the same on every run and in every
  // benchmark here.
  std::mt19937 random(1);
  std::shuffle(pins.begin(), pins.end(), random);
  for (int n = 0; n < kNets; ++n) {
    TNetlistNet net{"/N" + std::to_string(n), {}};
    // For n < 1500, 2n+1 is at most 2999, so it is always within the 3000 shuffled pins.
    if (2 * static_cast<size_t>(n) + 1 < pins.size() && n < 1500) {
      net.Nodes = {pins[2 * static_cast<size_t>(n)], pins[2 * static_cast<size_t>(n) + 1]};
    } else {
      net.Nodes = {{"C" + std::to_string(n), "1", {}, {}}, {"C" + std::to_string(n), "2", {}, {}}};
    }
    b.Netlist.Nets.push_back(std::move(net));
  }
  return b;
}

// ru_maxrss is read as kilobytes, which gives MB after dividing by 1024. It is the whole process's
// peak, so earlier benchmarks in the run count too.
double PeakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ConnectionTestBoardModel(benchmark::State& state) {
  // Only BuildConnBoard is timed; the counter reports the last iteration's net count.
  const TLargeBoard large = MakeLargeBoard();
  size_t nets = 0;
  for (auto _ : state) {
    const TConnBoard board = BuildConnBoard(large.Netlist, large.Devices, {});
    nets = board.Nets.size();
    benchmark::DoNotOptimize(board.Nets.data());
  }
  state.counters["nets"] = static_cast<double>(nets);
  state.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_ConnectionTestBoardModel)->Unit(benchmark::kMillisecond);

void BM_ConnectionTestPatterns(benchmark::State& state) {
  const TLargeBoard large = MakeLargeBoard();
  const TConnBoard board = BuildConnBoard(large.Netlist, large.Devices, {});
  TTestPlan plan;
  for (auto _ : state) {
    // Only generation is timed. The counters below read the plan from the last iteration.
    plan = GeneratePatterns(board);
    benchmark::DoNotOptimize(plan.Drive.data());
  }
  const auto coverage = board.Coverage();
  state.counters["testable_nets"] = static_cast<double>(coverage[0].Nets);
  state.counters["coded_nets"] = static_cast<double>(plan.CodedNets);
  state.counters["vectors"] = static_cast<double>(plan.VectorCount());
  state.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_ConnectionTestPatterns)->Unit(benchmark::kMillisecond);

// The diagnosis of a good board's captures (every receiver as expected).
void BM_ConnectionTestDiagnosis(benchmark::State& state) {
  const TLargeBoard large = MakeLargeBoard();
  const TConnBoard board = BuildConnBoard(large.Netlist, large.Devices, {});
  const TTestPlan plan = GeneratePatterns(board);
  // Each vector holds one zeroed byte per cell per device. Receiving pins' input cells take the
  // expected value, with negative expectations clamped to 0 (−1 becomes 0).
  TCaptures captures(plan.VectorCount());
  for (size_t v = 0; v < plan.VectorCount(); ++v) {
    for (const TConnDevice& d : board.Devices) captures[v].emplace_back(d.Cells.size(), 0);
    for (size_t n = 0; n < board.Nets.size(); ++n)
      for (const TBoardPin& p : board.Nets[n].Pins)
        if (p.Receives())
          captures[v][p.Device][static_cast<size_t>(p.Cells.Input)] =
              static_cast<uint8_t>(std::max<int8_t>(plan.Expected[v][n], 0));
  }
  size_t findings = 0;
  // The captures are built once beforehand, so only Diagnose is timed.
  for (auto _ : state) findings = Diagnose(board, plan, captures).Findings.size();
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_ConnectionTestDiagnosis)->Unit(benchmark::kMillisecond);

}  // namespace
