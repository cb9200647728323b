// The SVF player's wall time beside OpenOCD's svf command, side by side in one run:
// each plays the same file into a fresh pinloom-sim over remote_bitbang (Pinloom
// through its own remote_bitbang client, OpenOCD through its driver). Both are bound by
// the simulator. Files: /0 30 000 write-only 96-bit SDRs; /1 3 000 SDRs each with a TDO
// check (the three IDCODEs). Counters: pinloom_s (the play, until the simulator has
// done all of it), openocd_s (OpenOCD's "Time used" for the svf command),
// openocd_served_s (from OpenOCD's start, its start-up included, until the simulator
// has handled its last request), pinloom_to_openocd = pinloom_s / openocd_s.
// Skipped when openocd is not installed or pinloom-sim is not built.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#include "jtag/FT2232CJTAGUnit.h"
#include "jtag/backends/openocd/openocd_process.h"
#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"
#include "platform/paths.h"
#include "support/sim_process.h"
#include "svf/svf_player.h"

namespace {

std::string BenchFile(bool checked) {
  std::string text = "STATE RESET;\nSTATE IDLE;\n";
  std::mt19937 random(5);
  char tdi[32];
  for (int k = 0; k < (checked ? 3000 : 30000); ++k) {
    if (checked) {
      text += "SDR 96 TDI (000000000000000000000000) TDO (1C51A56B4F80156B0E6D256B);\n";
    } else {
      std::snprintf(tdi, sizeof tdi, "%08X%08X%08X", static_cast<unsigned>(random()),
                    static_cast<unsigned>(random()), static_cast<unsigned>(random()));
      text += std::string("SDR 96 TDI (") + tdi + ");\n";
    }
  }
  return text;
}

// Seconds Pinloom's player takes for the file, on a connected remote_bitbang adapter.
double PinloomSeconds(const std::string& path, const TSimProcess& sim, std::string* error) {
  TJtagLibrary library;
  library.AddBackend(std::make_unique<TRemoteBitbangAdapter>(std::vector{sim.Endpoint()}));
  const auto& info = library.RefreshListing().front().Info;
  FTC_HANDLE handle = 0;
  if (library.JTAG_OpenEx(info.Description, info.LocationID, &handle) != FTC_SUCCESS ||
      library.JTAG_InitDevice(handle, 0) != FTC_SUCCESS) {
    *error = "cannot connect to pinloom-sim";
    return 0;
  }
  TRegularFileReader file(path);
  TSvfReader reader([&file](char* data, size_t size) { return file.Read(data, size); });
  TSvfPlayer player(library, handle, 0);
  const auto start = std::chrono::steady_clock::now();
  const TSvfResult result = player.Play(reader, {});
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (!result.Ok) *error = "Pinloom: " + result.Error;
  return seconds.count();
}

// OpenOCD's own time for the svf command ("Time used: 0m0s130ms"), and from its start
// until the simulator has handled its last request (OpenOCD does not wait for the
// requests that read nothing).
std::pair<double, double> OpenOcdSeconds(const std::string& path, const TSimProcess& sim,
                                         std::string* error) {
  const std::string command =
      "openocd -c 'gdb_port disabled; tcl_port disabled; telnet_port disabled' -c '" +
      sim.OpenOcdCommands() +
      "' -c 'transport select jtag' -c 'jtag newtap iox tap -irlen 5 -expected-id 0x0E6D256B' "
      "-c 'jtag newtap mcu tap -irlen 4 -expected-id 0x4F80156B' "
      "-c 'jtag newtap cpld tap -irlen 8 -expected-id 0x1C51A56B' -c init -c 'svf -quiet " +
      path + "' -c shutdown 2>&1";
  const auto start = std::chrono::steady_clock::now();
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  if (!sim.WaitServed(30000)) *error = "pinloom-sim did not finish OpenOCD's requests";
  const std::chrono::duration<double> served = std::chrono::steady_clock::now() - start;
  std::smatch m;
  if (output.find("programmed successfully") == std::string::npos ||
      !std::regex_search(output, m, std::regex(R"(Time used: (\d+)m(\d+)s(\d+)ms)"))) {
    *error = "OpenOCD: " + output.substr(output.size() > 500 ? output.size() - 500 : 0);
    return {0, 0};
  }
  return {std::stod(m[1]) * 60 + std::stod(m[2]) + std::stod(m[3]) / 1000, served.count()};
}

void BM_SvfBesideOpenOcd(benchmark::State& state) {
  if (FindProgramOnPath("openocd").empty()) {
    state.SkipWithError("openocd is not installed");
    return;
  }
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("pinloom_svf_bench_" + std::to_string(getpid()) + ".svf"))
                               .string();
  std::ofstream(path) << BenchFile(state.range(0) != 0);
  double pinloom = 0, openocd = 0, openocdServed = 0;
  std::string error;
  for (auto _ : state) {
    const TSimProcess forPinloom({"--port", "0"});
    const TSimProcess forOpenOcd({"--port", "0"});
    if (forPinloom.Endpoint().empty() || forOpenOcd.Endpoint().empty()) {
      error = "pinloom-sim did not start";
      break;
    }
    pinloom += PinloomSeconds(path, forPinloom, &error);
    const auto [used, served] = OpenOcdSeconds(path, forOpenOcd, &error);
    openocd += used;
    openocdServed += served;
    if (!error.empty()) break;
  }
  std::filesystem::remove(path);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["pinloom_s"] = pinloom / n;
  state.counters["openocd_s"] = openocd / n;
  state.counters["openocd_served_s"] = openocdServed / n;
  state.counters["pinloom_to_openocd"] = pinloom / openocd;
}
BENCHMARK(BM_SvfBesideOpenOcd)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
