/*
 * Writes and removes the session bus's service file for the automation server.
 * ServiceFileDirectory finds the per-user services directory. ServiceFileText gives the [D-BUS
 * Service] text with the bus name and an Exec line that quotes the program path where needed.
 * RegisterServer and UnregisterServer report failures as message text instead of throwing.
 */
#include "gui/dbus_service_file.h"

#include <filesystem>
#include <system_error>

#include "gui/dbus_automation.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

constexpr const char* kServiceFileName = "org.pinloom.Pinloom.service";

// A word of an Exec line: the bus splits the line as a shell would, so a path with
// blanks or quotes goes in single quotes.
std::string ExecWord(const std::string& word) {
  // A word without blanks, quotes, backslash, dollar or backquote stays as it is. Otherwise each '
  // becomes '\'': /opt/my app/it's gives '/opt/my app/it'\''s'.
  if (word.find_first_of(" \t'\"\\$`") == std::string::npos) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ServiceFilePath() {
  const std::string directory = ServiceFileDirectory();
  // An empty directory means no data home, so the path is empty too.
  return directory.empty() ? "" : directory + kServiceFileName;
}

}  // namespace

std::string ServiceFileDirectory() {
  const std::string data = XdgDirectory("XDG_DATA_HOME", ".local/share");
  return data.empty() ? "" : data + "/dbus-1/services/";
}

std::string ServiceFileText(const std::string& programPath) {
  return std::string("[D-BUS Service]\nName=") + kAutomationBusName +
         "\nExec=" + ExecWord(programPath) + " -Automation\n";
}

std::string RegisterServer(const std::string& programPath) {
  const std::string path = ServiceFilePath();
  if (path.empty()) return "Cannot register: neither XDG_DATA_HOME nor HOME is set";
  std::error_code error;
  // create_directories also succeeds when the directory already exists, so registering again does
  // not fail here.
  std::filesystem::create_directories(ServiceFileDirectory(), error);
  if (error) return "Cannot create " + ServiceFileDirectory() + ": " + error.message();
  try {
    WriteFileAtomically(path, ServiceFileText(programPath));
  } catch (const std::exception& e) {
    // The writer's exception message becomes the returned failure text.
    return e.what();
  }
  return "";
}

std::string UnregisterServer() {
  const std::string path = ServiceFilePath();
  // Without a data home no file can exist, so there is nothing to remove and no failure.
  if (path.empty()) return "";
  std::error_code error;
  std::filesystem::remove(path, error);
  // A missing file sets no error; only a removal that fails is reported.
  return error ? "Cannot remove " + path + ": " + error.message() : "";
}
