// The connection test run on a large simulated board by the cost model: 12 devices of
// 400 boundary cells (200 bidirectional pins each) and 2 000 nets (1 200 between two
// boundary-scan pins, 800 among other parts), through the session's adapter chain and
// the simulator, behind the counting adapter of the programming benches (FT2232H: 30 MHz
// TCK, 125 us round trips). The bound is the vectors' own boundary scans at TCK; the
// ratio says what the safe entry, the capture of the last vector and the round trips
// add. A second ratio takes every scan the test must shift as its bound (the entry's
// SAMPLE and PRELOAD scans, the vectors, the scan that captures the last vector and puts
// the pins back, the three instruction scans): it says what the round trips add. Also
// reports the vectors, the findings (0 on the good board) and the peak memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>

#include "conntest/connection_runner.h"
#include "conntest/patterns.h"
#include "programming_harness.h"
#include "session/adapter_extest_chain.h"
#include "support/scripted_host.h"

namespace {

constexpr int kDevices = 12;
constexpr int kPins = 200;  // each a control cell and a bidirectional cell
constexpr int kNets = 2000;
constexpr int kIRLength = 5;

std::string BenchBsdl() {
  std::string ports, pins, cells;
  for (int p = 0; p < kPins; ++p) {
    const std::string port = "IO" + std::to_string(p);
    ports += "    " + port + " : inout bit;\n";
    pins += "\"" + port + " : " + std::to_string(p + 1) + ",\" &\n";
    cells += "\"" + std::to_string(2 * p) + " (BC_1, *, CONTROL, 0)," + "\" &\n";
    cells += "\"" + std::to_string(2 * p + 1) + " (BC_7, " + port + ", BIDIR, X, " +
             std::to_string(2 * p) + ", 0, Z)" + (p + 1 < kPins ? "," : "") + "\"" +
             (p + 1 < kPins ? " &" : ";") + "\n";
  }
  return "entity BENCH400 is\n  generic (PHYSICAL_PIN_MAP : string := \"BGA\");\n  port (\n" +
         ports +
         "    TCK : in bit; TMS : in bit; TDI : in bit; TDO : out bit\n  );\n"
         "  use STD_1149_1_2001.all;\n"
         "  attribute PIN_MAP of BENCH400 : entity is PHYSICAL_PIN_MAP;\n"
         "  constant BGA : PIN_MAP_STRING :=\n" +
         pins +
         "\"TCK : 901, TMS : 902, TDI : 903, TDO : 904\";\n"
         "  attribute INSTRUCTION_LENGTH of BENCH400 : entity is 5;\n"
         "  attribute INSTRUCTION_OPCODE of BENCH400 : entity is\n"
         "    \"EXTEST (00000),\" &\n    \"SAMPLE (00001),\" &\n    \"PRELOAD (00001),\" &\n"
         "    \"IDCODE (00010),\" &\n    \"BYPASS (11111)\";\n"
         "  attribute INSTRUCTION_CAPTURE of BENCH400 : entity is \"00001\";\n"
         "  attribute IDCODE_REGISTER of BENCH400 : entity is\n"
         "    \"00010000000000000001000000000001\";\n"
         "  attribute BOUNDARY_LENGTH of BENCH400 : entity is 400;\n"
         "  attribute BOUNDARY_REGISTER of BENCH400 : entity is\n" +
         cells + "end BENCH400;\n";
}

double PeakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct TLargeRun {
  TConnBoard Board;
  TTestPlan Plan;
  std::unique_ptr<TSimBoard> Sim;
};

// The netlist (random pairs of pins) and the simulated board wired the same way.
TLargeRun MakeLargeRun() {
  const std::string bsdl = BenchBsdl();
  TLargeRun run;
  run.Sim = std::make_unique<TSimBoard>();
  TNetlist netlist;
  std::vector<TConnDevice> devices;
  std::vector<std::pair<int, int>> pins;  // (device, pin)
  for (int d = 0; d < kDevices; ++d) {
    const std::string ref = "U" + std::to_string(d + 1);
    devices.push_back(ConnDeviceFromBSDL(bsdl, d, ref));
    netlist.Components.push_back({ref, "BENCH400", {}, {}});
    run.Sim->AddDevice(DeviceSpecFromBSDL(bsdl, "D" + std::to_string(d), 0x10001001, "bench"));
    for (int p = 0; p < kPins; ++p) pins.emplace_back(d, p);
  }
  std::mt19937 random(1);
  std::shuffle(pins.begin(), pins.end(), random);
  auto node = [](std::pair<int, int> pin) {
    return TNetlistNode{
        "U" + std::to_string(pin.first + 1), std::to_string(pin.second + 1), {}, "bidirectional"};
  };
  auto port = [](std::pair<int, int> pin) {
    return "D" + std::to_string(pin.first) + ".IO" + std::to_string(pin.second);
  };
  for (int n = 0; n < kNets; ++n) {
    TNetlistNet net{"/N" + std::to_string(n), {}};
    const auto k = 2 * static_cast<size_t>(n);
    if (k + 1 < pins.size()) {
      net.Nodes = {node(pins[k]), node(pins[k + 1])};
      run.Sim->AddWire(port(pins[k]), port(pins[k + 1]));
    } else {
      net.Nodes = {{"C" + std::to_string(n), "1", {}, {}}, {"C" + std::to_string(n), "2", {}, {}}};
    }
    netlist.Nets.push_back(std::move(net));
  }
  run.Board = BuildConnBoard(netlist, std::move(devices), {});
  run.Plan = GeneratePatterns(run.Board);
  return run;
}

void BM_ConnectionTestRunLarge(benchmark::State& state) {
  TLargeRun large = MakeLargeRun();
  TSimBoard& sim = *large.Sim;
  TScriptedHost host;
  TSession session(host);
  TCountingAdapter* counter = nullptr;
  {
    std::vector<TSimulatedBoard> boards;
    boards.push_back({"Bench Board", std::move(large.Sim), nullptr});
    auto counting = std::make_unique<TCountingAdapter>(
        std::make_unique<TSimulatorAdapter>(std::move(boards)), sim, kFt2232hModel);
    counter = counting.get();
    session.Adapter.Library().AddBackend(std::move(counting));
  }
  const std::vector<TDongleInfo>& adapters = session.ListAdapters();
  if (adapters.empty() || !session.Connect(adapters.front(), 0)) {
    state.SkipWithError("the simulated board does not connect");
    return;
  }
  TJTAG_Chain chain;
  chain.DeviceCount = kDevices;
  for (int d = 0; d < kDevices; ++d) {
    TFPGATypes entry;
    entry.IRLen = kIRLength;
    chain.Devices.push_back(entry);
    chain.IDCodes.push_back("10001001");
    chain.Known.push_back(false);
    chain.IRLenKnown.push_back(true);
  }
  TAdapterExtestChain extest(session.Adapter, chain, large.Board.Devices);
  if (const std::string refusal = extest.Refusal(); !refusal.empty()) {
    state.SkipWithError(refusal.c_str());
    return;
  }
  TConnRun run;
  for (auto _ : state) {
    counter->ResetCounts();
    run = RunConnectionTest(large.Board, large.Plan, extest);
  }
  const TTransferCounts counts = counter->Counts();
  size_t chainBits = 0;
  for (const TConnDevice& d : large.Board.Devices) chainBits += d.Cells.size();
  // The vectors' own scans through the whole chain, as the programming rows count theirs.
  const TBound bound{large.Plan.VectorCount(), chainBits, 0};
  const TBound dataScans{large.Plan.VectorCount() + 3, chainBits, 0};
  const TBound instructionScans{3, static_cast<uint64_t>(kDevices * kIRLength), 0};
  const double scansSeconds =
      dataScans.Seconds(kFt2232hModel) + instructionScans.Seconds(kFt2232hModel);
  state.counters["completed"] = run.Completed ? 1 : 0;
  state.counters["findings"] = static_cast<double>(run.Diagnosis.Findings.size());
  state.counters["coded_nets"] = static_cast<double>(large.Plan.CodedNets);
  state.counters["vectors"] = static_cast<double>(large.Plan.VectorCount());
  state.counters["tck_cycles"] = static_cast<double>(counts.TckCycles);
  state.counters["round_trips"] = static_cast<double>(counts.RoundTrips);
  state.counters["modelled_ms"] = counts.Seconds * 1e3;
  state.counters["bound_ms"] = bound.Seconds(kFt2232hModel) * 1e3;
  // Modelled over bound: the goal is at most 1.2.
  state.counters["cost_over_bound"] = counts.Seconds / bound.Seconds(kFt2232hModel);
  state.counters["cost_over_scans"] = counts.Seconds / scansSeconds;
  state.counters["usb_bytes"] = static_cast<double>(counts.UsbBytes);
  state.counters["contentions"] = static_cast<double>(sim.ContentionCount());
  state.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_ConnectionTestRunLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
