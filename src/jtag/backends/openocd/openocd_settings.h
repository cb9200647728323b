#pragma once
// Which OpenOCD adapters are listed: the sections of the user's settings file
// ($XDG_CONFIG_HOME/pinloom/adapters.ini, else ~/.config/pinloom/adapters.ini), one
// per adapter, and the one --openocd or PINLOOM_OPENOCD names.
//
//   [J-Link]
//   CONFIG=interface/jlink.cfg
//   SPEED=4000
//
// CONFIG is an OpenOCD config file (found on OpenOCD's own search path too) or, when
// it holds a blank or a ';', OpenOCD commands. SPEED is the highest TCK in kHz the
// adapter may use (optional).

#include <cstdint>
#include <string>
#include <vector>

struct TOpenOcdAdapterEntry {
  std::string Name;     // listed as "OpenOCD <name> A"
  std::string Config;   // a config file, or commands
  uint32_t MaxKhz = 0;  // 0: no limit of its own
};

// Whether a CONFIG text is commands rather than a file name.
bool IsOpenOcdCommandText(const std::string& config);

// The settings file's path; "" when neither XDG_CONFIG_HOME nor HOME is set.
std::string OpenOcdSettingsPath();
// The adapters a settings file configures, in file order; a section without CONFIG is
// skipped. A missing file configures none.
std::vector<TOpenOcdAdapterEntry> ReadOpenOcdSettings(const std::string& path);
// The adapter --openocd CONFIG names: called after the file ("jlink" for
// interface/jlink.cfg), or "commands" for command text.
TOpenOcdAdapterEntry OpenOcdEntryFromOption(const std::string& config);
