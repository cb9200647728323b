/*
 * Turns command-line options and environment variables into TBackendOptions, then installs each
 * enabled backend into the adapter library in a fixed order: the FT2232 adapter, one
 * remote_bitbang adapter shared by all well-formed endpoints, an OpenOCD adapter when the openocd
 * program is on the path, and the simulated board with its optional waveform and saved flashes. A
 * backend that cannot be set up adds a text to the returned list, and the others are still
 * installed.
 */
#include "jtag/backends/install_backends.h"

#include <cstdlib>
#include <memory>

#include "jtag/FT2232CJTAGUnit.h"
#include "jtag/backends/ftdi/ft2232_adapter.h"
#include "jtag/backends/ftdi/libftdi_bus.h"
#include "jtag/backends/openocd/openocd_adapter.h"
#include "jtag/backends/openocd/openocd_process.h"
#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"
#include "jtag/backends/simulator/simulator_adapter.h"
#include "platform/pinloom_error.h"
#include "sim/sim_board.h"

namespace {

// An empty option counts as not given, and an unset variable gives the empty string, so the result
// is empty only when neither source names anything.
std::string OptionOrEnvironment(const std::string& option, const char* variable) {
  if (!option.empty()) return option;
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop also runs when start equals the size, so the text after the last comma is kept, and
  // empty pieces are dropped. For "a,,b,": "a" is taken at 0, the empty piece at 2 is skipped, "b"
  // is taken at 3, then start 5 finds no comma and moves to 6, giving {a, b}.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

TBackendOptions BackendOptionsFrom(const std::string& boardOption,
                                   const std::string& remoteBitbangOption,
                                   const std::string& openOcdOption) {
  TBackendOptions options;
  options.BoardFile = OptionOrEnvironment(boardOption, "PINLOOM_BOARD");
  options.RemoteBitbang =
      SplitList(OptionOrEnvironment(remoteBitbangOption, "PINLOOM_REMOTE_BITBANG"));
  // An empty option makes these two read the environment only.
  options.VcdFile = OptionOrEnvironment("", "PINLOOM_SIM_VCD");
  options.VcdNets = SplitList(OptionOrEnvironment("", "PINLOOM_SIM_VCD_NETS"));
  options.OpenOcd = ReadOpenOcdSettings(OpenOcdSettingsPath());
  options.OpenOcdOption = OptionOrEnvironment(openOcdOption, "PINLOOM_OPENOCD");
  // The named adapter goes after those of the settings file, so it is listed last.
  if (!options.OpenOcdOption.empty()) {
    options.OpenOcd.push_back(OpenOcdEntryFromOption(options.OpenOcdOption));
  }
  return options;
}

std::vector<std::string> InstallBackends(TJtagLibrary& library, const TBackendOptions& options) {
  std::vector<std::string> problems;
  if (options.Ftdi) library.AddBackend(std::make_unique<TFt2232Adapter>(MakeLibftdiBus()));
  std::vector<std::string> endpoints;
  for (const std::string& endpoint : options.RemoteBitbang) {
    std::string host, port;
    // Each malformed endpoint is reported and skipped, and the valid ones share the single adapter
    // below.
    if (ParseEndpoint(endpoint, &host, &port)) {
      endpoints.push_back(endpoint);
    } else {
      problems.push_back("remote_bitbang endpoint '" + endpoint + "' is not HOST:PORT");
    }
  }
  if (!endpoints.empty()) {
    TRemoteBitbangOptions remote;
    remote.Report = options.Report;
    library.AddBackend(std::make_unique<TRemoteBitbangAdapter>(std::move(endpoints), remote));
  }
  // When openocd is missing, entries from the settings file are dropped without a word; only an
  // adapter named by option or environment is reported.
  if (!options.OpenOcd.empty()) {
    // Listed only where OpenOCD is installed.
    if (!FindProgramOnPath("openocd").empty()) {
      TOpenOcdOptions openOcd;
      openOcd.Report = options.Report;
      library.AddBackend(std::make_unique<TOpenOcdAdapter>(options.OpenOcd, openOcd));
    } else if (!options.OpenOcdOption.empty()) {
      problems.push_back("openocd is not installed: the OpenOCD adapter '" + options.OpenOcdOption +
                         "' is not listed");
    }
  }
  if (options.Simulator) {
    const std::string path = options.BoardFile.empty() ? DemoBoardPath() : options.BoardFile;
    try {
      std::unique_ptr<TSimBoard> board = LoadSimBoard(path);
      if (!options.VcdFile.empty()) {
        // A waveform that cannot be started is reported, but the board is still installed without
        // it.
        try {
          board->StartVcd(options.VcdFile, options.VcdNets, false);
        } catch (const EPinloomError& e) {
          problems.push_back(std::string("no waveform: ") + e.what());
        }
      }
      std::unique_ptr<TBoardFlashState> state;
      const std::string stateDirectory = BoardStateDirectory(path);
      // Flashes are restored only when asked for and when the board path yields a state directory;
      // the problems Restore returns join the list.
      if (options.KeepBoardState && !stateDirectory.empty()) {
        state = std::make_unique<TBoardFlashState>(*board, stateDirectory);
        for (std::string& problem : state->Restore(options.FreshBoard)) {
          problems.push_back(std::move(problem));
        }
      }
      std::vector<TSimulatedBoard> boards;
      boards.push_back({kSimulatedBoardName, std::move(board), std::move(state)});
      library.AddBackend(std::make_unique<TSimulatorAdapter>(std::move(boards), options.Report));
    } catch (const EPinloomError& e) {
      problems.push_back(e.what());
    }
  }
  return problems;
}
