/*
 * Maps file names and option texts to image formats and reads an image file into address-ordered
 * segments. ReadFlashImage picks the reader from the caller's format. The text formats are
 * streamed line by line after a check of their first bytes, and ELF and raw files are read whole.
 * Every reader feeds its data through TImageRecords, whose Add checks each record against the
 * limits and whose Finish sorts the runs, refuses overlaps and joins adjacent data. One static
 * table supplies the names, extensions and aliases that FormatFromName, FormatName and
 * ParseFormatName look up.
 */
#include "images/flash_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "images/image_records.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Hex8(uint64_t value) {
  return "0x" + text::IntToHex(value, 8);
}

// "214 KiB" for a whole number of KiB or MiB, else bytes.
std::string SizeText(uint64_t bytes) {
  // MiB is tried first: 3145728 gives "3 MiB", 219136 (214 x 1024) gives "214 KiB", and 1000 gives
  // "1000 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

struct TFormatName {
  TImageFormat Format;
  const char* Name;
  std::vector<std::string> Extensions;  // with the dot
  std::vector<std::string> Aliases;
};

const std::vector<TFormatName>& FormatNames() {
  // Built once on the first call and shared by the three lookups below; a format missing from it
  // is named "raw" by FormatName.
  static const std::vector<TFormatName> names = {
      {TImageFormat::Raw, "raw", {".bin"}, {"raw", "bin", "binary"}},
      {TImageFormat::IntelHex, "ihex", {".hex", ".ihex"}, {"ihex", "hex", "intel-hex"}},
      {TImageFormat::SRecord,
       "srec",
       {".srec", ".s19", ".s28", ".s37", ".mot"},
       {"srec", "s-record", "srecord", "motorola"}},
      {TImageFormat::Elf, "elf", {".elf"}, {"elf"}},
  };
  return names;
}

// The first bytes the format's files start with, for the content check.
bool LooksLike(TImageFormat format, const std::string& content) {
  // For the text formats, leading blanks and line ends are skipped before the first character is
  // tested; ELF must have its magic at byte 0; raw accepts any content.
  const size_t first = content.find_first_not_of(" \t\r\n");
  switch (format) {
    case TImageFormat::IntelHex:
      return first != std::string::npos && content[first] == ':';
    case TImageFormat::SRecord:
      return first != std::string::npos && (content[first] == 'S' || content[first] == 's');
    case TImageFormat::Elf:
      return content.rfind(
                 "\x7f"
                 "ELF",
                 0) == 0;
    case TImageFormat::Raw:
      break;
  }
  return true;
}

}  // namespace

// ---- Records to segments ----

void TImageRecords::Fail(const std::string& origin, const std::string& what) const {
  throw EImageError(name_ + (origin.empty() ? "" : ", " + origin) + ": " + what);
}

void TImageRecords::Add(uint64_t address, const uint8_t* data, size_t size,
                        const std::string& origin) {
  if (size == 0) return;
  // address >= End is tested first so End - address cannot wrap: with End 0x10000, 0x20 bytes at
  // 0xFFF0 fail because 0x20 > 0x10.
  if (address >= limits_.End || size > limits_.End - address) {
    Fail(origin, "data at " + Hex8(address) + "-" + Hex8(address + size - 1) +
                     " lies outside the flash (" + std::to_string(limits_.End) + " bytes)");
  }
  // Only the run added last is extended, so records that continue each other in file order make
  // one run; out-of-order data starts a new run and is sorted in Finish.
  if (!runs_.empty() && runs_.back().Segment.End() == address) {
    std::vector<uint8_t>& bytes = runs_.back().Segment.Bytes;
    bytes.insert(bytes.end(), data, data + size);
    return;
  }
  runs_.push_back({TImageSegment{address, std::vector<uint8_t>(data, data + size)}, origin});
}

