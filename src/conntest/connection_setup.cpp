/*
 * Gathers a connection test's inputs from settings: the BSDL files to read, the chain devices made
 * from them, and the board model from the netlist and constraints. Files named explicitly come
 * first, then each search directory's BSDL files in sorted order, the netlist's own directory
 * last. Each file that reads becomes the next chain position; one that fails is noted and takes no
 * position, so later files shift down.
 */
#include "conntest/connection_setup.h"

#include <algorithm>
#include <filesystem>

#include "bsdl/bsdl_library.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> BsdlFilesIn(const std::string& directory) {
  std::vector<std::string> files;
  std::error_code ec;
  // An error, such as a missing directory, ends the listing quietly with what was found so far.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsBsdlFileName(it->path().filename().string()) && IsRegularFile(it->path().string()))
      files.push_back(it->path().string());
  }
  // Sorted so the chain positions do not depend on the directory's listing order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<std::string> ConnTestBsdlDirectories(const TConnTestSettings& settings) {
  std::vector<std::string> directories = settings.BsdlDirectories;
  if (!settings.Netlist.empty()) {
    const std::string parent = fs::path(settings.Netlist).parent_path().string();
    // A netlist path without a directory part searches the current directory.
    directories.push_back(parent.empty() ? "." : parent);
  }
  return directories;
}

std::vector<std::string> BsdlCandidates(const TConnTestSettings& settings) {
  std::vector<std::string> files = settings.BsdlFiles;
  for (const std::string& d : ConnTestBsdlDirectories(settings))
    for (std::string& f : BsdlFilesIn(d))
      if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(std::move(f));
  return files;
}

std::vector<TConnDevice> FileDevices(const TConnTestSettings& settings,
                                     const std::map<int32_t, std::string>& refs,
                                     std::vector<std::string>& notes) {
  std::vector<TConnDevice> devices;
  for (const std::string& path : BsdlCandidates(settings)) {
    const auto position = static_cast<int32_t>(devices.size());
    try {
      const auto ref = refs.find(position);
      devices.push_back(ConnDeviceFromFile(*ReadBsdlFile(path), position,
                                           ref == refs.end() ? std::string() : ref->second));
      notes.push_back("device " + std::to_string(position) + ": " + path);
    } catch (const EPinloomError& e) {
      // A file that fails to read or parse becomes a note, and the remaining files are still
      // tried.
      notes.push_back(std::string("BSDL file skipped: ") + e.what());
    }
  }
  return devices;
}

TConnBoard LoadConnBoard(const TConnTestSettings& settings, std::vector<TConnDevice> devices) {
  if (settings.Netlist.empty()) throw EPinloomError("no netlist given");
  const TNetlist netlist = ReadNetlistFile(settings.Netlist);
  std::string text;
  if (!settings.ConstraintsFile.empty())
    text = ReadRegularFile(settings.ConstraintsFile, kMaxNetlistBytes) + "\n";
  for (const std::string& line : settings.Constraints) text += line + "\n";
  // Line numbers in errors count through the file first, then the settings lines.
  const std::vector<TNetConstraint> constraints = ParseConstraints(text);
  return BuildConnBoard(netlist, std::move(devices), constraints);
}
