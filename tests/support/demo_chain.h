#pragma once
// The demo chain's devices with their BSDL files, as the whole-chain tests and benches
// give them to a session on the demo board.

#include <cstdint>

#include "platform/paths.h"
#include "session/session.h"

// Chain positions of the demo board.
inline constexpr int32_t kDemoCpld = 0, kDemoMcu = 1, kDemoIox = 2;

// Gives every device of the demo chain its BSDL file; false when one is refused.
inline bool GiveDemoChainItsFiles(TSession& session) {
  const char* const files[] = {"pl_cpld36.bsd", "pl_mcu100.bsd", "pl_iox16.bsd"};
  for (int32_t k = 0; k < 3; ++k) {
    if (!session.SetDeviceBsdl(k, DemoDirectory() + files[k])) return false;
  }
  return true;
}

// The connection test of the demo board: its netlist, and its constraints holding the
// flashes' chip selects inactive (a selected flash drives the data lines).
inline TConnTestSettings DemoConnTestSettings() {
  TConnTestSettings settings;
  settings.Netlist = DemoDirectory() + "board.net";
  settings.ConstraintsFile = DemoDirectory() + "board.constraints";
  return settings;
}
