// pinloom-cli detect: connect, detect the JTAG chain and print it.

#include <iostream>

#include "cli/cli_chain.h"
#include "cli/cli_session.h"

// Devices are indexed from 0 to DeviceCount - 1, so IDCodes, Devices and Known must each hold at
// least DeviceCount entries. With no devices, the result is an empty array.
nlohmann::json ChainJson(const TJTAG_Chain& chain) {
  nlohmann::json devices = nlohmann::json::array();
  for (int32_t i = 0; i < chain.DeviceCount; ++i) {
    const auto k = static_cast<size_t>(i);
    devices.push_back({{"index", i},
                       {"idcode", chain.IDCodes[k]},
                       {"description", chain.Devices[k].Description},
                       {"ir_length", chain.Devices[k].IRLen},
                       {"known", static_cast<bool>(chain.Known[k])}});
  }
  return devices;
}

bool ConnectAndDetect(TCliSession& session) {
  // The chain is detected only after a successful connection. An empty chain counts as failure,
  // just like a failed connection.
  if (!ConnectFromOptions(session)) return false;
  session.Core().DetectChain();
  return session.Core().Chain().DeviceCount > 0;
}

TCliCommand RegisterDetectCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("detect", "connect, detect the JTAG chain and print it");
  return {sub, [](TCliSession& session) {
            const bool found = ConnectAndDetect(session);
            const TJTAG_Chain& chain = session.Core().Chain();
            if (session.Options().json) {
              // The devices array is printed even when nothing was found, with found as the
              // success flag.
              session.PrintJson({{"devices", ChainJson(chain)}}, found);
            } else {
              for (int32_t i = 0; i < chain.DeviceCount; ++i) {
                const auto k = static_cast<size_t>(i);
                // Wrapping IRLen in int{} makes the stream print it as a number even if its type
                // is byte-sized.
                std::cout << i << "  0x" << chain.IDCodes[k] << "  IR "
                          << int{chain.Devices[k].IRLen} << "  "
                          << (chain.Known[k] ? chain.Devices[k].Description : "(unknown)") << "\n";
              }
            }
            // Exit code 1 covers both a failed connection and an empty chain.
            return found ? 0 : 1;
          }};
}
