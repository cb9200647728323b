#pragma once
// How a reader's cost grows with its input: the same work on a small and a large input,
// alternately, in this thread's CPU time (the machine may be busy with other work).

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <functional>

inline double ThreadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `work`, and `floor` (the least any reader must do with the same input), on both
// files once per iteration. Reports each one's milliseconds for `work`, the large
// file's MB/s (a cost that grows linearly can still be large per byte), the size ratio,
// "x_time", the time ratio of `work`, and "floor_x_time", the floor's: equal to the
// size ratio when the cost grows linearly, its square when quadratically. Where both
// sizes do not fit the same level of the memory caches, the floor's ratio shows how far
// the machine alone stretches a linear cost.
inline void MeasureGrowth(benchmark::State& state,
                          const std::function<void(const std::filesystem::path&)>& work,
                          const std::function<void(const std::filesystem::path&)>& floor,
                          const std::filesystem::path& small, const std::filesystem::path& large) {
  auto seconds = [](const std::function<void(const std::filesystem::path&)>& f,
                    const std::filesystem::path& path) {
    const double start = ThreadSeconds();
    f(path);
    return ThreadSeconds() - start;
  };
  double small_ = 0, large_ = 0, floorSmall = 0, floorLarge = 0;
  for (auto _ : state) {
    small_ += seconds(work, small);
    large_ += seconds(work, large);
    state.PauseTiming();
    floorSmall += seconds(floor, small);
    floorLarge += seconds(floor, large);
    state.ResumeTiming();
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["small_ms"] = small_ / runs * 1e3;
  state.counters["large_ms"] = large_ / runs * 1e3;
  state.counters["x_size"] = static_cast<double>(std::filesystem::file_size(large)) /
                             static_cast<double>(std::filesystem::file_size(small));
  state.counters["x_time"] = large_ / small_;
  state.counters["large_MB/s"] =
      static_cast<double>(std::filesystem::file_size(large)) * runs / large_ / 1e6;
  state.counters["floor_x_time"] = floorLarge / floorSmall;
}
