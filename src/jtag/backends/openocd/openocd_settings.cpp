/*
 * Reads the adapter list from an INI file under the user's config directory, one entry per
 * section, and builds the entry for an adapter named on the command line. A config text containing
 * a blank, tab or ';' counts as OpenOCD commands, not a file name.
 */
#include "jtag/backends/openocd/openocd_settings.h"

#include <filesystem>

#include "platform/ini_file.h"
#include "platform/paths.h"

bool IsOpenOcdCommandText(const std::string& config) {
  return config.find_first_of(" \t;") != std::string::npos;
}

std::string OpenOcdSettingsPath() {
  const std::string config = XdgDirectory("XDG_CONFIG_HOME", ".config");
  return config.empty() ? "" : config + "/pinloom/adapters.ini";
}

std::vector<TOpenOcdAdapterEntry> ReadOpenOcdSettings(const std::string& path) {
  std::vector<TOpenOcdAdapterEntry> entries;
  if (path.empty() || !FileExists(path)) return entries;
  const TIniFile ini(path);
  for (const std::string& section : ini.SectionNames()) {
    TOpenOcdAdapterEntry entry;
    entry.Name = section;
    entry.Config = ini.ReadString(section, "CONFIG", "");
    const int32_t speed = ini.ReadInteger(section, "SPEED", 0);
    // A missing, zero or negative SPEED gives MaxKhz 0, meaning no limit of its own.
    entry.MaxKhz = speed > 0 ? static_cast<uint32_t>(speed) : 0;
    if (!entry.Config.empty()) entries.push_back(entry);
  }
  return entries;
}

TOpenOcdAdapterEntry OpenOcdEntryFromOption(const std::string& config) {
  TOpenOcdAdapterEntry entry;
  entry.Config = config;
  entry.Name =
      IsOpenOcdCommandText(config) ? "commands" : std::filesystem::path(config).stem().string();
  // An empty config, or one whose path has no stem, would otherwise leave the name empty.
  if (entry.Name.empty()) entry.Name = "commands";
  return entry;
}
