/*
 * Turns the description tables a flash reports into geometry: the SFDP tables of a serial flash
 * into TSpiGeometry, and the CFI query of a parallel NOR into TNorGeometry. The bytes come through
 * a caller's callback that fills a vector from an offset. Each reader returns nullopt when its
 * signature is absent. It throws EFlashDescriptionError through Refuse when the tables are present
 * but inconsistent. SFDP fills the size, erase types, program parameters and addressing in that
 * order, each step using what the earlier steps set.
 */
#include "programmers/flash_geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/text_utils.h"

namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw EFlashDescriptionError(what);
}

// The top byte is shifted as uint32_t, because a byte of 0x80 or more shifted 24 places in int
// would leave int's range.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// Bits high..low inclusive, shifted down: Bits(0x1234, 7, 4) is 3. The field must be narrower than
// 32 bits.
uint32_t Bits(uint32_t value, int high, int low) {
  return (value >> low) & ((1u << (high - low + 1)) - 1);
}

// ---- SFDP (JEDEC JESD216) ----

constexpr uint32_t kSfdpSignature = 0x50444653;  // "SFDP", little-endian
constexpr uint32_t kSfdpSpace = 1u << 24;        // addressed with 3 bytes
constexpr uint16_t kBasicTableId = 0xFF00;
constexpr uint16_t kFourByteTableId = 0xFF84;
// JESD216 has 9 DWORDs, rev A/B 16, rev C/D 20; far longer is no table at all.
constexpr uint32_t kBfptMinDwords = 9, kBfptMaxDwords = 64;

struct TParameterHeader {
  uint16_t Id;
  uint8_t Major;
  uint32_t Dwords;
  uint32_t Pointer;
};

// The table's DWORDs (numbered from 1 as in the standard: dword(1) is the first).
class TDwords {
 public:
  explicit TDwords(std::vector<uint32_t> d) : d_(std::move(d)) {}
  bool Has(size_t n) const { return n >= 1 && n <= d_.size(); }
  // A DWORD past the table's end reads as 0, so optional DWORDs can be read unchecked; Has tells
  // whether one was really there.
  uint32_t operator()(size_t n) const { return Has(n) ? d_[n - 1] : 0; }

 private:
  std::vector<uint32_t> d_;
};

TDwords ReadTable(const TSfdpReader& read, const TParameterHeader& h, const char* name,
                  uint32_t headerEnd) {
  // A table may not start inside the headers and must end inside the SFDP space. The end is summed
  // in 64 bits so that a large pointer cannot wrap. Pointer 0x30 with 16 DWORDs ends at 0x70.
  if (h.Pointer < headerEnd || h.Pointer + uint64_t{h.Dwords} * 4 > kSfdpSpace) {
    Refuse(std::string("SFDP: the ") + name + " at 0x" + std::to_string(h.Pointer) +
           " lies outside the SFDP space");
  }
  std::vector<uint8_t> bytes;
  const uint32_t count = h.Dwords * 4;
  if (!read(h.Pointer, count, bytes) || bytes.size() != count) {
    Refuse(std::string("SFDP: the ") + name + " could not be read");
  }
  std::vector<uint32_t> dwords(h.Dwords);
  for (size_t i = 0; i < h.Dwords; ++i) dwords[i] = Le32(bytes, 4 * i);
  return TDwords(std::move(dwords));
}

// Typical erase time of DWORD 10's field: (count + 1) units of 1 ms, 16 ms, 128 ms or 1 s.
double EraseTime(uint32_t field) {
  // Bits 4:0 are the count and bits 6:5 the unit: a field of 0x23 is (3 + 1) x 16 ms = 64 ms.
  static constexpr double kUnits[] = {1e-3, 16e-3, 128e-3, 1.0};
  return (Bits(field, 4, 0) + 1) * kUnits[Bits(field, 6, 5)];
}

std::string RevisionText(uint8_t major, uint8_t minor) {
  static constexpr const char* kLetters[] = {"", "", "", "", "", "A", "B", "C", "D", "E", "F"};
  if (major == 1 && minor == 0) return "SFDP (JESD216)";
  if (major == 1 && minor < std::size(kLetters) && *kLetters[minor] != '\0') {
    return std::string("SFDP rev ") + kLetters[minor];
  }
  return "SFDP " + std::to_string(major) + "." + std::to_string(minor);
}

