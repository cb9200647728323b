// Flash programming through the boundary register, measured by a cost model rather than
// a stopwatch: TCK cycles and blocking round trips on the demo board, for an FT2232C and
// an FT2232H model (programming_harness.h). Each programmer adds its row here.

#include <benchmark/benchmark.h>

#include "programming_harness.h"

namespace {

// The harness itself: one Sample action (two instruction and two boundary scans, each
// waiting for its answer) costs what its scans cost.
void BM_HarnessSampleAction(benchmark::State& state) {
  for (auto _ : state) {
    TBenchBoard bench(kFt2232cModel);
    if (!bench.Ready()) {
      state.SkipWithError("the demo board did not come up");
      return;
    }
    if (bench.Pins().Sample() != TSampleResult::Done) {
      state.SkipWithError("the Sample action failed");
      return;
    }
    const TTransferCounts& counts = bench.Counter().Counts();
    state.counters["tck_cycles"] = static_cast<double>(counts.TckCycles);
    state.counters["round_trips"] = static_cast<double>(counts.RoundTrips);
  }
}
BENCHMARK(BM_HarnessSampleAction)->Iterations(1);

}  // namespace
