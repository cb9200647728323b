// The pin monitor's sample rate by the programming benches' cost model: TCK cycles and
// blocking round trips under the FT2232C and FT2232H models. The bound of one sample is
// one data scan of the chain's selected registers (the selected device's boundary
// register and one bypass bit per other device; on the whole chain every device's
// boundary register) at TCK plus one round trip; the ratio says how close the monitor
// comes to it, start-up (the SAMPLE/PRELOAD load) included.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "monitor/pin_monitor.h"
#include "programming_harness.h"
#include "support/demo_chain.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSamples = 1000;
// TCK cycles of one data scan from Run-Test/Idle back to it, besides its bits: three to
// Shift-DR, then Update and Idle after the last bit.
constexpr uint64_t kScanFromIdleTapCycles = 5;

// A device with a boundary register of `cells` cells (pairs of a bidirectional cell and
// its control cell) alone on a board, with its device database, in a directory of the
// bench's own.
TBoardSetup WideDeviceBoard(uint32_t cells) {
  const fs::path dir =
      fs::temp_directory_path() / ("pinloom_monitor_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string ports, cellList;
  for (uint32_t k = 0; k < cells / 2; ++k) {
    ports += "    P" + std::to_string(k) + " : inout bit;\n";
    cellList += "    \"" + std::to_string(2 * k + 1) + " (BC_7, P" + std::to_string(k) +
                ", BIDIR, X, " + std::to_string(2 * k) + ", 0, Z),\" &\n    \"" +
                std::to_string(2 * k) + " (BC_1, *, CONTROL, 0)" +
                (k + 1 < cells / 2 ? ",\" &\n" : "\";\n");
  }
  std::ofstream(dir / "wide.bsd")
      << "entity PL_WIDE is\n  port (\n"
      << ports
      << "    TCK, TMS, TDI : in bit;\n    TDO : out bit);\n"
         "  use STD_1149_1_2001.all;\n"
         "  attribute TAP_SCAN_IN of TDI : signal is true;\n"
         "  attribute TAP_SCAN_MODE of TMS : signal is true;\n"
         "  attribute TAP_SCAN_OUT of TDO : signal is true;\n"
         "  attribute TAP_SCAN_CLOCK of TCK : signal is (1.0e6, BOTH);\n"
         "  attribute INSTRUCTION_LENGTH of PL_WIDE : entity is 4;\n"
         "  attribute INSTRUCTION_OPCODE of PL_WIDE : entity is\n"
         "    \"EXTEST (0000),\" &\n    \"SAMPLE (0001),\" &\n    \"IDCODE (0010),\" &\n"
         "    \"BYPASS (1111)\";\n"
         "  attribute INSTRUCTION_CAPTURE of PL_WIDE : entity is \"0001\";\n"
         "  attribute IDCODE_REGISTER of PL_WIDE : entity is\n"
         "    \"00010010001101000101011001111001\";\n"
         "  attribute BOUNDARY_LENGTH of PL_WIDE : entity is "
      << cells << ";\n  attribute BOUNDARY_REGISTER of PL_WIDE : entity is\n"
      << cellList << "end PL_WIDE;\n";
  std::ofstream(dir / "board.ini") << "[BOARD]\nDEVICES=1\n[DEVICE0]\nNAME=WIDE\nBSDL=wide.bsd\n"
                                      "IDCODE=12345679\n";
  std::ofstream(dir / "JTAGDEVICES.INI") << "[MAIN]\nTYPE=PINLOOM\nCOUNT=1\n[device0]\n"
                                            "Description=PL_WIDE\nIDCode=12345679\nIRLen=4\n";
  return {(dir / "board.ini").string(), dir.string() + "/", (dir / "wide.bsd").string(), 0, 1};
}

// The demo chain's devices with their BSDL files, watched all at once.
bool WatchWholeChain(TSession& session) {
  if (!GiveDemoChainItsFiles(session)) return false;
  session.SetPinScope(TPinScope::WholeChain);
  return true;
}

// The bits of one data scan of the registers the source selects.
uint64_t ChainBits(const TSession& session) {
  if (session.PinScope() == TPinScope::SelectedDevice) {
    return session.Bsdl().Cells.size() + static_cast<uint64_t>(session.Chain().DeviceCount) - 1;
  }
  uint64_t bits = 0;
  for (const TChainDevice& device : session.ChainDevices()) {
    bits += device.HasFile() ? device.File->Cells.size() : 1;
  }
  return bits;
}

void BM_MonitorSample(benchmark::State& state, const TAdapterModel& model, bool wide,
                      TPinScope scope) {
  const TBoardSetup setup = wide ? WideDeviceBoard(2000) : TBoardSetup{};
  for (auto _ : state) {
    TCountingAdapter* counter = nullptr;
    TDemoSession demo(
        [&](std::unique_ptr<TSimulatorAdapter> simulator, TSimBoard& board) {
          auto counting = std::make_unique<TCountingAdapter>(std::move(simulator), board, model);
          counter = counting.get();
          return counting;
        },
        setup);
    if (!demo.Ready()) {
      state.SkipWithError("the board did not come up");
      return;
    }
    TSession& session = demo.Session();
    if (scope == TPinScope::WholeChain && !WatchWholeChain(session)) {
      state.SkipWithError("the chain's BSDL files were refused");
      return;
    }
    TPinBoard board = session.PinBoard();
    const std::vector<TMonitorSignal> signals{{0, 0, "first pin"}};
    TPinMonitor monitor(session.PinSource(), board, signals);
    counter->ResetCounts();
    TMonitorLimits limits;
    limits.Samples = kSamples;
    const TMonitorResult result = monitor.Run(limits, {});
    if (!result.Ok || result.Samples != kSamples) {
      state.SkipWithError("the monitor did not sample");
      return;
    }
    const TTransferCounts& counts = counter->Counts();
    const uint64_t chainBits = ChainBits(session);
    const double bound = static_cast<double>(chainBits + kScanFromIdleTapCycles) / model.TckHz +
                         model.RoundTripSeconds;
    const double modelled = counts.Seconds / static_cast<double>(kSamples);
    state.counters["chain_bits"] = static_cast<double>(chainBits);
    state.counters["round_trips_per_sample"] =
        static_cast<double>(counts.RoundTrips) / static_cast<double>(kSamples);
    state.counters["samples_per_s"] = 1.0 / modelled;
    state.counters["bound_samples_per_s"] = 1.0 / bound;
    state.counters["ratio"] = bound / modelled;
  }
  if (wide) fs::remove_all(fs::path(setup.BoardFile).parent_path());
}
constexpr TPinScope kDevice = TPinScope::SelectedDevice;
constexpr TPinScope kChain = TPinScope::WholeChain;
BENCHMARK_CAPTURE(BM_MonitorSample, demo_ft2232c, kFt2232cModel, false, kDevice)->Iterations(1);
BENCHMARK_CAPTURE(BM_MonitorSample, demo_ft2232h, kFt2232hModel, false, kDevice)->Iterations(1);
BENCHMARK_CAPTURE(BM_MonitorSample, demo_chain_ft2232c, kFt2232cModel, false, kChain)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_MonitorSample, demo_chain_ft2232h, kFt2232hModel, false, kChain)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_MonitorSample, cells2000_ft2232c, kFt2232cModel, true, kDevice)->Iterations(1);
BENCHMARK_CAPTURE(BM_MonitorSample, cells2000_ft2232h, kFt2232hModel, true, kDevice)->Iterations(1);

}  // namespace