void ReadEraseTypes(const TDwords& bfpt, TSpiGeometry& g) {
  const bool timed = bfpt.Has(10);
  // DWORD 10 bits 3:0 give the factor from typical to maximum erase time: a field of 2 makes the
  // maximum 6 times the typical.
  const uint32_t multiplier = 2 * (Bits(bfpt(10), 3, 0) + 1);
  for (int type = 0; type < 4; ++type) {
    // DWORD 8 holds types 1 and 2 and DWORD 9 holds types 3 and 4, each in a 16-bit half: the size
    // exponent in the low byte, the opcode in the high byte. A half of 0x200C is a 4 KiB erase
    // with opcode 0x20, and an exponent of 0 marks an unused type.
    const uint32_t half = (bfpt(8 + type / 2) >> (16 * (type % 2))) & 0xFFFF;
    const uint32_t exponent = half & 0xFF;
    if (exponent == 0) continue;
    // The exponent is checked before shifting, since shifting by 32 or more is undefined. g.Size
    // must already be set.
    if (exponent > 31 || (1u << exponent) > g.Size) {
      Refuse("SFDP: erase type " + std::to_string(type + 1) + " of 2^" + std::to_string(exponent) +
             " bytes does not fit the flash");
    }
    TSpiEraseType erase;
    erase.Size = 1u << exponent;
    erase.Opcode = static_cast<uint8_t>(half >> 8);
    erase.Type = static_cast<uint8_t>(type + 1);
    // Without the times of rev A: the longest a sector erase of any common part takes.
    erase.TypicalSeconds = timed ? EraseTime(Bits(bfpt(10), 10 + 7 * type, 4 + 7 * type)) : 0.5;
    // Type t (from 0) has its 7-bit time field at bits 4+7t to 10+7t of DWORD 10.
    erase.MaxSeconds = timed ? erase.TypicalSeconds * multiplier : 10.0;
    g.Erases.push_back(erase);
  }
  if (g.Erases.empty()) Refuse("SFDP: the table names no erase type");
  std::sort(g.Erases.begin(), g.Erases.end(),
            [](const TSpiEraseType& a, const TSpiEraseType& b) { return a.Size < b.Size; });
}

void ReadProgramParameters(const TDwords& bfpt, TSpiGeometry& g) {
  if (!bfpt.Has(11)) return;  // JESD216 (9 DWORDs): 256-byte pages, the defaults' times
  const uint32_t d = bfpt(11);
  // Page size is 2 to the power of bits 7:4, so 8 gives 256 bytes. A count of 4 in 8 us units is
  // 40 us typical, and a factor field of 2 then makes the maximum 240 us.
  g.PageSize = 1u << Bits(d, 7, 4);
  g.PageProgramTypical = (Bits(d, 12, 8) + 1) * (Bits(d, 13, 13) ? 64e-6 : 8e-6);
  g.PageProgramMax = g.PageProgramTypical * 2 * (Bits(d, 3, 0) + 1);
  if (bfpt.Has(14)) {
    // Bits 7:2, status polling: bit 2 the legacy WIP of 05h, bit 3 the flag status of 70h.
    const uint32_t polling = Bits(bfpt(14), 7, 2);
    // Flag status polling is used only when the legacy bit is clear and the flag-status bit is
    // set. Without DWORD 14 the field keeps its default.
    g.FlagStatusPolling = (polling & 1u) == 0 && (polling & 2u) != 0;
  }
}

