#pragma once
// Shared steps of the commands that work on one chain device by its BSDL file: the
// --bsdl/--position options, choosing and selecting the device, and printing the cells.

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/cli_session.h"
#include "images/flash_image.h"
#include "programmers/flash_geometry.h"

struct TDeviceOptions {
  std::string bsdl;
  // -1: the first device whose IDCODE is the BSDL file's, else the first whose IR
  // length is, else 0.
  int position = -1;
  bool force = false;  // drive a device that does not match the BSDL file
};

void AddDeviceOptions(CLI::App* sub, TDeviceOptions& options);

// The check of a --start-sector value: a decimal number from 0 on.
CLI::Validator SectorNumber();

// Checks of a command's own options that need the BSDL file (its ports), made before
// anything is connected; false, with the reason logged, refuses them.
using TOptionCheck = std::function<bool()>;

// Loads the BSDL file (or takes the project's), runs `checkOptions`, then connects,
// detects and selects the chain position. False, with the reason in the log, when any
// step fails: the options and the file are checked before the adapter is touched.
bool SelectDeviceUnchecked(TCliSession& session, const TDeviceOptions& options,
                           const TOptionCheck& checkOptions = {});
// SelectDeviceUnchecked, then the device checked against the file (IDCODE, IR length):
// a mismatch is logged in red and refuses the device unless --force.
bool SelectDevice(TCliSession& session, const TDeviceOptions& options,
                  const TOptionCheck& checkOptions = {});

// --format and --offset of the flash commands, and their values checked.
void AddFormatOptions(CLI::App* sub, std::string& format, std::string& offset);
// The format an option names into `format` (an empty option leaves it); false (logged)
// for a text that names none.
bool ParseFormatOption(const std::string& text, std::optional<TImageFormat>& format);
// The address an --offset gives; nothing (logged) for a text that is none.
std::optional<uint32_t> ParseOffset(const std::string& text);
// A datasheet time to three digits: "0.000704 s", "1.79 s".
std::string DatasheetSeconds(double seconds);
// "3-byte", "4-byte only", "4-byte instructions", "4-byte mode".
const char* SpiAddressingName(TSpiAddressing addressing);
// What identification found, for --json.
nlohmann::json SpiGeometryJson(const TSpiGeometry& geometry);
nlohmann::json NorGeometryJson(const TNorGeometry& geometry);
// The part a CFI query describes, for the summary; with `details` its command set and
// times too ("nor info").
void PrintNorGeometry(const TNorGeometry& geometry, bool details);
