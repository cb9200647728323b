#include "flash_parts.h"

#include <cmath>
#include <iterator>

#include "platform/flash_catalogue.h"
#include "platform/pinloom_error.h"

namespace {

// Winbond W25Q256JV (256 Mbit, 32 MiB) SFDP space in the JEDEC JESD216B layout (DWORDs
// little-endian) with the part's size and erase types; its revision, times and 4-byte
// address instruction table are not checked against the datasheet (Linux's driver
// reads the real part's basic table as JESD216A and finds no 4-byte instruction table;
// the SFDP tests cover a table without it, which reaches above 16 MiB through B7h).
const std::vector<uint8_t> kW25Q256JVSfdp = [] {
  std::vector<uint8_t> s(0xD8, 0xFF);
  const uint8_t header[] = {
      0x53, 0x46, 0x44, 0x50,  // "SFDP"
      0x06, 0x01,              // SFDP revision 1.6 (JESD216B)
      0x01,                    // two parameter headers
      0xFF,                    // access protocol: legacy
      // Basic flash parameter table: ID FF00h, rev 1.6, 16 DWORDs at 000080h.
      0x00, 0x06, 0x01, 0x10, 0x80, 0x00, 0x00, 0xFF,
      // 4-byte address instruction table: ID FF84h, rev 1.0, 2 DWORDs at 0000D0h.
      0x84, 0x00, 0x01, 0x02, 0xD0, 0x00, 0x00, 0xFF};
  std::copy(std::begin(header), std::end(header), s.begin());
  const uint8_t bfpt[] = {
      0xE5, 0x20, 0xFB, 0xFF,  // 1: 4 KiB erase (20h), 3- or 4-byte addressing, fast reads
      0xFF, 0xFF, 0xFF, 0x0F,  // 2: density 2^28 bits (0FFFFFFFh + 1)
      0x44, 0xEB, 0x08, 0x6B,  // 3: 1-4-4 (EBh) and 1-1-4 (6Bh) fast reads
      0x08, 0x3B, 0x42, 0xBB,  // 4: 1-1-2 (3Bh) and 1-2-2 (BBh) fast reads
      0xFE, 0xFF, 0xFF, 0xFF,  // 5: no 2-2-2 or 4-4-4
      0xFF, 0xFF, 0x00, 0x00,  // 6
      0xFF, 0xFF, 0x40, 0xEB,  // 7
      0x0C, 0x20, 0x0F, 0x52,  // 8: erase types 1 (2^12, 20h) and 2 (2^15, 52h)
      0x10, 0xD8, 0x00, 0x00,  // 9: erase type 3 (2^16, D8h); no type 4
      0x36, 0x02, 0xA6, 0x00,  // 10: typical 64 ms / 128 ms / 160 ms, maximum x14
      0x82, 0xEA, 0x14, 0xC9,  // 11: 256-byte pages, page program 704 us (max x6)
      0xE9, 0x63, 0x76, 0x33,  // 12: suspend and resume
      0x7A, 0x75, 0x7A, 0x75,  // 13: suspend and resume instructions
      0xF7, 0xA2, 0xD5, 0x5C,  // 14: busy polled by WIP of 05h; deep power-down
      0x19, 0xF7, 0x4D, 0xFF,  // 15: quad enable, 0-4-4 mode
      0xE9, 0x70, 0xF9, 0xA5,  // 16: B7h enters 4-byte mode, E9h leaves; 4-byte instructions
  };
  std::copy(std::begin(bfpt), std::end(bfpt), s.begin() + 0x80);
  const uint8_t fourByte[] = {
      0xFF, 0x0A, 0x00, 0x00,  // 1: 13h, 0Ch, ... 12h, 34h; erase types 1 and 3 (not 2)
      0x21, 0xFF, 0xDC, 0xFF,  // 2: their opcodes 21h, DCh
  };
  std::copy(std::begin(fourByte), std::end(fourByte), s.begin() + 0xD0);
  return s;
}();

// The CFI query of the S29GL-N family from offset 10h: "QRY", command set 0002h, the
// extended table at 40h, voltages, then typical program 2^6 us, buffer 2^8 us, sector
// erase 2^9 ms with maxima x8, x32, x32.
constexpr uint8_t kS29GLQuery[] = {
    0x51, 0x52, 0x59, 0x02, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00,        // 10-1A
    0x27, 0x36, 0x00, 0x00, 0x06, 0x08, 0x09, 0x00, 0x03, 0x05, 0x05, 0x00,  // 1B-26
};

// Geometry (27h-2Ch, then the regions) and the AMD extended table at 40h ("PRI" 1.3;
// its 0Fh is the boot-sector flag).
std::vector<uint8_t> S29GLCfi(uint8_t sizeLog2, const std::vector<TSimNorRegion>& cfiRegions,
                              uint8_t bootFlag) {
  std::vector<uint8_t> q(std::begin(kS29GLQuery), std::end(kS29GLQuery));
  const uint8_t geometry[] = {
      sizeLog2, 0x02, 0x00,
      0x05,     0x00, static_cast<uint8_t>(cfiRegions.size())};  // x8/x16, 32-byte buffer
  q.insert(q.end(), std::begin(geometry), std::end(geometry));
  for (const TSimNorRegion& r : cfiRegions) {
    const uint32_t blocks = r.Sectors - 1, units = r.SectorBytes / 256;
    q.insert(q.end(), {static_cast<uint8_t>(blocks), static_cast<uint8_t>(blocks >> 8),
                       static_cast<uint8_t>(units), static_cast<uint8_t>(units >> 8)});
  }
  q.resize(0x40 - 0x10, 0x00);
  const uint8_t pri[] = {'P',  'R',  'I',  '1',  '3',  0x00, 0x02, 0x04,
                         0x01, 0x04, 0x00, 0x00, 0x01, 0xB5, 0xC5, bootFlag};
  q.insert(q.end(), std::begin(pri), std::end(pri));
  return q;
}

}  // namespace