// Above 16 MiB: the way to 4 address bytes the tables offer, the instruction set that
// needs no mode first (nothing is left switched when a run stops).
void ChooseAddressing(const TDwords& bfpt, const std::optional<TDwords>& fourByte,
                      TSpiGeometry& g) {
  // A value of 2 gives FourByteOnly whatever the size. Up to 16 MiB the default addressing stays,
  // and above it a value of 0 is refused.
  const uint32_t addressBytes = Bits(bfpt(1), 18, 17);
  if (addressBytes == 2) {
    g.Addressing = TSpiAddressing::FourByteOnly;
    return;
  }
  if (g.Size <= (1u << 24)) return;
  if (addressBytes == 0)
    Refuse("SFDP: the flash has more than 16 MiB but takes 3-byte addresses only");
  // Bits 0 and 6 of the 4-byte table's DWORD 1 must both be set before the opcodes 0x13 and 0x12
  // are chosen.
  if (fourByte && ((*fourByte)(1) & 1u) != 0 && ((*fourByte)(1) & (1u << 6)) != 0) {
    // DWORD 1 bits 9 ... 12: erase type 1 ... 4 has a 4-byte form; DWORD 2 its opcodes.
    bool any = false;
    for (TSpiEraseType& e : g.Erases) {
      // Type t's bit is 8 + t, and its opcode is byte t - 1 of DWORD 2, so type 1 uses bit 9 and
      // the low byte. Types without the bit keep Opcode4 unset and are left out by UsableErases.
      if (((*fourByte)(1) >> (8 + e.Type) & 1u) == 0) continue;
      e.Opcode4 = static_cast<uint8_t>((*fourByte)(2) >> (8 * (e.Type - 1)));
      any = true;
    }
    if (any) {
      g.Addressing = TSpiAddressing::FourByteOpcodes;
      g.ReadOpcode = 0x13;
      g.ProgramOpcode = 0x12;
      return;
    }
  }
  // Bit 0 of this field enters the mode without a write enable and bit 1 with one; bit 0 wins when
  // both are set. A missing DWORD 16 reads as 0 and fails Has as well.
  const uint32_t enter = Bits(bfpt(16), 31, 24);
  if (bfpt.Has(16) && (enter & 0x3u) != 0) {
    g.Addressing = TSpiAddressing::EnterFourByteMode;
    g.WriteEnableBeforeModeChange = (enter & 0x1u) == 0;
    return;
  }
  Refuse("SFDP: the flash has more than 16 MiB and names no 4-byte addressing Pinloom supports");
}

// ---- CFI (JEDEC JESD68) ----

constexpr uint32_t kCfiBase = 0x10;     // "QRY"
constexpr uint32_t kCfiRegions = 0x2D;  // four bytes for each erase block region
constexpr uint32_t kMaxRegions = 8;

// The Intel extended table ("PRI", versions, then the optional features from its offset
// 5; bit 5: instant individual block locking) and the parameter blocks' place, which
// these parts show by listing their regions in address order.
void ReadIntelExtendedTable(const TCfiReader& read, uint16_t at, TNorGeometry& g) {
  // The 9 bytes must begin with "PRI" before bit 5 of byte 5 is taken; an offset of 0 reads
  // nothing.
  std::vector<uint8_t> pri;
  if (at != 0 && read(at, 9, pri) && pri.size() == 9 && pri[0] == 'P' && pri[1] == 'R' &&
      pri[2] == 'I') {
    g.BlockLocking = (pri[5] & 0x20) != 0;
  }
  // A smaller block at the start marks bottom boot (2), and a smaller one at the end marks top
  // boot (3). 8 x 8 KiB followed by 31 x 64 KiB is bottom boot. Equal first and last sizes leave
  // BootFlag as it was.
  if (g.Regions.size() < 2) return;
  const uint32_t first = g.Regions.front().SectorBytes, last = g.Regions.back().SectorBytes;
  if (first != last) g.BootFlag = first < last ? 2 : 3;
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  // Whole MiB, else whole KiB, else bytes: 65536 gives "64 KiB" and 1536 gives "1536 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string TSpiGeometry::Description() const {
  std::string erases;
  for (const TSpiEraseType& e : Erases) erases += (erases.empty() ? "" : "/") + SizeText(e.Size);
  return SizeText(Size) + (Revision.empty() ? "" : ", " + Revision) + ", " + erases + " erase";
}

std::vector<TSpiEraseType> TSpiGeometry::UsableErases() const {
  std::vector<TSpiEraseType> usable;
  // With 4-byte opcodes only the types that have an Opcode4 are usable, and Opcode is replaced by
  // it, so callers send Opcode in every mode. An Opcode4 of 0 counts as none.
  for (TSpiEraseType e : Erases) {
    if (Addressing != TSpiAddressing::FourByteOpcodes) {
      usable.push_back(e);
    } else if (e.Opcode4 != 0) {
      e.Opcode = e.Opcode4;
      usable.push_back(e);
    }
  }
  return usable;
}

