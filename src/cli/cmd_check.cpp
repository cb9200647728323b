// pinloom-cli check --bsdl FILE [--position N]: a board bring-up check of one chain
// device against its BSDL file — the IDCODE and IR length detection found, the
// instruction register's capture and the boundary register's length measured on the
// chain. It drives no pin (SAMPLE/PRELOAD and BYPASS only). Exit 0 when nothing
// mismatches, 1 otherwise.

#include <iomanip>
#include <iostream>

#include "bscan/device_check.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "cli/cli_chain.h"
#include "cli/cli_device.h"
#include "cli/cli_session.h"
#include "log/uProtocolWindow.h"

nlohmann::json CheckRowsJson(const std::vector<TCheckRow>& rows) {
  nlohmann::json json = nlohmann::json::array();
  for (const TCheckRow& row : rows) {
    json.push_back({{"what", row.What},
                    {"device", row.OnChain},
                    {"file", row.InFile},
                    {"outcome", CheckOutcomeName(row.Outcome)}});
  }
  return json;
}

namespace {

void PrintRows(const std::vector<TCheckRow>& rows) {
  std::cout << std::left << std::setw(17) << "" << std::setw(36) << "device" << std::setw(36)
            << "BSDL file"
            << "\n";
  for (const TCheckRow& row : rows) {
    std::cout << std::setw(17) << row.What << std::setw(36) << row.OnChain << std::setw(36)
              << row.InFile << CheckOutcomeName(row.Outcome) << "\n";
  }
}

int RunCheck(TCliSession& session, const TDeviceOptions& options) {
  std::vector<TCheckRow> rows;
  int32_t position = -1;
  if (SelectDeviceUnchecked(session, options)) {
    TSession& core = session.Core();
    position = core.Position();
    rows = ProbeDevice(core.Bsdl().Identity, core.Bsdl().IRLength, core.Chain(), position,
                       core.BScan());
    const bool match = !AnyMismatch(rows);
    AddToProtocol("Device " + std::to_string(position) +
                      (match ? " matches the BSDL file" : " does not match the BSDL file"),
                  match ? clGreen : clRed);
  }
  const bool ok = !rows.empty() && !AnyMismatch(rows);
  if (session.Options().json) {
    session.PrintJson({{"position", position}, {"checks", CheckRowsJson(rows)}}, ok);
  } else if (!rows.empty()) {
    PrintRows(rows);
  }
  return ok ? 0 : 1;
}

}  // namespace

TCliCommand RegisterCheckCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "check",
      "check a chain device against its BSDL file: IDCODE, IR length, IR capture and boundary "
      "length (drives no pin)");
  auto options = std::make_shared<TDeviceOptions>();
  AddDeviceOptions(sub, *options);
  sub->remove_option(sub->get_option("--force"));  // the check drives nothing
  return {sub, [options](TCliSession& session) { return RunCheck(session, *options); }};
}