TSimSpiPart SimSpiPart(const std::string& name) {
  if (const TSpiFlashPart* p = FindFlashPart(kSpiFlashParts, name)) {
    TSimSpiPart part;
    part.Name = p->Name;
    part.Size = p->Size;
    std::copy(std::begin(p->Jedec), std::end(p->Jedec), part.Jedec.begin());
    part.Erases = {{0x20, 0, 4096, TSpiFlashTimes::SubsectorEraseTypical},
                   {0xD8, 0, p->SectorSize, TSpiFlashTimes::SectorEraseTypical}};
    part.PageProgram = TSpiFlashTimes::PageProgramTypical;
    part.ChipErase = p->BulkEraseTypical;
    return part;
  }
  if (name == "W25Q256JV") {
    TSimSpiPart part;
    part.Name = name;
    part.Size = 32u << 20;
    part.Jedec = {0xEF, 0x40, 0x19};
    part.AnswersRdid9E = false;
    part.Sfdp = kW25Q256JVSfdp;
    // The datasheet's typical times: 45 ms, 120 ms, 150 ms, page 0.4 ms, chip 80 s.
    part.Erases = {{0x20, 0x21, 4u << 10, 45e-3},
                   {0x52, 0, 32u << 10, 120e-3},
                   {0xD8, 0xDC, 64u << 10, 150e-3}};
    part.PageProgram = 0.4e-3;
    part.ChipErase = 80;
    part.FourByte = true;
    return part;
  }
  throw EPinloomError("unknown SPI flash type '" + name +
                      "' (M25PX16, M25PX32, M25PX64 or W25Q256JV)");
}

TSimNorPart SimNorPart(const std::string& name) {
  if (const TNorFlashPart* p = FindFlashPart(kNorFlashParts, name)) {
    TSimNorPart part;
    part.Name = p->Name;
    part.Size = p->Size;
    part.DeviceId = {0x227E, p->DeviceId2, 0x2201};
    part.Regions = {{p->Sectors(), TNorFlashPart::kNorSectorSize}};
    part.Cfi = S29GLCfi(static_cast<uint8_t>(p->CfiSizeLog2), part.Regions, 0x00);
    return part;
  }
  if (name == "S29GL064N-T") {
    // S29GL064N model 04, top boot: 127 sectors of 64 KiB, then eight of 8 KiB. Like the
    // family's other top-boot parts, its CFI lists the boot region first (flag 03h).
    TSimNorPart part;
    part.Name = name;
    part.Size = 8u << 20;
    part.DeviceId = {0x227E, 0x2210, 0x2201};
    part.Regions = {{127, 64u << 10}, {8, 8u << 10}};
    part.Cfi = S29GLCfi(0x17, {{8, 8u << 10}, {127, 64u << 10}}, 0x03);
    return part;
  }
  throw EPinloomError("unknown NOR flash type '" + name +
                      "' (S29GL128N, S29GL256N, S29GL512N, S29GL064N-T, 28F640P30B or 28F320C3T)");
}

