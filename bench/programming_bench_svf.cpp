// The SVF player's row: a large scan-dominated file played on the demo board under the
// FT2232C and FT2232H models. The file loads BYPASS into every device, then shifts
// 2000 data scans of 4096 bits through the chain (8 Mbit, about 2 MB of SVF text);
// BM_SvfPlay/1 checks the TDO of every scan (TDI back, three bypass bits later).
//
// The bound is the file's own bits at TCK: each scan's bits and the IR scan's, no TAP
// moves, no round trips. The ratio is bound / modelled time.

#include <benchmark/benchmark.h>

#include <string>

#include "programming_harness.h"
#include "svf/svf_hex.h"
#include "svf/svf_player.h"

namespace {

constexpr int kScans = 2000;
constexpr uint32_t kScanBits = 4096;
constexpr uint32_t kBypassBits = 3;  // one per device
constexpr uint32_t kIrBits = 17;

// The file: BYPASS everywhere, then the data scans, each TDI its own pattern.
std::string BenchFile(bool checked) {
  std::string text = "STATE RESET;\nSTATE IDLE;\nSIR 17 TDI (1FFFF);\n";
  std::mt19937 random(27);
  std::vector<uint8_t> tdi(BytesForBits(kScanBits)), tdo(tdi.size());
  for (int k = 0; k < kScans; ++k) {
    for (uint8_t& b : tdi) b = static_cast<uint8_t>(random());
    text += "SDR " + std::to_string(kScanBits) + " TDI (" + SvfHex(tdi, kScanBits) + ")";
    if (checked) {
      std::fill(tdo.begin(), tdo.end(), uint8_t{0});
      CopyBits(tdi.data(), 0, tdo.data(), kBypassBits, kScanBits - kBypassBits);
      text += " TDO (" + SvfHex(tdo, kScanBits) + ")";
    }
    text += ";\n";
  }
  return text;
}

void BM_SvfPlay(benchmark::State& state) {
  const bool checked = state.range(0) != 0;
  const std::string text = BenchFile(checked);
  for (auto _ : state) {
    for (const TAdapterModel* model : {&kFt2232cModel, &kFt2232hModel}) {
      TBenchBoard bench(*model);
      if (!bench.Ready()) {
        state.SkipWithError("the demo board did not come up");
        return;
      }
      TSvfReader reader(TextSource(text));
      TSvfPlayer player(bench.Adapter().Library(), bench.Adapter().Handle(), 0);
      const TSvfResult result = player.Play(reader, {});
      if (!result.Ok || result.Checks != (checked ? kScans : 0u)) {
        state.SkipWithError(("the file did not play: " + result.Error).c_str());
        return;
      }
      const TTransferCounts& counts = bench.Counter().Counts();
      const double bound = (double{kScanBits} * kScans + kIrBits) / model->TckHz;
      SetModelCounters(state, *model, counts, bound, text.size());
    }
  }
}
BENCHMARK(BM_SvfPlay)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
