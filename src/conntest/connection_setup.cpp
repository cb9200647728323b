#include "conntest/connection_setup.h"

#include <algorithm>
#include <filesystem>

#include "bscan/device_check.h"
#include "bsdl/bsdl_identity.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

namespace fs = std::filesystem;

// A BSDL file's size limit: the largest vendor files are a few hundred kilobytes.
constexpr size_t kMaxBsdlBytes = 16u << 20;

std::vector<std::string> BsdlFilesIn(const std::string& directory) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string ext = text::UpperCase(it->path().extension().string());
    if ((ext == ".BSD" || ext == ".BSDL") && IsRegularFile(it->path().string()))
      files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct TCandidate {
  std::string Path;
  std::string Text;
  std::string IdCode;
};

std::vector<TCandidate> ReadCandidates(const TConnTestSettings& settings,
                                       std::vector<std::string>& notes) {
  std::vector<TCandidate> candidates;
  for (const std::string& path : BsdlCandidates(settings)) {
    try {
      std::string text = ReadRegularFile(path, kMaxBsdlBytes);
      std::string idcode = ReadBSDLIdentity(text).IDCode;
      candidates.push_back({path, std::move(text), std::move(idcode)});
    } catch (const EPinloomError& e) {
      notes.push_back(std::string("BSDL file skipped: ") + e.what());
    }
  }
  return candidates;
}

std::string ReferenceOf(const TConnTestSettings& settings, size_t position) {
  return position < settings.References.size() ? settings.References[position] : "";
}

}  // namespace

std::vector<std::string> BsdlCandidates(const TConnTestSettings& settings) {
  std::vector<std::string> files = settings.BsdlFiles;
  std::vector<std::string> directories = settings.BsdlDirectories;
  if (!settings.Netlist.empty())
    directories.push_back(fs::path(settings.Netlist).parent_path().string());
  for (const std::string& d : directories)
    for (std::string& f : BsdlFilesIn(d.empty() ? "." : d))
      if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(std::move(f));
  return files;
}

std::vector<TConnDevice> ChainDevices(const std::vector<std::string>& chainIdCodes,
                                      const TConnTestSettings& settings,
                                      std::vector<std::string>& notes) {
  const std::vector<TCandidate> candidates = ReadCandidates(settings, notes);
  std::vector<TConnDevice> devices;
  for (size_t p = 0; p < chainIdCodes.size(); ++p) {
    const auto position = static_cast<int32_t>(p);
    const std::string ref = ReferenceOf(settings, p);
    const std::string where =
        "chain position " + std::to_string(p) + " (0x" + chainIdCodes[p] + ")";
    const auto fits = std::find_if(candidates.begin(), candidates.end(), [&](const TCandidate& c) {
      return !c.IdCode.empty() && IDCodeMatchesBSDL(c.IdCode, chainIdCodes[p]);
    });
    TConnDevice device;
    device.Position = position;
    device.Ref = ref;
    if (fits != candidates.end()) {
      try {
        device = ConnDeviceFromBSDL(fits->Text, position, ref);
        notes.push_back(where + ": " + fits->Path);
      } catch (const EPinloomError& e) {
        notes.push_back(where + ": " + fits->Path + " does not parse (" + e.what() +
                        "); the device stays in BYPASS");
      }
    } else {
      notes.push_back(where + ": no BSDL file has its IDCODE; the device stays in BYPASS");
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<TConnDevice> FileDevices(const TConnTestSettings& settings,
                                     std::vector<std::string>& notes) {
  std::vector<TConnDevice> devices;
  for (const TCandidate& c : ReadCandidates(settings, notes)) {
    const auto position = static_cast<int32_t>(devices.size());
    try {
      devices.push_back(
          ConnDeviceFromBSDL(c.Text, position, ReferenceOf(settings, devices.size())));
      notes.push_back("device " + std::to_string(position) + ": " + c.Path);
    } catch (const EPinloomError& e) {
      notes.push_back("BSDL file skipped: " + c.Path + " does not parse (" + e.what() + ")");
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
  const std::vector<TNetConstraint> constraints = ParseConstraints(text);
  return BuildConnBoard(netlist, std::move(devices), constraints);
}
