#pragma once
// Flash images as toolchains write them: raw binary, Intel HEX, Motorola S-record and
// ELF. Every reader gives the same thing: the bytes to program as address-ordered,
// non-overlapping segments. The format is the caller's choice (by the file's name, an
// option or a selector); the content is only checked against it, never used to guess.

#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class TImageFormat : uint8_t { Raw, IntelHex, SRecord, Elf };

// A refused image; the text names the file and the record (line or segment) at fault.
class EImageError : public std::runtime_error {
 public:
  explicit EImageError(const std::string& message) : std::runtime_error(message) {}
};

struct TImageSegment {
  uint64_t Address = 0;
  std::vector<uint8_t> Bytes;
  uint64_t End() const { return Address + Bytes.size(); }
};

struct TFlashImage {
  std::string Path;
  TImageFormat Format = TImageFormat::Raw;
  std::vector<TImageSegment> Segments;  // by address, neither overlapping nor adjacent

  uint64_t Bytes() const;
  bool Empty() const { return Segments.empty(); }
  // "fw.hex: 3 regions, 214 KiB, 0x00010000-0x0004F7FF" ("fw.bin: empty").
  std::string Summary() const;
};

// What a reader accepts: data only below `End` (the flash's size), so a record outside
// the flash is refused where it stands and an endless file stops there.
struct TImageLimits {
  uint64_t End = uint64_t{1} << 32;
};

// The format a file name implies: .hex/.ihex Intel HEX, .srec/.s19/.s28/.s37/.mot
// S-record, .elf ELF (letter case ignored); raw binary for every other name.
TImageFormat FormatFromName(const std::string& path);
// "raw", "ihex", "srec", "elf".
const char* FormatName(TImageFormat format);
// The format of an option's or a project key's text ("raw"/"bin", "ihex"/"hex",
// "srec"/"s-record", "elf"; letter case ignored); nothing for another text.
std::optional<TImageFormat> ParseFormatName(const std::string& text);

// Reads the image at `path` in `format`. A raw binary is one segment at `rawOffset`;
// the other formats carry their own addresses. Throws EImageError when the file is not
// a regular file, cannot be read, is not in that format, has a faulty record, or puts
// data outside the limits or twice at one address.
TFlashImage ReadFlashImage(const std::string& path, TImageFormat format, uint64_t rawOffset = 0,
                           const TImageLimits& limits = {});

// The text readers on a stream, for tests and fuzzing; `name` heads the messages.
std::vector<TImageSegment> ReadIntelHex(std::istream& in, const std::string& name,
                                        const TImageLimits& limits = {});
std::vector<TImageSegment> ReadSRecord(std::istream& in, const std::string& name,
                                       const TImageLimits& limits = {});
// The loadable segments of an ELF file in memory, at their physical addresses.
std::vector<TImageSegment> ReadElf(const std::string& content, const std::string& name,
                                   const TImageLimits& limits = {});
