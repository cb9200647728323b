/*
 * Keeps the user's BSDL library directory list in an INI file under the XDG configuration
 * directory, as a count key plus numbered directory keys in one section. It also turns the list
 * into one ';'-separated line and back for editing.
 */
#include "platform/user_settings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

constexpr const char* kLibrarySection = "BSDL_LIBRARY";
constexpr const char* kCountKey = "DIRECTORIES";
// More directories than this are a damaged file.
constexpr int32_t kMaxDirectories = 256;

std::string DirectoryKey(size_t k) {
  return "DIRECTORY" + std::to_string(k);
}

}  // namespace

std::string UserSettingsPath() {
  const std::string config = XdgDirectory("XDG_CONFIG_HOME", ".config");
  return config.empty() ? "" : config + "/pinloom/pinloom.ini";
}

std::vector<std::string> ReadBsdlLibraryDirectories(const std::string& path) {
  std::vector<std::string> directories;
  if (path.empty() || !FileExists(path)) return directories;
  try {
    const TIniFile ini(path);
    // The count is capped at kMaxDirectories, and a missing or negative count reads no entries.
    const int32_t count = std::min(ini.ReadInteger(kLibrarySection, kCountKey, 0), kMaxDirectories);
    for (int32_t k = 0; k < count; ++k) {
      std::string directory =
          ini.ReadString(kLibrarySection, DirectoryKey(static_cast<size_t>(k)), "");
      // Empty entries are skipped, so the result may hold fewer directories than the count.
      if (!directory.empty()) directories.push_back(std::move(directory));
    }
  } catch (const EPinloomError&) {
    // An unreadable settings file is no reason to stop the program: no directories.
  }
  return directories;
}

void WriteBsdlLibraryDirectories(const std::string& path,
                                 const std::vector<std::string>& directories) {
  if (path.empty())
    throw EPinloomError("No configuration directory (neither XDG_CONFIG_HOME nor HOME is set)");
  std::error_code ec;
  // Creates the settings directory when it is missing; errors go into ec instead of being thrown.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  TIniFile ini(path);
  ini.HoldWrites();
  // The section is erased first, so entries beyond the new count do not survive from a longer
  // earlier list.
  ini.EraseSection(kLibrarySection);
  ini.WriteInteger(kLibrarySection, kCountKey, static_cast<int32_t>(directories.size()));
  for (size_t k = 0; k < directories.size(); ++k) {
    ini.WriteString(kLibrarySection, DirectoryKey(k), directories[k]);
  }
  ini.WriteHeld();
}

std::string JoinDirectories(const std::vector<std::string>& directories) {
  std::string text;
  for (const std::string& directory : directories) text += (text.empty() ? "" : ";") + directory;
  return text;
}

std::vector<std::string> SplitDirectories(const std::string& text) {
  std::vector<std::string> directories;
  size_t start = 0;
  // The <= lets the piece after the last ';' be read. "a; ;b;" yields "a" and "b", dropping the
  // blank and the empty final piece, and "" yields nothing.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    std::string directory = text::Trim(std::string_view(text).substr(start, end - start));
    if (!directory.empty()) directories.push_back(std::move(directory));
    start = end + 1;
  }
  return directories;
}
