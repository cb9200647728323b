// The host side of one boundary-register scan: ShiftCurrentData on a 1000-cell device
// in the middle of a three-device chain, through an adapter that does nothing. The
// engine must never be the bottleneck of a 30 MHz TCK.

#include <benchmark/benchmark.h>

#include <memory>

#include "jtag/adapter_connection.h"
#include "jtag/scan_engine.h"

namespace {

// Accepts every call at once and returns every byte a write-read asks for.
class TNullAdapter : public TJtagAdapter {
 public:
  std::string Kind() const override { return "null"; }
  bool IsHardware() const override { return false; }
  std::vector<TAdapterDeviceInfo> ListDevices() override { return {{"Null A", "N1", 1}}; }
  FTC_STATUS OpenEx(const std::string&, uint32_t, FTC_HANDLE* handle) override {
    *handle = 1;
    return FTC_SUCCESS;
  }
  FTC_STATUS InitDevice(FTC_HANDLE, uint32_t) override { return FTC_SUCCESS; }
  FTC_STATUS SetClock(FTC_HANDLE, uint32_t, uint32_t*) override { return FTC_SUCCESS; }
  FTC_STATUS GetClock(uint32_t divisor, uint32_t* hz) override {
    *hz = ClockHzForDivisor(divisor);
    return FTC_SUCCESS;
  }
  FTC_STATUS Close(FTC_HANDLE) override { return FTC_SUCCESS; }
  FTC_STATUS Write(FTC_HANDLE, int32_t, uint32_t, const uint8_t*, uint32_t, uint32_t) override {
    return FTC_SUCCESS;
  }
  FTC_STATUS WriteRead(FTC_HANDLE, int32_t, uint32_t, const uint8_t* data, uint32_t bytes,
                       uint8_t* read, uint32_t* returned, uint32_t) override {
    benchmark::DoNotOptimize(data[0]);
    read[0] = data[0];
    *returned = bytes;
    return FTC_SUCCESS;
  }
  FTC_STATUS AddDeviceWriteCmd(FTC_HANDLE, int32_t, uint32_t, const uint8_t*, uint32_t,
                               uint32_t) override {
    return FTC_SUCCESS;
  }
  FTC_STATUS AddDeviceWriteReadCmd(FTC_HANDLE, int32_t, uint32_t, const uint8_t*, uint32_t,
                                   uint32_t) override {
    return FTC_SUCCESS;
  }
  FTC_STATUS ExecuteCmdSequence(FTC_HANDLE, uint8_t*, uint32_t, uint32_t* returned) override {
    *returned = 0;
    return FTC_SUCCESS;
  }
};

// Always the middle device, immediate scans.
class TMiddleDevice : public TScanTarget {
 public:
  int32_t Position() const override { return 1; }
  TShiftMode Mode() const override { return {}; }
  void SetMode(TShiftMode) override {}
};

void BM_ShiftCurrentData1000CellsMiddleOfThree(benchmark::State& state) {
  TAdapterConnection adapter;
  TMiddleDevice target;
  TScanEngine engine(adapter, target);
  adapter.Library().AddBackend(std::make_unique<TNullAdapter>());
  if (!adapter.Open({1, "", "Null A"}, 0)) {
    state.SkipWithError("the null adapter did not open");
    return;
  }
  // Chain positions 0 and 2 in BYPASS around the 1000-cell device at position 1.
  TJTAG_Chain chain;
  chain.DeviceCount = 3;
  chain.IDCodes = {"01111111", "02222223", "03333333"};
  chain.Devices = {{"A", "01111111", 6}, {"B", "02222223", 10}, {"C", "03333333", 8}};
  chain.Known.assign(3, true);
  chain.IRLenKnown.assign(3, true);
  engine.SetChain(std::move(chain));
  constexpr int32_t kCells = 1000;
  for (int32_t k = 0; k < kCells; ++k) PutBit(engine.WriteArea(), k, (k * 7) % 3 == 0);
  engine.SetSettings({false, kCells, (kCells + 7) / 8});

  for (auto _ : state) {
    if (!engine.ShiftCurrentData().Ok()) {
      state.SkipWithError("the scan failed");
      return;
    }
    benchmark::DoNotOptimize(engine.ReadArea()[0]);
  }
  // Cells moved per second of host time (the stream itself is 1002 bits).
  state.counters["bits"] = benchmark::Counter(kCells, benchmark::Counter::kIsIterationInvariantRate,
                                              benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ShiftCurrentData1000CellsMiddleOfThree);

}  // namespace
