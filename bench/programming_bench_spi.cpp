// The SPI programmer's rows: a 256 KiB pseudo-random image with two blank pages, from
// start sector 1, into the demo board's M25PX16, under the FT2232C and FT2232H models;
// argument 0 programs only, 1 programs and reads the image back. BM_ProgramSpi clocks
// the flash with the system's three scans per bit, BM_ProgramSpiFast with two chained
// scans per bit; BM_ProgramSpiOneScanAtATime waits for every read-back scan.
//
// The bound is the SPI protocol's own minimum, whatever the programmer does: SPI mode
// 0 needs two boundary-register updates per bit (data with SCK low, SCK high; the
// SCK-low update that ends a bit is the next bit's data update) and one per transfer
// to raise CS, each a scan of L bits (the register and the other devices' bypass bits)
// from Update-DR to Update-DR:
//
//   scans   = sum over the job's transfers of (2 * 8 * bytes + 1), where the transfers
//             are the identification (4 bytes); per erased sector write enable (1),
//             sector erase (4) and one status read (2); per programmed page write
//             enable (1), page program (4 + 256) and one status read (2); with verify
//             one read of the whole image (4 + image bytes)
//   busy_s  = sectors * sector erase typical + pages * page program typical
//   bound_s = scans * (L + 4) / TCK + busy_s

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "programmers/spi_programmer.h"
#include "programming_harness.h"

namespace {

constexpr uint32_t kImageBytes = 256u << 10;
constexpr int32_t kStartSector = 1;
constexpr uint32_t kPageBytes = 256;
constexpr uint32_t kSectorBytes = 64u << 10;
constexpr uint32_t kBlankPages[] = {100, 700};

constexpr uint64_t TransferScans(uint64_t bytes) {
  return 2 * 8 * bytes + 1;
}

TBound SpiBound(bool verify, uint64_t scanBits) {
  constexpr uint64_t sectors = (kImageBytes + kSectorBytes - 1) / kSectorBytes;
  constexpr uint64_t pages = kImageBytes / kPageBytes - std::size(kBlankPages);
  TBound bound;
  bound.ScanBits = scanBits;
  bound.Scans = TransferScans(4) +
                sectors * (TransferScans(1) + TransferScans(4) + TransferScans(2)) +
                pages * (TransferScans(1) + TransferScans(4 + kPageBytes) + TransferScans(2)) +
                (verify ? TransferScans(4 + kImageBytes) : 0);
  bound.BusySeconds = static_cast<double>(sectors) * TSpiFlashTimes::SectorEraseTypical +
                      static_cast<double>(pages) * TSpiFlashTimes::PageProgramTypical;
  return bound;
}

// Programs the image under one model and adds that model's counters; false (the state
// told) when the run failed or the flash does not hold the image.
bool ProgramUnder(const TAdapterModel& model, TSpiScanMode mode, bool verify,
                  const std::string& path, const std::vector<uint8_t>& image,
                  benchmark::State& state) {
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
  settings.Verify = verify;
  settings.ScanMode = mode;
  const TSpiResult result = bench.Session().RunSpi(settings, TFlashJob::Program);
  const std::vector<uint8_t>& memory = bench.Board().SpiFlash()->Memory();
  const auto start = memory.begin() + kStartSector * settings.Flash.SectorSize;
  if (!result.Ok || !std::equal(image.begin(), image.end(), start) ||
      (verify && (!result.Verify || !result.Verify->Ok))) {
    state.SkipWithError("the flash does not hold the image");
    return false;
  }
  // The microcontroller's register and the other two devices' bypass bits.
  const auto scanBits = static_cast<uint64_t>(bench.Pins().RegisterBits()) + 2;
  SetProgrammingCounters(state, model, bench.Counter().Counts(), SpiBound(verify, scanBits),
                         kImageBytes);
  return true;
}

void ProgramSpi(benchmark::State& state, TSpiScanMode mode) {
  const bool verify = state.range(0) != 0;
  const std::vector<uint8_t> image = BenchImage(kImageBytes, kPageBytes, kBlankPages);
  const std::string path = WriteBenchImage(image, "spi");
  for (auto _ : state) {
    for (const TAdapterModel* model : {&kFt2232cModel, &kFt2232hModel}) {
      if (!ProgramUnder(*model, mode, verify, path, image, state)) break;
    }
  }
  std::filesystem::remove(path);
}

void BM_ProgramSpi(benchmark::State& state) {
  ProgramSpi(state, TSpiScanMode::Batched);
}
BENCHMARK(BM_ProgramSpi)
    ->ArgName("verify")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_ProgramSpiFast(benchmark::State& state) {
  ProgramSpi(state, TSpiScanMode::TwoScansPerBit);
}
BENCHMARK(BM_ProgramSpiFast)
    ->ArgName("verify")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_ProgramSpiOneScanAtATime(benchmark::State& state) {
  ProgramSpi(state, TSpiScanMode::OneScanAtATime);
}
BENCHMARK(BM_ProgramSpiOneScanAtATime)
    ->ArgName("verify")
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
