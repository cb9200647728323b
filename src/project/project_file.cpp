#include "project/project_file.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "platform/flash_catalogue.h"
#include "platform/ini_file.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "project/project_paths.h"

namespace {

constexpr const char* kMain = "MAIN";
constexpr const char* kCounter = "BINARY_COUNTER";
constexpr const char* kSPI = "SPI_FLASHER";
constexpr const char* kNOR = "NOR_FLASHER";
constexpr const char* kInit = "INIT";
constexpr const char* kTopAddressLineKey = "NOR_TOP_ADDRESS_LINE";
constexpr const char* kChainDevicesKey = "CHAIN_DEVICES";
// Beside an empty CHAIN_BSDL_FILE<n>: the user chose no file, not the library's.
constexpr const char* kNoBsdlFileKey = "CHAIN_NO_BSDL_FILE";
// More positions than this are a damaged file.
constexpr int32_t kMaxChainDevices = 1024;
constexpr const char* kFastSpiKey = "FAST_SPI";

constexpr std::array<const char*, 4> kSPIPinKeys = {"SCK", "MOSI", "MISO", "CS"};
constexpr std::array<const char*, 6> kNORControlKeys = {"CE_Q", "OE_Q",  "WE_Q",
                                                        "WP_Q", "RST_Q", "BYTE"};

std::string Numbered(std::string_view prefix, size_t n) {
  return std::string(prefix) + std::to_string(n);
}

// Calls visit(section, key, value) for every setting kept under one key, in file order
// from [MAIN] VERSION to the last NOR pin list; `value` is a std::string& or, for
// START_ADDRESS_INDEX, an int32_t&. TYPE and the Init lines are not among them.
template <class TSettings, class TVisit>
void ForEachKey(TSettings& s, TVisit&& visit) {
  visit(kMain, "VERSION", s.Version);
  visit(kMain, "BSDL_FILE", s.BSDLFile);
  for (size_t k = 0; k < s.CounterBits.size(); ++k) {
    visit(kCounter, Numbered("BIT", k), s.CounterBits[k]);
  }
  visit(kCounter, "PAUSE", s.CounterPause);
  visit(kSPI, "FLASH", s.SPIFlash);
  for (size_t k = 0; k < s.SPIPins.size(); ++k) visit(kSPI, kSPIPinKeys[k], s.SPIPins[k]);
  visit(kSPI, "START_ADDRESS_INDEX", s.SPIStartAddressIndex);
  visit(kSPI, "FILENAME", s.SPIFileName);
  visit(kNOR, "FLASH", s.NORFlash);
  visit(kNOR, "NOR_FLASH_MODE", s.NORFlashMode);
  visit(kNOR, "FILENAME", s.NORFileName);
  visit(kNOR, "ADDRESS", s.NORAddress);
  for (size_t k = 0; k < s.NORAddressPins.size(); ++k) {
    visit(kNOR, Numbered("ADR", k), s.NORAddressPins[k]);
  }
  for (size_t k = 0; k < s.NORDataPins.size(); ++k) {
    visit(kNOR, Numbered("DATA", k), s.NORDataPins[k]);
  }
  for (size_t k = 0; k < s.NORControlPins.size(); ++k) {
    visit(kNOR, kNORControlKeys[k], s.NORControlPins[k]);
  }
}

// The settings that name files, for turning them into and out of their stored
// form.
template <class TSettings, class TFunction>
void ForEachPath(TSettings& s, TFunction&& f) {
  for (std::string* path :
       {&s.BSDLFile, &s.SPIFileName, &s.NORFileName, &s.ConnNetlist, &s.ConnConstraintsFile})
    *path = f(*path);
  for (auto& [position, path] : s.ChainBsdlFiles) path = f(path);
}

// The number of chain positions the [PINLOOM] keys cover: one past the last chosen.
int32_t ChainKeyCount(const TProjectSettings& s) {
  int32_t count = 0;
  for (const auto* chosen : {&s.ChainBsdlFiles, &s.ChainRefs}) {
    if (!chosen->empty()) count = std::max(count, chosen->rbegin()->first + 1);
  }
  return count;
}

// Whether the user chose no BSDL file for the position (it stays in BYPASS).
bool ChoseNoFile(const TProjectSettings& s, int32_t position) {
  const auto it = s.ChainBsdlFiles.find(position);
  return it != s.ChainBsdlFiles.end() && it->second.empty();
}

std::string ValueAt(const std::map<int32_t, std::string>& values, int32_t position) {
  const auto it = values.find(position);
  return it == values.end() ? std::string() : it->second;
}

// A list kept as COUNT_KEY and PREFIX0 ...: the entries, or the list read back.
void AddListEntries(std::vector<TProjectEntry>& entries, const char* section,
                    const std::string& countKey, const std::string& prefix,
                    const std::vector<std::string>& items) {
  entries.push_back({section, countKey, std::to_string(items.size())});
  for (size_t i = 0; i < items.size(); ++i)
    entries.push_back({section, Numbered(prefix, i), items[i]});
}

std::vector<std::string> ReadList(const TIniFile& ini, const char* section,
                                  const std::string& countKey, const std::string& prefix) {
  const int32_t count = ini.ReadInteger(section, countKey, 0);
  if (count > kMaxProjectInitLines)
    throw EPinloomError("Project file: " + countKey + " " + std::to_string(count) +
                        " is more than " + std::to_string(kMaxProjectInitLines));
  std::vector<std::string> items;
  for (int32_t i = 0; i < count; ++i)
    items.push_back(ini.ReadString(section, Numbered(prefix, static_cast<size_t>(i)), ""));
  return items;
}

// A file from before the top NOR address line: that line's key (the line past the
// system's count for the stored type and mode) names no port the user chose.
void ForgetUnmarkedTopAddressLine(TProjectSettings& s) {
  if (s.NORTopAddressLine) return;
  const TNorFlashPart* part = FindFlashPart(kNorFlashParts, text::UpperCase(s.NORFlash));
  if (part == nullptr) return;
  const bool wordMode = text::SameText(s.NORFlashMode, "WORD");
  const int32_t lines = wordMode ? part->WordModeAddressLines : part->ByteModeAddressLines;
  s.NORAddressPins[static_cast<size_t>(lines - 1)].clear();
}

constexpr const char* kSpiIdentifyKey = "SPI_IDENTIFY";
constexpr const char* kSpiFormatKey = "SPI_IMAGE_FORMAT";
constexpr const char* kNorIdentifyKey = "NOR_IDENTIFY";
constexpr const char* kNorFormatKey = "NOR_IMAGE_FORMAT";

struct TPinloomKey {
  const char* Key;
  std::string Value;
};

// "Identify by SFDP/CFI" and the image formats, as [PINLOOM] keeps them.
std::array<TPinloomKey, 4> PinloomKeys(const TProjectSettings& s) {
  return {{{kSpiIdentifyKey, s.SPIIdentify ? "1" : "0"},
           {kSpiFormatKey, s.SPIImageFormat},
           {kNorIdentifyKey, s.NORIdentify ? "1" : "0"},
           {kNorFormatKey, s.NORImageFormat}}};
}

bool UsesPinloomChoices(const TProjectSettings& s) {
  return s.SPIIdentify || s.NORIdentify || !s.SPIImageFormat.empty() || !s.NORImageFormat.empty();
}

}  // namespace

