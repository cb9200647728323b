#pragma once
// Shared steps of the chain and boundary-scan commands.

#include <nlohmann/json.hpp>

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
