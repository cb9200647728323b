#pragma once
// The device database JTAGDEVICES.INI and the detected JTAG chain.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One database entry.
struct TFPGATypes {
  std::string Description;
  std::string IDCode;  // 8 hex digits, most significant first, no prefix
  uint8_t IRLen = 0;   // instruction-register length in bits, as read (modulo 256)
  // Whether IRLen is a length a device can have: the file gave a number from 2 to 255.
  // A missing, unreadable, zero, negative or larger value leaves the length unknown.
  bool IRLenKnown = false;
  bool operator==(const TFPGATypes&) const = default;
};

// The detected chain, in chain index order: index 0 nearest TDI.
struct TJTAG_Chain {
  int32_t DeviceCount = 0;
  std::vector<std::string> IDCodes;  // as read, 8 upper-case hex digits
  std::vector<TFPGATypes> Devices;   // the database entry taken for each device
  // Whether each device matched a database entry.
  std::vector<bool> Known;
  // Whether each device's IRLen is its true length (from the database or measured);
  // scans of a multi-device chain need every length to pad the others with BYPASS.
  std::vector<bool> IRLenKnown;
};

constexpr const char* kDeviceDatabaseFileName = "JTAGDEVICES.INI";
constexpr const char* kDeviceDatabaseType = "PINLOOM";
// A COUNT beyond this is taken as this many entries: a damaged file must not make the
// program allocate without bound.
constexpr int32_t kMaxDeviceDatabaseEntries = 65536;

// What reading one database file found.
enum class TDeviceDatabaseRead {
  Missing,     // nothing at the path
  Unreadable,  // something that is not a regular file (a FIFO, a directory), or unreadable
  WrongType,   // an INI file whose [MAIN] TYPE is not exactly "PINLOOM"
  Read,        // the entries were read
};

// Reads one database file; `entries` is replaced only when the result is Read.
TDeviceDatabaseRead ReadDeviceDatabaseFile(const std::string& path,
                                           std::vector<TFPGATypes>& entries);

// The directories searched for the database, in order: the program's directory, then
// ../share/pinloom/ beside it (an installed program), then the demo board's directory.
std::vector<std::string> DeviceDatabaseDirectories(const std::string& programDirectory,
                                                   const std::string& demoDirectory);

// The device database, read once at start.
class TDeviceDatabase {
 public:
  // Reads the first database found in the directories, in order, and logs its entries;
  // true when one was read. The entries stay as they were when none is found.
  bool Read(const std::vector<std::string>& directories);

  const std::vector<TFPGATypes>& Entries() const { return entries_; }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Replaces the entries (tests, and callers that bring their own database).
  void SetEntries(std::vector<TFPGATypes> entries) { entries_ = std::move(entries); }

 private:
  std::vector<TFPGATypes> entries_;
};

// True when `idcode` (8 hex digits) can be a device's IDCODE: bit 0 is 1, as IEEE 1149.1
// requires, and it is not all ones (what an open TDO reads). All zeros, for example, is
// a device without an IDCODE register or no device at all.
bool IsDeviceIDCode(const std::string& idcode);
// The value of an IDCODE text of exactly 8 hex digits; nothing for any other text.
std::optional<uint32_t> IDCodeValue(const std::string& idcode);

// Index of the first entry whose IDCode equals `idcode` from the second character on
// (the first hex digit is the version field), compared exactly; -1 when none, and
// always for a text that cannot be a device's IDCODE.
int32_t FindDeviceEntry(const std::vector<TFPGATypes>& database, const std::string& idcode);