std::vector<TProjectEntry> ProjectEntries(const TProjectSettings& settings) {
  std::vector<TProjectEntry> entries{
      {kPinloomSection, kTopAddressLineKey, settings.NORTopAddressLine ? "1" : "0"},
      {kPinloomSection, kFastSpiKey, settings.FastSpi ? "1" : "0"},
  };
  if (const int32_t count = ChainKeyCount(settings); count > 0) {
    entries.push_back({kPinloomSection, kChainDevicesKey, std::to_string(count)});
    for (int32_t p = 0; p < count; ++p) {
      const auto k = static_cast<size_t>(p);
      entries.push_back(
          {kPinloomSection, Numbered("CHAIN_BSDL_FILE", k), ValueAt(settings.ChainBsdlFiles, p)});
      if (ChoseNoFile(settings, p)) {
        entries.push_back({kPinloomSection, Numbered(kNoBsdlFileKey, k), "1"});
      }
      entries.push_back(
          {kPinloomSection, Numbered("CHAIN_REF", k), ValueAt(settings.ChainRefs, p)});
    }
  }
  // The choices beside the type lists only for a project that uses them.
  if (UsesPinloomChoices(settings)) {
    for (const TPinloomKey& key : PinloomKeys(settings)) {
      entries.push_back({kPinloomSection, key.Key, key.Value});
    }
  }
  if (settings.HasConnectionTest()) {
    entries.push_back({kConnTestSection, "NETLIST", settings.ConnNetlist});
    entries.push_back({kConnTestSection, "CONSTRAINTS_FILE", settings.ConnConstraintsFile});
    AddListEntries(entries, kConnTestSection, "CONSTRAINT_COUNT", "CONSTRAINT",
                   settings.ConnConstraints);
  }
  entries.push_back({kMain, "TYPE", kProjectType});
  ForEachKey(settings, [&](const char* section, std::string key, const auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
      entries.push_back({section, std::move(key), value});
    } else {
      entries.push_back({section, std::move(key), std::to_string(value)});
    }
  });
  entries.push_back({kInit, "LINECOUNT", std::to_string(settings.InitLines.size())});
  for (size_t i = 0; i < settings.InitLines.size(); ++i) {
    entries.push_back({kInit, Numbered("LINE", i), settings.InitLines[i]});
  }
  return entries;
}

