// Simulation speed on the demo chain, in Mbit/s of scan data: the scan-level path and
// pinloom-sim's pin-level path. Each row runs without a waveform (argument 0), while
// writing one of every net (1), and on the pin level also with the JTAG pins (2).

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/bit_ops.h"
#include "remote_bitbang_server.h"
#include "sim_board.h"

namespace {

// The demo board, recording to a scratch file what the row's argument says.
class TBenchBoard {
 public:
  explicit TBenchBoard(const benchmark::State& state)
      : board_(LoadSimBoard(DemoBoardPath())),
        path_("/tmp/pinloom_sim_bench_" + std::to_string(getpid()) + ".vcd") {
    if (state.range(0) == 0) return;
    std::vector<std::string> nets;
    if (state.range(0) == 2) {  // every port by name, and the JTAG pins
      for (size_t d = 0; d < board_->DeviceCount(); ++d)
        for (const std::string& port : board_->Device(d).Spec().Ports)
          nets.push_back(board_->Device(d).Name() + "." + port);
      nets.insert(nets.end(), {"JTAG.TCK", "JTAG.TMS", "JTAG.TDI", "JTAG.TDO"});
    }
    board_->StartVcd(path_, nets, true);
  }
  ~TBenchBoard() { std::remove(path_.c_str()); }
  TSimBoard& operator*() { return *board_; }
  TSimBoard* operator->() { return board_.get(); }

  // The waveform's size per iteration, as a counter.
  void CountWaveform(benchmark::State& state) {
    board_->FlushVcd();
    if (state.range(0) == 0 || state.iterations() == 0) return;
    struct stat st {};
    stat(path_.c_str(), &st);
    state.counters["vcd_bytes_per_scan"] =
        static_cast<double>(st.st_size) / static_cast<double>(state.iterations());
  }

 private:
  std::unique_ptr<TSimBoard> board_;
  std::string path_;
};

// Puts the demo chain's devices into the given instructions (IOX 5 bits, MCU 4 bits,
// CPLD 8 bits, in the order they sit from TDO).
void LoadInstructions(TSimBoard& b, uint32_t iox, uint32_t mcu, uint32_t cpld) {
  const uint32_t v = iox | (mcu << 5) | (cpld << 9);
  const uint8_t ir[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                         static_cast<uint8_t>(v >> 16)};
  b.ScanFromIdle(true, ir, nullptr, 17);
}

void RunScans(benchmark::State& state, TBenchBoard& b, uint32_t bits) {
  std::vector<uint8_t> tdi(BytesForBits(bits)), tdo(tdi.size());
  uint64_t total = 0;
  uint8_t pattern = 0;
  for (auto _ : state) {
    tdi[tdi.size() / 2] = ++pattern;  // some pins change on every update
    b->ScanFromIdle(false, tdi.data(), tdo.data(), bits);
    benchmark::DoNotOptimize(tdo.data());
    total += bits;
  }
  state.counters["Mbit/s"] =
      benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
  b.CountWaveform(state);
}

// The programmers' case: the main device in EXTEST driving the flash nets, the others
// in BYPASS.
void BM_SimScanMainDeviceExtest(benchmark::State& state) {
  TBenchBoard b(state);
  b->ResetToIdle();
  LoadInstructions(*b, 0x1F, 0x0, 0xFF);
  RunScans(state, b, 1 + b->Device(1).BoundaryLength() + 1);
}
BENCHMARK(BM_SimScanMainDeviceExtest)->Arg(0)->Arg(1);

// Every device's boundary register in the chain (SAMPLE: no pins driven).
void BM_SimScanWholeChainSample(benchmark::State& state) {
  TBenchBoard b(state);
  b->ResetToIdle();
  LoadInstructions(*b, 0x01, 0x2, 0x01);
  uint32_t bits = 0;
  for (size_t d = 0; d < b->DeviceCount(); ++d) bits += b->Device(d).BoundaryLength();
  RunScans(state, b, bits);
}
BENCHMARK(BM_SimScanWholeChainSample)->Arg(0)->Arg(1);

// Long scans through BYPASS (the chain detection's 8000-bit flushes).
void BM_SimScanBypassLong(benchmark::State& state) {
  TBenchBoard b(state);
  b->ResetToIdle();
  LoadInstructions(*b, 0x1F, 0xF, 0xFF);
  RunScans(state, b, 8000);
}
BENCHMARK(BM_SimScanBypassLong)->Arg(0)->Arg(1);

// pinloom-sim's share of a remote_bitbang session: the request characters of the
// main-device EXTEST scans, clocked bit by bit into the board.
void BM_SimRemoteBitbangMainDeviceExtest(benchmark::State& state) {
  TBenchBoard b(state);
  b->ResetToIdle();
  LoadInstructions(*b, 0x1F, 0x0, 0xFF);
  const uint32_t bits = 1 + b->Device(1).BoundaryLength() + 1;
  // Two scans from Run-Test/Idle with TDO read on every bit, taken in turn so that
  // pins change on every update.
  auto scan = [bits](uint32_t phase) {
    std::string requests;
    auto cycle = [&requests](bool tms, bool tdi, bool read) {
      const char low = static_cast<char>('0' + (tms ? 2 : 0) + (tdi ? 1 : 0));
      requests += low;
      if (read) requests += 'R';
      requests += static_cast<char>(low + 4);
    };
    for (int tms : {1, 0, 0}) cycle(tms != 0, false, false);
    for (uint32_t k = 0; k < bits; ++k) cycle(k + 1 == bits, (k + phase) % 3 == 0, true);
    for (int tms : {1, 0}) cycle(tms != 0, false, false);
    return requests;
  };
  const std::string requests[2] = {scan(0), scan(1)};
  std::string reply;
  uint64_t total = 0;
  for (auto _ : state) {
    const std::string& r = requests[total / bits % 2];
    reply.clear();
    ProcessRemoteBitbang(*b, r.data(), r.size(), reply);
    benchmark::DoNotOptimize(reply.data());
    total += bits;
  }
  state.counters["Mbit/s"] =
      benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
  b.CountWaveform(state);
}
BENCHMARK(BM_SimRemoteBitbangMainDeviceExtest)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
