#pragma once
// Installs the adapter backends the front ends use into the adapter library: FT2232
// adapters on USB, the remote_bitbang servers named, the adapters OpenOCD drives (when
// it is installed), and the simulated board.

#include <functional>
#include <string>
#include <vector>

#include "jtag/backends/openocd/openocd_settings.h"

class TJtagLibrary;

// The simulated board's name in the listing (its entry reads "<name> A").
constexpr const char* kSimulatedBoardName = "Pinloom Simulated Board";

struct TBackendOptions {
  bool Ftdi = true;
  bool Simulator = true;
  std::string BoardFile;  // empty: the demo board
  // The board's flashes kept between runs (board_state.h; the programs keep them, tests
  // and other users of the library do not), and started afresh.
  bool KeepBoardState = false;
  bool FreshBoard = false;
  std::vector<std::string> RemoteBitbang;  // HOST:PORT endpoints
  // The simulated board's nets as a value change dump (none: no file), and the nets
  // recorded (none: every one).
  std::string VcdFile;
  std::vector<std::string> VcdNets;
  std::vector<TOpenOcdAdapterEntry> OpenOcd;
  std::string OpenOcdOption;  // what --openocd or PINLOOM_OPENOCD named
  // Receives the failures a backend meets at run time (such as OpenOCD's error text).
  std::function<void(const std::string&)> Report;
};

// The options from the command line, else the environment (PINLOOM_BOARD,
// PINLOOM_REMOTE_BITBANG; endpoints separated by commas; PINLOOM_OPENOCD), else the
// defaults; the OpenOCD adapters of the settings file come first, then the one named.
// The waveform comes from the environment only: PINLOOM_SIM_VCD (file) and
// PINLOOM_SIM_VCD_NETS (nets separated by commas).
TBackendOptions BackendOptionsFrom(const std::string& boardOption,
                                   const std::string& remoteBitbangOption,
                                   const std::string& openOcdOption = "");

// Returns what could not be installed (a board file that does not load, a malformed
// endpoint, a waveform file that cannot be written, saved flashes that do not fit), as
// texts for the log. The simulated board's flashes are written back when the library
// closes it (a failure goes to `Report`) and when it goes (to standard error).
std::vector<std::string> InstallBackends(TJtagLibrary& library, const TBackendOptions& options);