std::optional<TSpiGeometry> ReadSfdpGeometry(const TSfdpReader& read) {
  std::vector<uint8_t> header;
  if (!read(0, 8, header) || header.size() != 8 || Le32(header, 0) != kSfdpSignature) {
    return std::nullopt;
  }
  // Byte 6 is the header count minus one. The 8-byte headers follow the 8-byte SFDP header, so
  // tables start no earlier than headerEnd. Bytes 4 and 5 are the minor and major revision.
  const uint32_t headers = header[6] + 1u;
  const uint32_t headerEnd = 8 + 8 * headers;
  std::vector<uint8_t> p;
  const uint32_t headerBytes = 8 * headers;
  if (!read(8, headerBytes, p) || p.size() != headerBytes)
    Refuse("SFDP: the parameter headers could not be read");
  std::optional<TParameterHeader> basic, fourByte;
  for (size_t i = 0; i < headers; ++i) {
    const uint8_t* h = &p[8 * i];
    // The ID comes from bytes 0 (low) and 7 (high), the major revision from byte 2, the length in
    // DWORDs from byte 3, and a 24-bit pointer from bytes 4 to 6.
    const TParameterHeader ph{static_cast<uint16_t>(h[7] << 8 | h[0]), h[2], h[3],
                              static_cast<uint32_t>(h[4] | h[5] << 8 | h[6] << 16)};
    if (i == 0 && ph.Id != kBasicTableId)
      Refuse("SFDP: the first parameter table is not the basic one");
    // A later basic header of major 1 replaces an earlier one. Only the first 4-byte table with at
    // least two DWORDs is kept.
    if (ph.Major != 1) continue;  // a later major revision: not understood
    if (ph.Id == kBasicTableId) basic = ph;
    if (ph.Id == kFourByteTableId && !fourByte && ph.Dwords >= 2) fourByte = ph;
  }
  if (!basic) Refuse("SFDP: no basic flash parameter table of major revision 1");
  if (basic->Dwords < kBfptMinDwords || basic->Dwords > kBfptMaxDwords) {
    Refuse("SFDP: the basic flash parameter table has " + std::to_string(basic->Dwords) +
           " DWORDs (" + std::to_string(kBfptMinDwords) + " to " + std::to_string(kBfptMaxDwords) +
           " expected)");
  }
  const TDwords bfpt = ReadTable(read, *basic, "basic flash parameter table", headerEnd);
  std::optional<TDwords> fourByteTable;
  if (fourByte) {
    // Only DWORDs 1 and 2 of the 4-byte table are used, so only those are read.
    fourByte->Dwords = 2;
    fourByteTable = ReadTable(read, *fourByte, "4-byte address instruction table", headerEnd);
  }

  TSpiGeometry g;
  g.Revision = RevisionText(header[5], header[4]);
  const uint32_t density = bfpt(2);
  // With bit 31 set the density is 2^N bits, N at most 32; otherwise it is the value plus one.
  // 0x07FFFFFF gives 2^27 bits, 16 MiB, while 0x80000021 is refused, as is anything under 8192
  // bits.
  const uint64_t bits =
      (density & 0x80000000u) != 0
          ? ((density & 0x7FFFFFFFu) > 32 ? 0 : uint64_t{1} << (density & 0x7FFFFFFFu))
          : uint64_t{density} + 1;
  if ((density & 0x80000000u) != 0 && (density & 0x7FFFFFFFu) > 32) {
    Refuse("SFDP: a density of 2^" + std::to_string(density & 0x7FFFFFFFu) +
           " bits (at most 2^32)");
  }
  if (bits < 8192) Refuse("SFDP: a density of " + std::to_string(bits) + " bits");
  g.Size = static_cast<uint32_t>(std::min<uint64_t>(bits / 8, 0xFFFFFFFFu));
  // The order matters: erase types are checked against Size, and addressing sets 4-byte opcodes on
  // the erase types already read.
  ReadEraseTypes(bfpt, g);
  ReadProgramParameters(bfpt, g);
  ChooseAddressing(bfpt, fourByteTable, g);
  return g;
}

