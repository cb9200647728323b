// The BSDL library's index over 10 000 files: built from nothing (every file read and
// parsed), and refreshed from its cache (only the directory listed and each file's size
// and time stamp compared). Reports files/s; the cold build is one iteration.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bsdl/bsdl_library.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "support/scripted_host.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;
const char* const kDemoFiles[] = {"pl_cpld36.bsd", "pl_mcu100.bsd", "pl_iox16.bsd"};

// 10 000 copies of the demo board's files in a directory of their own, made once per
// run and removed at its end.
struct TLibraryDirectory {
  fs::path Path =
      fs::temp_directory_path() / ("pinloom_bsdl_library_bench_" + std::to_string(::getpid()));
  TLibraryDirectory() {
    fs::remove_all(Path);
    fs::create_directories(Path);
    for (int k = 0; k < kFiles; ++k) {
      const std::string name = kDemoFiles[k % 3];
      fs::copy_file(DemoDirectory() + name, Path / (std::to_string(k) + "_" + name));
    }
  }
  ~TLibraryDirectory() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
};

const fs::path& LibraryDirectory() {
  static const TLibraryDirectory dir;
  return dir.Path;
}

struct TQuietLog {
  TScriptedHost host;
  TLog log{host};
  TQuietLog() { log.MakeCurrent(); }
};

void BM_IndexBuiltFromNothing(benchmark::State& state) {
  TQuietLog quiet;
  const std::string dir = LibraryDirectory().string();
  for (auto _ : state) {
    TBsdlLibrary library("");
    library.SetDirectories({dir});
    benchmark::DoNotOptimize(library.Refresh().Parsed);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_IndexRefreshedFromTheCache(benchmark::State& state) {
  TQuietLog quiet;
  const std::string dir = LibraryDirectory().string();
  const std::string cache = dir + ".cache";
  {
    TBsdlLibrary first(cache);
    first.SetDirectories({dir});
    first.Refresh();
  }
  for (auto _ : state) {
    TBsdlLibrary library(cache);
    library.SetDirectories({dir});
    const TBsdlLibraryStats stats = library.Refresh();
    if (stats.Cached != static_cast<size_t>(kFiles))
      state.SkipWithError("not taken from the cache");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
  fs::remove(cache);
}

}  // namespace

BENCHMARK(BM_IndexBuiltFromNothing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexRefreshedFromTheCache)->Unit(benchmark::kMillisecond)->UseRealTime();