namespace {

// Query bytes from 10h of the Intel parts: "QRY", the primary command set and its table's
// address, no alternate set, the supply voltages, the timeouts (typical word program 2^N
// us, buffer 2^N us, block erase 2^N ms, no chip erase; maxima as 2^N times those),
// device size 2^N bytes, x16 interface, write buffer 2^N bytes, the region count and the
// regions (blocks - 1, block size / 256), each 16-bit value low byte first.
std::vector<uint8_t> IntelCfi(const std::vector<uint8_t>& head,
                              const std::vector<TSimNorRegion>& regions, uint32_t priAt,
                              const std::vector<uint8_t>& pri) {
  std::vector<uint8_t> q = head;
  q.push_back(static_cast<uint8_t>(regions.size()));
  for (const TSimNorRegion& r : regions) {
    const uint32_t blocks = r.Sectors - 1, units = r.SectorBytes / 256;
    q.insert(q.end(), {static_cast<uint8_t>(blocks), static_cast<uint8_t>(blocks >> 8),
                       static_cast<uint8_t>(units), static_cast<uint8_t>(units >> 8)});
  }
  q.resize(priAt - 0x10, 0x00);
  q.insert(q.end(), pri.begin(), pri.end());
  return q;
}

// The typical times and the buffer the query bytes give.
void IntelTimes(TSimIntelNorPart& part) {
  auto at = [&part](uint32_t offset) { return part.Cfi[offset - 0x10]; };
  part.WordProgram = std::ldexp(1e-6, at(0x1F));
  part.BufferProgram = at(0x20) == 0 ? 0 : std::ldexp(1e-6, at(0x20));
  part.BlockErase = std::ldexp(1e-3, at(0x21));
  part.BufferWords = at(0x20) == 0 || at(0x2A) == 0 ? 0 : (1u << at(0x2A)) / 2;
}

}  // namespace

std::optional<TSimIntelNorPart> SimIntelNorPart(const std::string& name) {
  TSimIntelNorPart part;
  part.Name = name;
  part.Manufacturer = 0x0089;
  part.LockedAtPowerUp = true;
  if (name == "28F640P30B") {
    // Micron (Intel) Axcell P30, 64 Mbit, bottom parameter blocks: four of 32 KiB, then
    // 63 main blocks of 128 KiB; every block locked at power-up; a 64-byte write buffer.
    part.Size = 8u << 20;
    part.Device = 0x881A;
    part.Regions = {{4, 32u << 10}, {63, 128u << 10}};
    const std::vector<uint8_t> head = {
        'Q',  'R',  'Y',   // 10-12
        0x01, 0x00,        // 13-14 primary command set 0001h (Intel/Sharp extended)
        0x0A, 0x01,        // 15-16 its table at 010Ah
        0x00, 0x00,        // 17-18 no alternate command set
        0x00, 0x00,        // 19-1A
        0x17, 0x20,        // 1B-1C VCC 1.7-2.0 V
        0x85, 0x95,        // 1D-1E VPP 8.5-9.5 V
        0x08, 0x09, 0x0A,  // 1F-21 word program 256 us, buffer 512 us, block erase 1 s
        0x00,              // 22 no chip erase
        0x01, 0x01, 0x02,  // 23-25 maxima x2, x2, x4
        0x00,              // 26
        0x17,              // 27 8 MiB
        0x01, 0x00,        // 28-29 x16
        0x06, 0x00,        // 2A-2B 64-byte write buffer
    };
    // The extended table ("PRI" 1.4): optional features 000003E6h (erase and program
    // suspend, instant individual block locking, protection registers, page and
    // synchronous reads, simultaneous operations), program after erase suspend, block
    // status mask 0003h (locked, locked down), VCC 1.8 V and VPP 9.0 V optimum. The
    // partition and region tables that follow are not modelled.
    part.Cfi =
        IntelCfi(head, part.Regions, 0x10A,
                 {'P', 'R', 'I', '1', '4', 0xE6, 0x03, 0x00, 0x00, 0x01, 0x03, 0x00, 0x18, 0x90});
  } else if (name == "28F320C3T") {
    // Intel Advanced+ Boot Block C3, 32 Mbit, top parameter blocks: 63 main blocks of
    // 64 KiB, then eight of 8 KiB; every block locked at power-up; no write buffer.
    part.Size = 4u << 20;
    part.Device = 0x88C4;
    part.Regions = {{63, 64u << 10}, {8, 8u << 10}};
    const std::vector<uint8_t> head = {
        'Q',  'R',  'Y',   // 10-12
        0x03, 0x00,        // 13-14 primary command set 0003h (Intel standard)
        0x35, 0x00,        // 15-16 its table at 0035h
        0x00, 0x00,        // 17-18 no alternate command set
        0x00, 0x00,        // 19-1A
        0x27, 0x36,        // 1B-1C VCC 2.7-3.6 V
        0xB4, 0xC6,        // 1D-1E VPP 11.4-12.6 V
        0x05, 0x00, 0x0A,  // 1F-21 word program 32 us, no buffer, block erase 1 s
        0x00,              // 22 no chip erase
        0x04, 0x00, 0x03,  // 23-25 maxima x16, -, x8
        0x00,              // 26
        0x16,              // 27 4 MiB
        0x01, 0x00,        // 28-29 x16
        0x00, 0x00,        // 2A-2B no write buffer
    };
    // The extended table ("PRI" 1.0): optional features 00000066h (erase and program
    // suspend, instant individual block locking, protection registers), program after
    // erase suspend, block status mask 0003h, VCC 3.3 V and VPP 12.0 V optimum.
    part.Cfi =
        IntelCfi(head, part.Regions, 0x35,
                 {'P', 'R', 'I', '1', '0', 0x66, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x33, 0xC0});
  } else {
    return std::nullopt;
  }
  IntelTimes(part);
  return part;
}
