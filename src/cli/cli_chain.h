#pragma once
// Shared steps of the chain and boundary-scan commands.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bscan/device_check.h"
#include "cli/cli_session.h"
#include "jtag/device_database.h"

// "LEFT=RIGHT" split at the first '='; false (a red line) when there is none or a side
// is empty.
bool SplitAssignment(const std::string& text, std::string& left, std::string& right);
// Applies "DEVICE=REF" assignments (DEVICE: a position or a name the chain knows) to the
// detected chain; false (logged) at the first that does not apply.
bool ApplyDeviceRefs(TSession& core, const std::vector<std::string>& refs);

// Connects as the options say (running the start-up work first) and detects the
// chain; true when at least one device was found.
bool ConnectAndDetect(TCliSession& session);
// The chain as [{"index","idcode","description","ir_length","known"}].
nlohmann::json ChainJson(const TJTAG_Chain& chain);
// Check rows as [{"what","device","file","outcome"}].
nlohmann::json CheckRowsJson(const std::vector<TCheckRow>& rows);

// The whole chain's options: where the devices' BSDL files come from, their names, the
// pins to drive.
struct TChainOptions {
  std::vector<std::string> bsdlDirs;
  std::vector<std::string> deviceBsdl;  // POSITION=FILE
  std::vector<std::string> noBsdl;      // DEVICE
  std::vector<std::string> refs;        // POSITION=NAME
  bool force = false;                   // a --device-bsdl file that disagrees
  // extest
  std::vector<std::string> set;     // DEVICE.PORT=0|1
  std::vector<std::string> enable;  // DEVICE.PORT
  std::vector<std::string> hold;    // DEVICE=INSTRUCTION
};
// --bsdl-dir, --device-bsdl, --no-bsdl, --ref.
void AddChainFileOptions(CLI::App* sub, TChainOptions& options);
// Connects, detects (every device taking its file from the library), then applies the
// user's files and names. False (logged) when a step fails.
bool PrepareChain(TCliSession& session, const TChainOptions& options);
// The devices the options drive go into EXTEST, the ones --hold names into their
// instruction, every other device with a file into SAMPLE/PRELOAD (it reads back); the
// pins' cells are set. False (logged) when a name or value is wrong.
bool SetUpExtest(TSession& core, const TChainOptions& options);
