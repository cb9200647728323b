// pinloom-cli list: the adapter selector's items as the program forms them, with the
// backend behind each; pinloom-cli connect: connects as "connect" does, then
// disconnects, with the log lines of both.

#include <iostream>

#include "cli/cli_session.h"
#include "platform/text_utils.h"

namespace {

constexpr int kExitNotConnected = 1;

// The backend is looked up by description and location ID together. An empty string means no
// listed device matches.
std::string KindOf(TSession& core, const TDongleInfo& dongle) {
  const TJtagLibrary::TListedDevice* listed =
      core.Adapter.Library().FindListed(dongle.Description, dongle.LocationID);
  return listed != nullptr ? listed->Backend->Kind() : "";
}

}  // namespace

TCliCommand RegisterListCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("list", "list the JTAG adapters as the adapter selector does");
  return {sub, [](TCliSession& session) {
            // The adapter list is refreshed first, so Dongles reflects the adapters present now.
            RefreshAdapters(session);
            TSession& core = session.Core();
            nlohmann::json adapters = nlohmann::json::array();
            const std::vector<TDongleInfo>& dongles = core.Adapter.Dongles();
            for (size_t k = 0; k < dongles.size(); ++k) {
              const TDongleInfo& d = dongles[k];
              const std::string item = TSession::AdapterItem(d);
              if (session.Options().json) {
                // The index is the entry's position in the dongle list, as in the plain-text
                // output.
                adapters.push_back({{"index", k},
                                    {"item", item},
                                    {"description", d.Description},
                                    {"serial_number", d.SerialNumber},
                                    {"location_id", "0x" + text::IntToHex(d.LocationID, 8)},
                                    {"kind", KindOf(core, d)}});
              } else {
                std::cout << k << ": " << item << "  [" << KindOf(core, d) << "]\n";
              }
            }
            if (session.Options().json) {
              session.PrintJson({{"adapters", std::move(adapters)}}, true);
            } else if (dongles.empty()) {
              std::cout << "No JTAG adapter found\n";
            }
            // Listing always exits with 0, even when no adapter is found.
            return 0;
          }};
}

TCliCommand RegisterConnectCommand(CLI::App& app) {
  CLI::App* sub =
      app.add_subcommand("connect", "connect to the adapter (--adapter), then disconnect");
  return {sub, [](TCliSession& session) {
            const bool connected = ConnectFromOptions(session);
            // The status text is read before disconnecting, so it describes the connection as
            // made.
            const std::string status = session.Core().ConnectionText();
            // Disconnect is called only after a successful connection.
            if (connected) session.Core().Disconnect();
            if (session.Options().json) {
              session.PrintJson({{"connected", connected}, {"status", status}}, connected);
            } else {
              std::cout << (connected ? status : "not connected") << "\n";
            }
            return connected ? 0 : kExitNotConnected;
          }};
}