TProjectRead ReadProjectFile(const std::string& path) {
  const TIniFile ini(path);
  TProjectRead read;
  read.IsProject = ini.ReadString(kMain, "TYPE", "") == kProjectType;
  if (!read.IsProject) return read;

  TProjectSettings& s = read.Settings;
  s.Version = kUnknownProjectVersion;
  // Each key's default is the value the settings start with.
  ForEachKey(s, [&](const char* section, const std::string& key, auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
      value = ini.ReadString(section, key, value);
    } else {
      value = ini.ReadInteger(section, key, value);
    }
  });
  read.BSDLFileCut = ini.IsCut(kMain, "BSDL_FILE");
  s.NORTopAddressLine = ini.ReadInteger(kPinloomSection, kTopAddressLineKey, 0) != 0;
  const int32_t chainKeys =
      std::min(ini.ReadInteger(kPinloomSection, kChainDevicesKey, 0), kMaxChainDevices);
  for (int32_t p = 0; p < chainKeys; ++p) {
    const auto k = static_cast<size_t>(p);
    const std::string file = ini.ReadString(kPinloomSection, Numbered("CHAIN_BSDL_FILE", k), "");
    const std::string ref = ini.ReadString(kPinloomSection, Numbered("CHAIN_REF", k), "");
    if (!file.empty() || ini.ReadInteger(kPinloomSection, Numbered(kNoBsdlFileKey, k), 0) != 0) {
      s.ChainBsdlFiles[p] = file;
    }
    if (!ref.empty()) s.ChainRefs[p] = ref;
  }
  s.FastSpi = ini.ReadInteger(kPinloomSection, kFastSpiKey, 0) != 0;
  ForgetUnmarkedTopAddressLine(s);
  s.ConnNetlist = ini.ReadString(kConnTestSection, "NETLIST", "");
  s.ConnConstraintsFile = ini.ReadString(kConnTestSection, "CONSTRAINTS_FILE", "");
  s.ConnConstraints = ReadList(ini, kConnTestSection, "CONSTRAINT_COUNT", "CONSTRAINT");
  // Older files kept the connection test's own references; the chain's win.
  const std::vector<std::string> oldRefs =
      ReadList(ini, kConnTestSection, "REFERENCE_COUNT", "REFERENCE");
  for (size_t p = 0; p < oldRefs.size() && p < static_cast<size_t>(kMaxChainDevices); ++p) {
    if (!oldRefs[p].empty()) s.ChainRefs.emplace(static_cast<int32_t>(p), oldRefs[p]);
  }
  ForEachPath(s, [&](const std::string& stored) { return ResolvedProjectPath(path, stored); });

  const int32_t lineCount = ini.ReadInteger(kInit, "LINECOUNT", 0);
  if (lineCount > kMaxProjectInitLines) {
    throw EPinloomError("Project file " + path + ": LINECOUNT " + std::to_string(lineCount) +
                        " is more than " + std::to_string(kMaxProjectInitLines));
  }
  for (int32_t i = 0; i < lineCount; ++i) {
    s.InitLines.push_back(ini.ReadString(kInit, Numbered("LINE", static_cast<size_t>(i)), ""));
  }
  s.SPIIdentify = ini.ReadInteger(kPinloomSection, kSpiIdentifyKey, 0) != 0;
  s.SPIImageFormat = ini.ReadString(kPinloomSection, kSpiFormatKey, "");
  s.NORIdentify = ini.ReadInteger(kPinloomSection, kNorIdentifyKey, 0) != 0;
  s.NORImageFormat = ini.ReadString(kPinloomSection, kNorFormatKey, "");
  return read;
}

void WriteProjectFile(const std::string& path, const TProjectSettings& settings) {
  TProjectSettings stored = settings;
  ForEachPath(stored, [&](const std::string& full) { return RelativeProjectPath(path, full); });

  TIniFile ini(path);
  ini.HoldWrites();
  // A project that no longer uses the choices it had keeps their keys, reset: the
  // section is Pinloom's and stays where it stands.
  if (!UsesPinloomChoices(settings)) {
    for (const TPinloomKey& key : PinloomKeys(settings)) {
      if (ini.ReadString(kPinloomSection, key.Key, "").empty()) continue;
      ini.WriteString(kPinloomSection, key.Key, key.Value);
    }
  }
  for (const char* section : kProjectSections) {
    while (ini.SectionExists(section)) ini.EraseSection(section);
  }
  while (ini.SectionExists(kConnTestSection)) ini.EraseSection(kConnTestSection);
  // Chain choices the file had and the settings no longer have: none counts.
  if (ChainKeyCount(stored) == 0 && ini.ReadInteger(kPinloomSection, kChainDevicesKey, 0) != 0) {
    ini.WriteString(kPinloomSection, kChainDevicesKey, "0");
  }
  for (const TProjectEntry& entry : ProjectEntries(stored)) {
    ini.WriteString(entry.Section, entry.Key, entry.Value);
  }
  ini.WriteHeld();
}
