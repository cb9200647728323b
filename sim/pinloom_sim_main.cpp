// pinloom-sim: a simulated board served to any JTAG host over remote_bitbang.
//
//   pinloom-sim --board FILE --port N [--dump-spi F] [--dump-nor F] [--idle-timeout S]
//               [--vcd F [--vcd-nets NET,...]] [--fault SPEC ...]
//
// Listens on 127.0.0.1 only. The flash contents are written to the dump files, and the
// waveform file is completed, when the program ends (SIGINT, SIGTERM) and whenever it
// receives SIGUSR1.

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "platform/pinloom_error.h"
#include "platform/version_info.h"
#include "remote_bitbang_server.h"
#include "sim_board.h"
#include "sim_files.h"

namespace {

// Set by the signal handlers only; read by the serving loop.
volatile std::sig_atomic_t gStopRequested = 0;
volatile std::sig_atomic_t gDumpRequested = 0;

void OnStop(int) {
  gStopRequested = 1;
}
void OnDump(int) {
  gDumpRequested = 1;
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal ends the wait at once
  sigaction(sig, &sa, nullptr);
}

struct TDumpFiles {
  std::string Spi, Nor;
};

// Refuses, before anything is served, dump files the board cannot fill or that
// cannot be written.
void CheckDumpFiles(TSimBoard& board, const TDumpFiles& files) {
  if (!files.Spi.empty()) {
    if (board.SpiFlash() == nullptr) throw EPinloomError("the board has no SPI flash to dump");
    RequireWritableFile(files.Spi, "the SPI flash dump");
  }
  if (!files.Nor.empty()) {
    if (board.NorFlash() == nullptr) throw EPinloomError("the board has no NOR flash to dump");
    RequireWritableFile(files.Nor, "the NOR flash dump");
  }
}

// Writes the dumps; a failure is a line on standard error, and the flash contents
// stay in the simulator for the next try. Returns whether every dump was written.
bool Dump(const TSimBoard& board, const TDumpFiles& files) {
  bool written = true;
  auto attempt = [&written](auto&& write) {
    try {
      write();
    } catch (const EPinloomError& e) {
      std::cerr << "pinloom-sim: " << e.what() << std::endl;
      written = false;
    }
  };
  if (!files.Spi.empty()) attempt([&] { board.DumpSpiFlash(files.Spi); });
  if (!files.Nor.empty()) attempt([&] { board.DumpNorFlash(files.Nor); });
  return written;
}

// Completes the waveform file up to now; a failure is a line on standard error.
bool FlushWaveform(TSimBoard& board) {
  try {
    board.FlushVcd();
    return true;
  } catch (const EPinloomError& e) {
    std::cerr << "pinloom-sim: " << e.what() << std::endl;
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"pinloom-sim: a simulated JTAG board served over OpenOCD's remote_bitbang protocol",
               "pinloom-sim"};
  app.set_version_flag("--version", [] { return "pinloom-sim " + GetAppVersion(); });
  std::string boardFile = DemoBoardPath();
  int port = -1;
  TDumpFiles dumps;
  double idleSeconds = 30;
  app.add_option("--board", boardFile, "board file (INI); the demo board when omitted");
  app.add_option("--port", port, "TCP port on 127.0.0.1 (0: any free port)")
      ->required()
      ->check(CLI::Range(0, 65535));
  app.add_option("--dump-spi", dumps.Spi, "write the SPI flash contents here on exit and SIGUSR1");
  app.add_option("--dump-nor", dumps.Nor, "write the NOR flash contents here on exit and SIGUSR1");
  app.add_option("--idle-timeout", idleSeconds,
                 "drop a client that takes none of its answers for this many seconds, or "
                 "sends nothing for as long while another client waits (0: never)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 86400.0));
  std::string vcdFile;
  std::vector<std::string> vcdNets;
  app.add_option("--vcd", vcdFile,
                 "write the board's nets over simulated time to this value change dump (VCD)");
  app.add_option("--vcd-nets", vcdNets,
                 "record only these nets: DEVICE.PORT, and the chain's JTAG.TCK, JTAG.TMS, "
                 "JTAG.TDI, JTAG.TDO (default: every port)")
      ->delimiter(',')
      ->needs("--vcd");
  std::vector<std::string> faults;
  app.add_option("--fault", faults,
                 "inject a fault after the board file's own (repeatable): OPEN=DEVICE.PORT, "
                 "SHORT=NET_A,NET_B[,AND|OR|A|B], STUCK=NET,0|1");
  CLI11_PARSE(app, argc, argv);

  try {
    const auto board = LoadSimBoard(boardFile);
    for (const std::string& fault : faults) ApplySimFault(*board, fault);
    CheckDumpFiles(*board, dumps);
    if (!vcdFile.empty()) board->StartVcd(vcdFile, vcdNets, true);
    TRemoteBitbangServerOptions options;
    options.IdleTimeoutMs = static_cast<int>(idleSeconds * 1000);
    options.Report = [](const std::string& why) {
      std::cout << "pinloom-sim: " << why << std::endl;
    };
    TRemoteBitbangServer server(*board, static_cast<uint16_t>(port), options);
    InstallHandler(SIGINT, OnStop);
    InstallHandler(SIGTERM, OnStop);
    InstallHandler(SIGUSR1, OnDump);
    std::cout << "pinloom-sim: " << board->Description() << " (" << board->DeviceCount()
              << " devices) listening on 127.0.0.1:" << server.Port() << std::endl;
    server.Run([] { return gStopRequested != 0; },
               [&] {
                 if (gDumpRequested) {
                   gDumpRequested = 0;
                   const bool any = !dumps.Spi.empty() || !dumps.Nor.empty();
                   if (any && Dump(*board, dumps))
                     std::cout << "pinloom-sim: flash contents dumped" << std::endl;
                   if (!vcdFile.empty() && FlushWaveform(*board))
                     std::cout << "pinloom-sim: waveform written" << std::endl;
                 }
               });
    const bool dumped = Dump(*board, dumps);
    const bool flushed = FlushWaveform(*board);
    std::cout << "pinloom-sim: stopped; " << board->ContentionCount() << " contention(s)";
    for (const std::string& net : board->ContendedNets()) std::cout << " " << net;
    std::cout << std::endl;
    return dumped && flushed ? 0 : 1;
  } catch (const EPinloomError& e) {
    std::cerr << "pinloom-sim: " << e.what() << std::endl;
    return 1;
  }
}
