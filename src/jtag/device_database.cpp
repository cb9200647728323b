/*
 * Reads the device database INI file and matches detected IDCODE texts against its entries.
 * TDeviceDatabase::Read tries each directory in order and hands the path to
 * ReadDeviceDatabaseFile, which checks that the file exists, opens it, checks [MAIN] TYPE, and
 * then reads COUNT sections named device0, device1 and so on. The first file that reads fully
 * becomes the database; any other outcome is logged and the search goes on. FindDeviceEntry then
 * compares IDCODEs with the version digit left out.
 */
#include "jtag/device_database.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "log/uProtocolWindow.h"
#include "platform/ini_file.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "platform/version_info.h"

namespace {

// Instruction registers are at least 2 bits long (IEEE 1149.1); IRLen holds 8 bits.
constexpr int32_t kMinIRLength = 2;
constexpr int32_t kMaxIRLength = 255;

TFPGATypes ReadEntry(const TIniFile& ini, int32_t n) {
  const std::string section = "device" + std::to_string(n);
  TFPGATypes entry;
  entry.Description = ini.ReadString(section, "Description", "");
  entry.IDCode = ini.ReadString(section, "IDCode", "");
  // Kept modulo 256, as an 8-bit length; a missing or unreadable value reads as 0.
  const std::optional<int32_t> irLength = text::ParseInteger(ini.ReadString(section, "IRLen", ""));
  // Going through uint32_t makes a negative value wrap as well: IRLen=260 is stored as 4 and -1 as
  // 255, and both leave IRLenKnown false.
  entry.IRLen = static_cast<uint8_t>(static_cast<uint32_t>(irLength.value_or(0)));
  entry.IRLenKnown = irLength && *irLength >= kMinIRLength && *irLength <= kMaxIRLength;
  return entry;
}

// A database file that is there but cannot serve is named, so the user knows why the
// search went on (or why no device gets a name).
void LogSkippedDatabase(const std::string& path, TDeviceDatabaseRead found) {
  if (found == TDeviceDatabaseRead::WrongType) {
    AddToProtocol("Device database " + path + " skipped: [MAIN] TYPE is not " + kDeviceDatabaseType,
                  clOrange);
  } else if (found == TDeviceDatabaseRead::Unreadable) {
    AddToProtocol("Device database " + path + " skipped: it cannot be read", clRed);
  }
}

}  // namespace

TDeviceDatabaseRead ReadDeviceDatabaseFile(const std::string& path,
                                           std::vector<TFPGATypes>& entries) {
  std::error_code ec;
  // With the error_code form, a filesystem error gives false instead of throwing, so a path that
  // cannot be examined counts as Missing.
  if (!std::filesystem::exists(path, ec)) return TDeviceDatabaseRead::Missing;
  std::optional<TIniFile> ini;
  // Only EPinloomError from opening the INI file becomes Unreadable; any other exception passes to
  // the caller.
  try {
    ini.emplace(path);
  } catch (const EPinloomError&) {
    return TDeviceDatabaseRead::Unreadable;
  }
  if (ini->ReadString("MAIN", "TYPE", "") != kDeviceDatabaseType) {
    return TDeviceDatabaseRead::WrongType;
  }
  // A negative or missing COUNT reads no entries, and COUNT=100000 reads only the sections device0
  // to device65535.
  const int32_t count =
      std::clamp(ini->ReadInteger("MAIN", "COUNT", 0), int32_t{0}, kMaxDeviceDatabaseEntries);
  std::vector<TFPGATypes> read;
  read.reserve(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) read.push_back(ReadEntry(*ini, n));
  // The caller's vector is assigned only here, after every section has been read, so the other
  // results leave it as it was.
  entries = std::move(read);
  return TDeviceDatabaseRead::Read;
}

std::vector<std::string> DeviceDatabaseDirectories(const std::string& programDirectory,
                                                   const std::string& demoDirectory) {
  auto withSlash = [](std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
  };
  // An empty program directory stays empty, so the file is looked up relative to the working
  // directory; "/opt/p" gives "/opt/p/" and "/opt/p/../share/pinloom/".
  std::vector<std::string> dirs{withSlash(programDirectory),
                                withSlash(programDirectory) + "../share/pinloom/"};
  if (!demoDirectory.empty()) dirs.push_back(withSlash(demoDirectory));
  return dirs;
}

std::optional<uint32_t> IDCodeValue(const std::string& idcode) {
  if (idcode.size() != 8 || !std::all_of(idcode.begin(), idcode.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return std::nullopt;
  }
  // The text is exactly 8 hex digits, so the value fits in 32 bits and stoul has nothing to throw
  // on.
  return static_cast<uint32_t>(std::stoul(idcode, nullptr, 16));
}

bool IsDeviceIDCode(const std::string& idcode) {
  const std::optional<uint32_t> value = IDCodeValue(idcode);
  // "00000000" fails the bit-0 test and "FFFFFFFF" is excluded explicitly.
  return value && (*value & 1u) != 0 && *value != 0xFFFFFFFFu;
}

int32_t FindDeviceEntry(const std::vector<TFPGATypes>& database, const std::string& idcode) {
  if (!IsDeviceIDCode(idcode)) return -1;
  // "1362D093" and "0362D093" both give "362D093". The comparison is case-sensitive, and an entry
  // with an empty IDCode never matches a 7-character key.
  const std::string wanted = idcode.substr(1);
  for (size_t n = 0; n < database.size(); ++n) {
    const std::string& entry = database[n].IDCode;
    const std::string candidate = entry.empty() ? std::string() : entry.substr(1);
    if (candidate == wanted) return static_cast<int32_t>(n);
  }
  return -1;
}

bool TDeviceDatabase::Read(const std::vector<std::string>& directories) {
  for (const std::string& dir : directories) {
    std::vector<TFPGATypes> entries;
    const std::string path = dir + kDeviceDatabaseFileName;
    const TDeviceDatabaseRead found = ReadDeviceDatabaseFile(path, entries);
    // A Missing file logs nothing; the other failures are named before the next directory is
    // tried.
    if (found != TDeviceDatabaseRead::Read) {
      LogSkippedDatabase(path, found);
      continue;
    }
    entries_ = std::move(entries);
    AddToProtocol("Supported devices: ", clGray);
    for (size_t n = 0; n < entries_.size(); ++n) {
      AddToProtocol(std::to_string(n) + ". device: " + entries_[n].Description, clGray);
    }
    return true;
  }
  return false;
}
