#pragma once
// Installs the adapter backends the front ends use into the adapter library: FT2232
// adapters on USB, the remote_bitbang servers named, and the simulated board.

#include <functional>
#include <string>
#include <vector>

class TJtagLibrary;

// The simulated board's name in the listing (its entry reads "<name> A").
constexpr const char* kSimulatedBoardName = "Pinloom Simulated Board";

struct TBackendOptions {
  bool Ftdi = true;
  bool Simulator = true;
  std::string BoardFile;                   // empty: the demo board
  std::vector<std::string> RemoteBitbang;  // HOST:PORT endpoints
  // The simulated board's nets as a value change dump (none: no file), and the nets
  // recorded (none: every one).
  std::string VcdFile;
  std::vector<std::string> VcdNets;
  // Told, while the backends run, why a connection or a transfer failed (may be empty).
  std::function<void(const std::string&)> Report;
};

// The options from the command line, else the environment (PINLOOM_BOARD,
// PINLOOM_REMOTE_BITBANG; endpoints separated by commas), else the defaults. The
// waveform comes from the environment only: PINLOOM_SIM_VCD (file) and
// PINLOOM_SIM_VCD_NETS (nets separated by commas).
TBackendOptions BackendOptionsFrom(const std::string& boardOption,
                                   const std::string& remoteBitbangOption);

// Returns what could not be installed (a board file that does not load, a malformed
// endpoint, a waveform file that cannot be written), as texts for the log.
std::vector<std::string> InstallBackends(TJtagLibrary& library, const TBackendOptions& options);
