// Intel HEX and Motorola S-record: one record per line, hex digits, a checksum each.

#include <array>
#include <string>

#include "images/flash_image.h"
#include "images/image_records.h"

namespace {

// No record of either format is this long (Intel HEX: 1 + 2 x 260 characters).
constexpr size_t kMaxLine = 1024;

// One line of a text image, without its line end; false at the end of the input.
bool NextLine(std::istream& in, std::string& line, const TImageRecords& records,
              const std::string& origin) {
  // Reads one character at a time, so a line with no newline is refused once it passes kMaxLine
  // characters instead of growing; a last line without a newline still counts.
  line.clear();
  char c = 0;
  bool any = false;
  while (in.get(c)) {
    any = true;
    if (c == '\n') break;
    if (line.size() == kMaxLine) records.Fail(origin, "the line is longer than any record");
    line.push_back(c);
  }
  // Trailing CR, spaces and tabs are dropped, so files with CRLF line ends parse like LF ones.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  // True whenever a character was read, even for an empty line, so blank lines reach the callers,
  // who skip them.
  return any;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hex pairs from `from` on as bytes; false on a character that is no hex digit or an
// odd count of digits.
bool HexBytes(const std::string& line, size_t from, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // The parity test comes first so line[i + 1] is always in range; a tail with no digits gives
  // true and no bytes.
  if ((line.size() - from) % 2 != 0) return false;
  for (size_t i = from; i < line.size(); i += 2) {
    const int high = HexDigit(line[i]), low = HexDigit(line[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

uint64_t BigEndian(const uint8_t* bytes, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
  return value;
}

std::string LineName(uint64_t number) {
  return "line " + std::to_string(number);
}

}  // namespace

std::vector<TImageSegment> ReadIntelHex(std::istream& in, const std::string& name,
                                        const TImageLimits& limits) {
  // Types 3 and 5 hold a start address, which is checked for length and otherwise ignored.
  enum : uint8_t { kData = 0, kEnd = 1, kSegment = 2, kStartSegment = 3, kLinear = 4, kStart = 5 };
  TImageRecords records(name, limits);
  std::string line;
  std::vector<uint8_t> b;
  uint64_t base = 0;
  bool ended = false;
  for (uint64_t number = 1; !ended && NextLine(in, line, records, LineName(number)); ++number) {
    const std::string at = LineName(number);
    if (line.empty()) continue;
    if (line[0] != ':') records.Fail(at, "a record starts with ':'");
    if (!HexBytes(line, 1, b))
      records.Fail(at, "the record holds a character that is no hex digit");
    // Five bytes at least: count, two offset bytes, type and checksum, so a whole record has count
    // + 5 bytes.
    if (b.size() < 5) records.Fail(at, "the record is too short");
    const size_t count = b[0];
    if (b.size() != count + 5) {
      records.Fail(at, "the byte count says " + std::to_string(count) +
                           " data bytes, the line holds " + std::to_string(b.size() - 5));
    }
    uint8_t sum = 0;
    // The bytes, checksum included, must sum to 0 modulo 256: ":00000001FF" sums to 0x100, which
    // wraps to 0.
    for (uint8_t x : b) sum = static_cast<uint8_t>(sum + x);
    if (sum != 0) records.Fail(at, "bad checksum");
    const uint64_t offset = BigEndian(&b[1], 2);
    const uint8_t* data = &b[4];
    auto requireCount = [&](size_t n) {
      if (count != n)
        records.Fail(at, "a record of type " + std::to_string(b[3]) + " holds " +
                             std::to_string(n) + " bytes");
    };
    switch (b[3]) {
      case kData:
        records.Add(base + offset, data, count, at);
        break;
      case kEnd:
        requireCount(0);
        ended = true;
        break;
      case kSegment:
        requireCount(2);
        // A segment base is the value times 16 (0x1000 gives 0x10000) and a linear base the value
        // times 65536 (0x0800 gives 0x08000000); data records add their 16-bit offset to the
        // latest base.
        base = BigEndian(data, 2) << 4;
        break;
      case kLinear:
        requireCount(2);
        base = BigEndian(data, 2) << 16;
        break;
      case kStartSegment:
      case kStart:
        requireCount(4);
        break;
      default:
        records.Fail(at, "unknown record type " + std::to_string(b[3]));
    }
  }
  // The loop stops at the end record, so lines after it are never read; a file without one is
  // refused.
  if (!ended) records.Fail("", "no end-of-file record (type 01): the file may be cut short");
  return records.Finish();
}

std::vector<TImageSegment> ReadSRecord(std::istream& in, const std::string& name,
                                       const TImageLimits& limits) {
  // Address bytes of S0 ... S9 (S4 is reserved).
  constexpr std::array<size_t, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  TImageRecords records(name, limits);
  std::string line;
  std::vector<uint8_t> b;
  uint64_t dataRecords = 0;
  bool ended = false;
  for (uint64_t number = 1; !ended && NextLine(in, line, records, LineName(number)); ++number) {
    const std::string at = LineName(number);
    if (line.empty()) continue;
    if (line.size() < 2 || (line[0] != 'S' && line[0] != 's') || line[1] < '0' || line[1] > '9' ||
        line[1] == '4') {
      records.Fail(at, "a record starts with S0 ... S9 (not S4)");
    }
    const int type = line[1] - '0';
    if (!HexBytes(line, 2, b))
      records.Fail(at, "the record holds a character that is no hex digit");
    const size_t addressBytes = kAddressBytes[static_cast<size_t>(type)];
    // The count byte covers address, data and checksum, so it must be at least the address size
    // plus 1, and the line must hold count + 1 bytes.
    if (b.empty() || b[0] < addressBytes + 1) records.Fail(at, "the record is too short");
    if (b.size() != size_t{b[0]} + 1) {
      records.Fail(at, "the byte count says " + std::to_string(b[0]) + " bytes, the line holds " +
                           std::to_string(b.size() - 1));
    }
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i) sum = static_cast<uint8_t>(sum + b[i]);
    // The checksum is the ones' complement of the low byte of the sum of count, address and data:
    // "S9030000FC" sums 03 + 00 + 00 = 3, and ~3 is 0xFC.
    if (static_cast<uint8_t>(~sum) != b.back()) records.Fail(at, "bad checksum");
    const uint64_t address = BigEndian(&b[1], addressBytes);
    // Taking away the count byte, the checksum and the address leaves the data.
    const size_t dataBytes = b.size() - 2 - addressBytes;
    switch (type) {
      case 1:
      case 2:
      case 3:
        records.Add(address, &b[1 + addressBytes], dataBytes, at);
        ++dataRecords;
        break;
      case 5:
      case 6:
        // S5 and S6 hold the number of S1/S2/S3 records so far in their 16- or 24-bit address
        // field, so the count is compared modulo 65536 or 16777216.
        if (address != (dataRecords & (type == 5 ? 0xFFFFu : 0xFFFFFFu))) {
          records.Fail(at, "the record count says " + std::to_string(address) + " data records, " +
                               std::to_string(dataRecords) + " came before it");
        }
        break;
      case 7:
      case 8:
      case 9:
        ended = true;
        break;
      default:  // S0: the header
        break;
    }
  }
  if (!ended) records.Fail("", "no termination record (S7, S8 or S9): the file may be cut short");
  return records.Finish();
}