// ---- Parallel NOR ----

std::optional<TNorGeometry::TSector> TNorGeometry::SectorAt(uint32_t address) const {
  // Regions are walked in stored order and summed in 64 bits. With 8 x 8 KiB then 31 x 64 KiB,
  // address 0x12000 lies past 0x10000, so it falls in the second region's first sector: start
  // 0x10000, index 8. An address past the end gives nullopt.
  uint64_t start = 0;
  uint32_t index = 0;
  for (const TNorRegion& r : Regions) {
    const uint64_t end = start + uint64_t{r.Sectors} * r.SectorBytes;
    if (address < end) {
      const auto k = static_cast<uint32_t>((address - start) / r.SectorBytes);
      return TSector{static_cast<uint32_t>(start + uint64_t{k} * r.SectorBytes), r.SectorBytes,
                     index + k};
    }
    start = end;
    index += r.Sectors;
  }
  return std::nullopt;
}

std::optional<TNorGeometry::TSector> TNorGeometry::SectorByIndex(uint32_t index) const {
  uint64_t start = 0;
  uint32_t first = 0;
  for (const TNorRegion& r : Regions) {
    // The reverse lookup: index 9 in the same layout starts at 0x10000 + 64 KiB = 0x20000.
    if (index < first + r.Sectors) {
      return TSector{static_cast<uint32_t>(start + uint64_t{index - first} * r.SectorBytes),
                     r.SectorBytes, index};
    }
    start += uint64_t{r.Sectors} * r.SectorBytes;
    first += r.Sectors;
  }
  return std::nullopt;
}

uint32_t TNorGeometry::SectorCount() const {
  uint32_t n = 0;
  for (const TNorRegion& r : Regions) n += r.Sectors;
  return n;
}

std::string TNorGeometry::Description() const {
  static constexpr const char* kInterfaces[] = {"x8", "x16", "x8/x16", "x32", "x16/x32"};
  std::string regions;
  for (const TNorRegion& r : Regions) {
    regions += (regions.empty() ? "" : " + ") + std::to_string(r.Sectors) + " x " +
               SizeText(r.SectorBytes);
  }
  const std::string boot = BootFlag == 2 ? "bottom boot, " : BootFlag == 3 ? "top boot, " : "";
  return SizeText(Size) + ", " + (Interface < 5 ? kInterfaces[Interface] : "x?") + ", " + boot +
         regions + ", " +
         (WriteBufferBytes > 0 ? std::to_string(WriteBufferBytes) + "-byte write buffer"
                               : "no write buffer");
}

