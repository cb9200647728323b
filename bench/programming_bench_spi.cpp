// The SPI programmer's row: a 256 KiB pseudo-random image with two blank pages, from
// start sector 1, into the demo board's M25PX16, under the FT2232C and FT2232H
// models. BM_ProgramSpiOneScanAtATime runs the same with every
// read-back scan waiting for its answer and no timed first status read, for comparison.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "programmers/spi_programmer.h"
#include "programming_harness.h"

namespace {

constexpr uint32_t kImageBytes = 256u << 10;
constexpr int32_t kStartSector = 1;
constexpr uint32_t kPageBytes = 256;
constexpr uint32_t kBlankPages[] = {100, 700};

// What the SPI protocol itself needs: three scans per bit of each programmed page's
// write enable and page program (command, address, data) at TCK, and the flash's busy
// time (typical, as the model runs it).
double BoundSeconds(int32_t pagesProgrammed, uint64_t scanCycles, const TAdapterModel& model,
                    double busySeconds) {
  const uint64_t spiBits = uint64_t{8} * (1 + 4 + kPageBytes);
  const double cycles = static_cast<double>(pagesProgrammed) * spiBits * 3 * scanCycles;
  return cycles / model.TckHz + busySeconds;
}

// Programs the image under one model and adds that model's counters; false (the state
// told) when the run failed or the flash does not hold the image.
bool ProgramUnder(const TAdapterModel& model, TSpiScanMode mode, const std::string& path,
                  const std::vector<uint8_t>& image, benchmark::State& state) {
  TBenchBoard bench(model);
  if (!bench.Ready()) {
    state.SkipWithError("the demo board did not come up");
    return false;
  }
  TSpiSettings settings;
  settings.Flash.Valid = FillSPIFlashType("M25PX16", settings.Flash);
  settings.Sck = "SPI_SCK";
  settings.Mosi = "SPI_MOSI";
  settings.Miso = "SPI_MISO";
  settings.Cs = "SPI_CS";
  settings.StartSector = kStartSector;
  settings.ImageName = path;
  settings.TckHz = model.TckHz;
  const TSpiResult result =
      TSpiProgrammer(bench.Pins(), bench.Run(), bench.Host(), mode).Program(settings);
  const std::vector<uint8_t>& memory = bench.Board().SpiFlash()->Memory();
  const auto start = memory.begin() + kStartSector * settings.Flash.SectorSize;
  if (!result.Ok || !std::equal(image.begin(), image.end(), start)) {
    state.SkipWithError("the flash does not hold the image");
    return false;
  }
  const TTransferCounts& counts = bench.Counter().Counts();
  const double busy = bench.Board().SpiFlash()->BusySeconds();
  // The microcontroller's register and the other two devices' bypass bits.
  const uint64_t scanCycles =
      ScanCycles(false, static_cast<uint64_t>(bench.Pins().RegisterBits()) + 2);
  const double bound = BoundSeconds(result.PagesProgrammed, scanCycles, model, busy);
  SetProgrammingCounters(state, model, counts, busy, bound, kImageBytes);
  return true;
}

void ProgramSpi(benchmark::State& state, TSpiScanMode mode) {
  const std::vector<uint8_t> image = BenchImage(kImageBytes, kPageBytes, kBlankPages);
  const std::string path = WriteBenchImage(image, "spi");
  for (auto _ : state) {
    for (const TAdapterModel* model : {&kFt2232cModel, &kFt2232hModel}) {
      if (!ProgramUnder(*model, mode, path, image, state)) break;
    }
  }
  std::filesystem::remove(path);
}

void BM_ProgramSpi(benchmark::State& state) {
  ProgramSpi(state, TSpiScanMode::Batched);
}
BENCHMARK(BM_ProgramSpi)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ProgramSpiOneScanAtATime(benchmark::State& state) {
  ProgramSpi(state, TSpiScanMode::OneScanAtATime);
}
BENCHMARK(BM_ProgramSpiOneScanAtATime)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
