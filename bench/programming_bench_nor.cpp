// The NOR programmer's row: a 256 KiB pseudo-random image with two blank pages, from
// start sector 1, into the demo board's S29GL128N (WORD mode), under the FT2232C and
// FT2232H models. The bound: two boundary-register updates per write cycle of the
// erase and write-buffer sequences (each scan of L bits, from Update-DR to Update-DR),
// and the flash's typical busy times:
//   bound_s = 2 * (sectors * 6 + pages * 21) * (L + 4) / TCK
//             + sectors * sector erase typical + pages * buffer program typical
// BM_ProgramNorLiteralSequence sends the same image the way the bus
// cycles were first laid out: a toggle wait of single read cycles after each sector
// erase and the write-buffer pages back to back without any wait; its pages_lost
// counter tells how many pages the flash ignored because it was still busy.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "programmers/nor_bus.h"
#include "programmers/nor_programmer.h"
#include "programming_harness.h"

namespace {

constexpr uint32_t kImageBytes = 256u << 10;
constexpr int32_t kStartSector = 1;
constexpr uint32_t kPageBytes = 32;
constexpr uint32_t kBlankPages[] = {100, 5000};
constexpr uint32_t kSectorBytes = TNorFlashPart::kNorSectorSize;
// Write cycles of one sector erase and of one write-buffer page (WORD mode).
constexpr uint64_t kEraseCycles = 6;
constexpr uint64_t kPageCycles = 21;

// The demo board's NOR wiring as the MCU's port names give it.
TNorPorts DemoPorts() {
  TNorPorts ports;
  for (int k = 0; k <= 24; ++k) ports.Address[k] = (k < 10 ? "A0" : "A") + std::to_string(k);
  for (int k = 0; k < 16; ++k) ports.Data[k] = (k < 10 ? "D0" : "D") + std::to_string(k);
  ports.CE = "FCE";
  ports.OE = "FOE";
  ports.WE = "FWE";
  ports.WP = "NWP";
  ports.RST = "NRST";
  ports.BYTE = "NBYTE";
  return ports;
}

// Pages of the image the flash does not hold.
int PagesLost(TBenchBoard& bench, const std::vector<uint8_t>& image) {
  const std::vector<uint8_t>& memory = bench.Board().NorFlash()->Memory();
  int lost = 0;
  for (uint32_t at = 0; at < image.size(); at += kPageBytes) {
    lost += !std::equal(image.begin() + at, image.begin() + at + kPageBytes,
                        memory.begin() + kStartSector * kSectorBytes + at);
  }
  return lost;
}

// The demo board's flash descriptor, WORD mode.
TNORFlashType DemoFlash() {
  TNORFlashType flash;
  flash.Valid = FillNORFlashType("S29GL128N", flash);
  flash.WordMode = true;
  flash.AddressLines = kNorFlashParts[0].WordModeAddressLines;
  flash.DataWidth = 16;
  return flash;
}

// The sequence as first laid out: each sector erased with the toggle wait, then each
// non-blank page through the write buffer without waiting, then the reset cycle.
void RunLiteralSequence(TBenchBoard& bench, const TNORFlashType& flash,
                        const std::vector<uint8_t>& bytes) {
  TNorProgrammer(bench.Pins(), bench.Run(), bench.Host()).SetBusIdle(flash, {});
  TNORBus bus(bench.Pins(), bench.Host(), flash);
  bus.NORReadDeviceID();
  const std::vector<uint16_t> image = TNorProgrammer::ImageWords(bytes);
  const uint32_t start = kStartSector * kSectorBytes / 2;
  for (uint32_t a = 0; a < image.size(); a += kSectorBytes / 2) bus.NORSectorErase(start + a);
  for (uint32_t p = 0; p < image.size(); p += TNORBus::kPageWords) {
    const std::span<const uint16_t, TNORBus::kPageWords> page(image.data() + p,
                                                              TNORBus::kPageWords);
    if (std::all_of(page.begin(), page.end(), [](uint16_t w) { return w == 0xFFFF; })) continue;
    bus.MySpansionWriteBuffer(start + p, page, false, false);
  }
  bus.ResetToReadArray();
}

// Programs the image under one model and adds that model's counters.
bool ProgramUnder(const TAdapterModel& model, bool literal, const std::string& path,
                  const std::vector<uint8_t>& image, benchmark::State& state) {
  TBenchBoard bench(model);
  if (!bench.Ready()) {
    state.SkipWithError("the demo board did not come up");
    return false;
  }
  TNORFlashType flash = DemoFlash();
  TNorProgrammer programmer(bench.Pins(), bench.Run(), bench.Host());
  if (!programmer.Prepare(flash, DemoPorts(), kStartSector, path)) {
    state.SkipWithError("the NOR page's settings were refused");
    return false;
  }
  TNorRunResult result;
  if (literal) {
    RunLiteralSequence(bench, flash, image);
  } else {
    result = programmer.Run(flash, {}, false);
    if (!result.Succeeded) {
      state.SkipWithError("the programming run failed");
      return false;
    }
  }
  const int lost = PagesLost(bench, image);
  if (!literal && lost != 0) {
    state.SkipWithError("the flash does not hold the image");
    return false;
  }
  const uint64_t sectors = (image.size() + kSectorBytes - 1) / kSectorBytes;
  const uint64_t pages = image.size() / kPageBytes - std::size(kBlankPages);
  TBound bound;
  // Two scans per write cycle of the erase and write-buffer sequences, each of the
  // microcontroller's register and the other two devices' bypass bits.
  bound.Scans = 2 * (sectors * kEraseCycles + pages * kPageCycles);
  const TTransferCounts counts = bench.Counter().Counts();
  bench.Pins().Extest();  // the scans' settings back on the boundary register
  bound.ScanBits = static_cast<uint64_t>(bench.Pins().RegisterBits()) + 2;
  bound.BusySeconds = static_cast<double>(sectors) * TNorFlashTimes::SectorEraseTypical +
                      static_cast<double>(pages) * TNorFlashTimes::BufferProgramTypicalPer32Bytes;
  SetProgrammingCounters(state, model, counts, bound, kImageBytes);
  const std::string suffix = std::string("_") + model.Name;
  state.counters["pages_lost" + suffix] = lost;
  return true;
}

void ProgramNor(benchmark::State& state, bool literal) {
  const std::vector<uint8_t> image = BenchImage(kImageBytes, kPageBytes, kBlankPages);
  const std::string path = WriteBenchImage(image, "nor");
  for (auto _ : state) {
    for (const TAdapterModel* model : {&kFt2232cModel, &kFt2232hModel}) {
      if (!ProgramUnder(*model, literal, path, image, state)) break;
    }
  }
  std::filesystem::remove(path);
}

void BM_ProgramNor(benchmark::State& state) {
  ProgramNor(state, false);
}
BENCHMARK(BM_ProgramNor)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ProgramNorLiteralSequence(benchmark::State& state) {
  ProgramNor(state, true);
}
BENCHMARK(BM_ProgramNorLiteralSequence)->Iterations(1)->Unit(benchmark::kSecond);

// A sector erase that never ends, the host's clock past the limit at every look: the
// modelled time until the toggle wait gives up. The wait ends once its scans alone
// would have taken the limit (20.49 s for the part's 16.384 s maximum) at the TCK it
// was given, here the model's, so the bound is the limit itself:
//   bound_s = limit
// The round trips of the status reads come on top.
void BM_NorStuckEraseTimeout(benchmark::State& state) {
  const std::vector<uint8_t> image(64, 0x00);
  const std::string path = WriteBenchImage(image, "nor_stuck");
  for (auto _ : state) {
    for (const TAdapterModel* model : {&kFt2232cModel, &kFt2232hModel}) {
      TBenchBoard bench(*model);
      TNORFlashType flash = DemoFlash();
      TNorProgrammer programmer(bench.Pins(), bench.Run(), bench.Host());
      if (!bench.Ready() || !programmer.Prepare(flash, DemoPorts(), kStartSector, path)) {
        state.SkipWithError("the demo board or the NOR page's settings failed");
        break;
      }
      programmer.SetBusIdle(flash, {});
      TNORBus bus(bench.Pins(), bench.Host(), flash, static_cast<uint32_t>(model->TckHz));
      bench.Board().NorFlash()->SetOperationsHang(true);
      bench.Host().TickStep = 1'000'000;
      bench.Counter().ResetCounts();
      if (bus.NORSectorErase(kStartSector * kSectorBytes / 2)) {
        state.SkipWithError("the stuck erase did not time out");
        break;
      }
      const TTransferCounts counts = bench.Counter().Counts();
      const std::string suffix = std::string("_") + model->Name;
      const double limitSeconds = (std::ceil(TNorFlashTimes::SectorEraseMax * 1250) + 10) / 1000;
      state.counters["modelled_s" + suffix] = counts.Seconds;
      state.counters["bound_s" + suffix] = limitSeconds;
      state.counters["round_trips" + suffix] = static_cast<double>(counts.RoundTrips);
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_NorStuckEraseTimeout)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