std::vector<TImageSegment> TImageRecords::Finish() {
  // Stable, so runs at equal addresses keep file order and the overlap message names the later
  // record.
  std::stable_sort(runs_.begin(), runs_.end(), [](const TRun& a, const TRun& b) {
    return a.Segment.Address < b.Segment.Address;
  });
  std::vector<TImageSegment> segments;
  std::string lastOrigin;
  for (TRun& run : runs_) {
    // segments.back() already holds every earlier run joined, so its End is the highest address so
    // far: after 16 bytes at 0x100, a run at 0x108 fails and one at 0x110 is appended.
    if (!segments.empty() && run.Segment.Address < segments.back().End()) {
      Fail(run.Origin, "data at " + Hex8(run.Segment.Address) + " overlaps the data from " +
                           lastOrigin + " (up to " + Hex8(segments.back().End() - 1) + ")");
    }
    lastOrigin = run.Origin;
    if (!segments.empty() && run.Segment.Address == segments.back().End()) {
      std::vector<uint8_t>& bytes = segments.back().Bytes;
      bytes.insert(bytes.end(), run.Segment.Bytes.begin(), run.Segment.Bytes.end());
    } else {
      segments.push_back(std::move(run.Segment));
    }
  }
  runs_.clear();
  return segments;
}

// ---- The image ----

uint64_t TFlashImage::Bytes() const {
  uint64_t total = 0;
  for (const TImageSegment& s : Segments) total += s.Bytes.size();
  return total;
}

std::string TFlashImage::Summary() const {
  const std::string name = std::filesystem::path(Path).filename().string();
  if (Segments.empty()) return name + ": empty";
  const size_t n = Segments.size();
  return name + ": " + std::to_string(n) + (n == 1 ? " region, " : " regions, ") +
         SizeText(Bytes()) + ", " + Hex8(Segments.front().Address) + "-" +
         Hex8(Segments.back().End() - 1);
}

// Only the last extension counts, so fw.bin.hex is Intel HEX and a name without one is raw.
TImageFormat FormatFromName(const std::string& path) {
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  for (const TFormatName& f : FormatNames()) {
    if (std::find(f.Extensions.begin(), f.Extensions.end(), extension) != f.Extensions.end()) {
      return f.Format;
    }
  }
  return TImageFormat::Raw;
}

const char* FormatName(TImageFormat format) {
  for (const TFormatName& f : FormatNames()) {
    if (f.Format == format) return f.Name;
  }
  return "raw";
}

std::optional<TImageFormat> ParseFormatName(const std::string& text) {
  const std::string lower = Lower(text);
  for (const TFormatName& f : FormatNames()) {
    if (std::find(f.Aliases.begin(), f.Aliases.end(), lower) != f.Aliases.end()) return f.Format;
  }
  return std::nullopt;
}

TFlashImage ReadFlashImage(const std::string& path, TImageFormat format, uint64_t rawOffset,
                           const TImageLimits& limits) {
  TFlashImage image;
  image.Path = path;
  image.Format = format;
  const std::string name = std::filesystem::path(path).filename().string();
  if (!IsRegularFile(path)) throw EImageError(name + ": not a regular file");
  // A text image is read record by record: a file of endless records stops at the
  // first one outside the limits instead of filling the memory.
  if (format == TImageFormat::IntelHex || format == TImageFormat::SRecord) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EImageError(name + ": cannot be opened");
    // Up to 64 bytes are enough for the first-character check; clear then seekg(0) rewinds,
    // because a file shorter than 64 bytes sets eof and fail, and seekg does not work while they
    // are set.
    std::string start(64, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<size_t>(in.gcount()));
    in.clear();
    in.seekg(0);
    if (!LooksLike(format, start)) {
      throw EImageError(name + ": not " +
                        (format == TImageFormat::IntelHex
                             ? "an Intel HEX file (records start with ':')"
                             : "an S-record file (records start with 'S')"));
    }
    image.Segments = format == TImageFormat::IntelHex ? ReadIntelHex(in, name, limits)
                                                      : ReadSRecord(in, name, limits);
    return image;
  }
  std::string content;
  try {
    // Read errors come as EPinloomError and are rethrown as EImageError, so callers catch one type
    // for every refused image.
    content = ReadRegularFile(path);
  } catch (const EPinloomError& e) {
    throw EImageError(e.what());
  }
  if (format == TImageFormat::Elf) {
    if (!LooksLike(format, content)) throw EImageError(name + ": not an ELF file");
    image.Segments = ReadElf(content, name, limits);
    return image;
  }
  TImageRecords records(name, limits);
  // An empty raw file adds nothing, since Add ignores size 0, and so gives an image with no
  // segments.
  records.Add(rawOffset, reinterpret_cast<const uint8_t*>(content.data()), content.size(), "");
  image.Segments = records.Finish();
  return image;
}
