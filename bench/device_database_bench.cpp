// Reading the device database: its cost grows linearly with the number of entries.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "jtag/device_database.h"
#include "linearity.h"
#include "platform/text_utils.h"

namespace {

namespace fs = std::filesystem;

fs::path DatabaseOf(int entries) {
  const fs::path dir =
      fs::temp_directory_path() / ("pinloom_bench_devices_" + std::to_string(entries));
  fs::create_directories(dir);
  const fs::path path = dir / kDeviceDatabaseFileName;
  std::ofstream out(path, std::ios::binary);
  out << "[MAIN]\r\nTYPE=PINLOOM\r\nCOUNT=" << entries << "\r\n";
  for (int n = 0; n < entries; ++n) {
    out << "\r\n[device" << n << "]\r\nDescription=Device " << n
        << "\r\nIDCode=" << text::IntToHex(static_cast<uint64_t>(n) * 2 + 1, 8)
        << "\r\nIRLen=8\r\n";
  }
  return path;
}

// The floor: the file read and split into lines, each section name put into a hash
// table and looked up once for each of the entry's three keys.
void IndexSectionNames(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::unordered_map<std::string, size_t> sections;
  std::vector<std::string> order;
  std::string line;
  for (size_t n = 0; std::getline(in, line); ++n) {
    if (line.empty() || line[0] != '[') continue;
    order.push_back(text::UpperCase(line));
    sections.emplace(order.back(), n);
  }
  size_t found = 0;
  for (const std::string& name : order) {
    for (int key = 0; key < 3; ++key) found += sections.count(name);
  }
  benchmark::DoNotOptimize(found);
}

void BM_DeviceDatabaseRead6500And65000Entries(benchmark::State& state) {
  static const fs::path small = DatabaseOf(6500);
  static const fs::path large = DatabaseOf(65000);
  MeasureGrowth(
      state,
      [](const fs::path& path) {
        std::vector<TFPGATypes> entries;
        benchmark::DoNotOptimize(ReadDeviceDatabaseFile(path.string(), entries));
        benchmark::DoNotOptimize(entries.data());
      },
      IndexSectionNames, small, large);
}

}  // namespace

BENCHMARK(BM_DeviceDatabaseRead6500And65000Entries)->Unit(benchmark::kMillisecond);