std::optional<TNorGeometry> ReadCfiGeometry(const TCfiReader& read) {
  // The fixed part up to the region count first; the regions once their number is known.
  std::vector<uint8_t> q;
  // This first read covers offsets 0x10 to 0x2C. `at` takes absolute CFI offsets, and `word` reads
  // two bytes little-endian.
  if (!read(kCfiBase, kCfiRegions - kCfiBase, q) || q.size() != kCfiRegions - kCfiBase) {
    return std::nullopt;
  }
  auto at = [&](uint32_t offset) { return q.at(offset - kCfiBase); };
  auto word = [&](uint32_t offset) {
    return static_cast<uint16_t>(at(offset) | at(offset + 1) << 8);
  };
  if (at(0x10) != 'Q' || at(0x11) != 'R' || at(0x12) != 'Y') return std::nullopt;

  TNorGeometry g;
  g.CommandSet = word(0x13);
  // The size exponent at 0x27 is accepted from 10 to 31, and the write buffer exponent at 0x2A up
  // to 12, with 0 meaning no buffer.
  if (at(0x27) < 10 || at(0x27) > 31)
    Refuse("CFI: a device size of 2^" + std::to_string(at(0x27)) + " bytes");
  g.Size = 1u << at(0x27);
  g.Interface = word(0x28);
  const uint16_t buffer = word(0x2A);
  if (buffer > 12) Refuse("CFI: a write buffer of 2^" + std::to_string(buffer) + " bytes");
  g.WriteBufferBytes = buffer == 0 ? 0 : 1u << buffer;
  const uint32_t regions = at(0x2C);
  if (regions == 0 || regions > kMaxRegions) {
    Refuse("CFI: " + std::to_string(regions) + " erase block regions (1 to " +
           std::to_string(kMaxRegions) + " expected)");
  }
  std::vector<uint8_t> regionBytes;
  const uint32_t regionLength = 4 * regions;
  if (!read(kCfiRegions, regionLength, regionBytes) || regionBytes.size() != regionLength) {
    Refuse("CFI: the erase block regions could not be read");
  }
  // The regions are appended to q so that `at` reaches them at their own offsets.
  q.insert(q.end(), regionBytes.begin(), regionBytes.end());
  uint64_t total = 0;
  for (uint32_t r = 0; r < regions; ++r) {
    const uint32_t base = 0x2D + 4 * r;
    const uint32_t units = word(base + 2);
    // JESD68: the block size in units of 256 bytes, 0 meaning 128 bytes.
    const TNorRegion region{word(base) + 1u, units == 0 ? 128u : units * 256u};
    total += uint64_t{region.Sectors} * region.SectorBytes;
    g.Regions.push_back(region);
  }
  if (total != g.Size) {
    Refuse("CFI: the erase block regions hold " + std::to_string(total) + " bytes, the device " +
           std::to_string(g.Size));
  }
  // Times: typical 2^N us (program) or ms (erase); maximum 2^M times the typical.
  auto time = [&](uint32_t typical, uint32_t max, double unit, double& typ, double& mx) {
    // A typical exponent of 0, one beyond 24 or a maximum exponent beyond 15 leaves both fields at
    // their defaults. Block erase with 10 at 0x21 and 4 at 0x25 gives 1.024 s typical and 16.384 s
    // maximum.
    if (at(typical) == 0 || at(typical) > 24 || at(max) > 15) return;
    typ = std::ldexp(unit, at(typical));
    mx = std::ldexp(typ, at(max));
  };
  time(0x1F, 0x23, 1e-6, g.WordProgramTypical, g.WordProgramMax);
  time(0x20, 0x24, 1e-6, g.BufferProgramTypical, g.BufferProgramMax);
  time(0x21, 0x25, 1e-3, g.SectorEraseTypical, g.SectorEraseMax);
  // A write buffer the part cannot use: a buffer program time of 0.
  if (g.IntelCommands() && at(0x20) == 0) g.WriteBufferBytes = 0;

  // Offset 0x15 holds the extended table's address. It is read here for command set 0002h, and by
  // ReadIntelExtendedTable when IntelCommands() holds.
  const uint16_t extended = word(0x15);
  if (g.CommandSet == 0x0002 && extended != 0) {
    // The AMD extended table: "PRI", versions, ..., the boot-sector flag at 0Fh, which
    // tables of version 1.0 do not have (their byte there means nothing).
    std::vector<uint8_t> pri;
    // The version is two ASCII digits at bytes 3 and 4: "10" is refused, "11" and later are
    // accepted.
    if (read(extended, 0x10, pri) && pri.size() == 0x10 && pri[0] == 'P' && pri[1] == 'R' &&
        pri[2] == 'I' && (pri[3] > '1' || (pri[3] == '1' && pri[4] >= '1'))) {
      g.BootFlag = pri[0x0F];
    }
  }
  if (g.IntelCommands()) ReadIntelExtendedTable(read, extended, g);
  // Top-boot parts of the AMD command set list their regions boot block first.
  if (g.CommandSet == 0x0002 && g.BootFlag == 3) std::reverse(g.Regions.begin(), g.Regions.end());
  // Regions are returned in address order, as SectorAt and SectorByIndex assume: a top-boot list
  // of 8 x 8 KiB, 31 x 64 KiB becomes 31 x 64 KiB, 8 x 8 KiB.
  return g;
}

std::string TNorGeometry::CommandSetText() const {
  // Four upper-case hex digits, so command set 2 reads "AMD/Fujitsu (0002h)".
  const std::string code = " (" + text::IntToHex(CommandSet, 4) + "h)";
  switch (CommandSet) {
    case 0x0001:
      return "Intel/Sharp extended" + code;
    case 0x0002:
      return "AMD/Fujitsu" + code;
    case 0x0003:
      return "Intel standard" + code;
    default:
      return "command set" + code;
  }
}
