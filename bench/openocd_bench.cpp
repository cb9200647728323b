// The OpenOCD backend's cost per batch: pinloom -> Tcl RPC -> OpenOCD -> its
// remote_bitbang driver -> a fake three-device chain served in a thread. A batch is one
// RPC round trip whether it reads or not; these figures show what a round trip costs
// and what the bits add, beside Pinloom's own remote_bitbang client on the same server.
// Skipped when openocd is not installed.

#include <benchmark/benchmark.h>

#include <vector>

#include "jtag/FT2232CJTAGUnit.h"
#include "jtag/backends/openocd/openocd_adapter.h"
#include "jtag/backends/openocd/openocd_process.h"
#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"
#include "support/bitbang_test_server.h"
#include "support/fake_jtag_chain.h"

namespace {

enum class TPath { OpenOcd, RemoteBitbang };

// An opened, reset adapter on a fake chain, through OpenOCD or Pinloom's own
// remote_bitbang client; `loaded` leaves an IR scan behind (with OpenOCD, later DR
// scans run as drscan; before it they run as SVF).
class TOpenOcdBench {
 public:
  TOpenOcdBench(benchmark::State& state, TPath path, bool loaded)
      : chain_({{6, 0x16D4A093}, {10, 0x0BA00477}, {8, 0x2A56C0DD}}), server_(chain_) {
    const std::string endpoint = server_.Endpoint();
    if (path == TPath::RemoteBitbang) {
      library_.AddBackend(std::make_unique<TRemoteBitbangAdapter>(std::vector{endpoint}));
    } else if (FindProgramOnPath("openocd").empty()) {
      state.SkipWithError("openocd is not installed");
      return;
    } else {
      library_.AddBackend(std::make_unique<TOpenOcdAdapter>(std::vector{TOpenOcdAdapterEntry{
          "bench",
          "adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
              endpoint.substr(endpoint.rfind(':') + 1),
          0}}));
    }
    const auto& info = library_.RefreshListing().front().Info;
    if (library_.JTAG_OpenEx(info.Description, info.LocationID, &handle_) != FTC_SUCCESS ||
        library_.JTAG_InitDevice(handle_, 0) != FTC_SUCCESS) {
      state.SkipWithError("cannot open OpenOCD");
      handle_ = 0;
      return;
    }
    const std::vector<uint8_t> bypass(3, 0xFF);
    if (loaded && library_.JTAG_Write(handle_, kInstructionRegister, 24, bypass.data(), 3, 2) !=
                      FTC_SUCCESS) {
      state.SkipWithError("IR scan failed");
      handle_ = 0;
    }
  }
  bool Ready() const { return handle_ != 0; }
  TJtagLibrary& Library() { return library_; }
  FTC_HANDLE Handle() const { return handle_; }

 private:
  TFakeJtagChain chain_;
  TBitbangTestServer server_;
  TJtagLibrary library_;
  FTC_HANDLE handle_ = 0;
};

// One reading scan of 64 bits per batch: the round trip alone, nearly.
void BM_OpenOcdReadingBatch(benchmark::State& state) {
  TOpenOcdBench bench(state, TPath::OpenOcd, state.range(0) != 0);
  if (!bench.Ready()) return;
  const std::vector<uint8_t> tdi(8, 0xA5);
  std::vector<uint8_t> tdo(8);
  for (auto _ : state) {
    uint32_t n = 0;
    if (bench.Library().JTAG_WriteRead(bench.Handle(), kDataRegister, 64, tdi.data(), 8, tdo.data(),
                                       &n, 2) != FTC_SUCCESS) {
      state.SkipWithError("scan failed");
      return;
    }
  }
  state.SetLabel(state.range(0) != 0 ? "drscan" : "svf");
}
BENCHMARK(BM_OpenOcdReadingBatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 100 queued write-only scans of 1000 bits and one read-back: still one round trip.
// Argument 1: through OpenOCD; 0: Pinloom's remote_bitbang client, for comparison.
void BM_OpenOcdQueuedBatch(benchmark::State& state) {
  const bool viaOpenOcd = state.range(0) != 0;
  TOpenOcdBench bench(state, viaOpenOcd ? TPath::OpenOcd : TPath::RemoteBitbang, true);
  if (!bench.Ready()) return;
  const std::vector<uint8_t> data(125, 0xA5);
  std::vector<uint8_t> readBack(125);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      bench.Library().JTAG_AddDeviceWriteCmd(bench.Handle(), kDataRegister, 1000, data.data(), 125,
                                             2);
    }
    bench.Library().JTAG_AddDeviceWriteReadCmd(bench.Handle(), kDataRegister, 1000, data.data(),
                                               125, 2);
    uint32_t n = 0;
    if (bench.Library().JTAG_ExecuteCmdSequence(bench.Handle(), readBack.data(), 125, &n) !=
        FTC_SUCCESS) {
      state.SkipWithError("batch failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * 101 * 1000);  // bits through the chain
  state.SetLabel(viaOpenOcd ? "via OpenOCD" : "remote_bitbang client");
}
BENCHMARK(BM_OpenOcdQueuedBatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
