// The SFDP and CFI parsers on the simulator's datasheet tables, and on those tables
// broken in the ways a wrongly wired or unusual part shows them.

#include "programmers/flash_geometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "flash_parts.h"
#include "programmers/flash_ids.h"

using ::testing::HasSubstr;

namespace {

TSfdpReader SfdpOf(const std::vector<uint8_t>& space) {
  return [space](uint32_t address, uint32_t count, std::vector<uint8_t>& out) {
    out.assign(count, 0xFF);  // an SFDP space reads FFh past its tables
    for (uint32_t i = 0; i < count; ++i) {
      if (address + i < space.size()) out[i] = space[address + i];
    }
    return true;
  };
}

TCfiReader CfiOf(const std::vector<uint8_t>& query) {
  return [query](uint32_t offset, uint32_t count, std::vector<uint8_t>& out) {
    out.assign(count, 0x00);
    for (uint32_t i = 0; i < count; ++i) {
      if (offset + i >= 0x10 && offset + i - 0x10 < query.size()) out[i] = query[offset + i - 0x10];
    }
    return true;
  };
}

void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace

TEST(Sfdp, TheW25Q256JVTableGivesItsGeometry) {
  const std::optional<TSpiGeometry> g = ReadSfdpGeometry(SfdpOf(SimSpiPart("W25Q256JV").Sfdp));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Size, 32u << 20);
  EXPECT_EQ(g->PageSize, 256u);
  EXPECT_EQ(g->Revision, "SFDP rev B");
  // Above 16 MiB through the 4-byte instructions; the 32 KiB erase has none.
  EXPECT_EQ(g->Addressing, TSpiAddressing::FourByteOpcodes);
  EXPECT_EQ(g->ReadOpcode, 0x13);
  EXPECT_EQ(g->ProgramOpcode, 0x12);
  ASSERT_EQ(g->Erases.size(), 3u);
  EXPECT_EQ(g->Erases[0].Size, 4096u);
  EXPECT_EQ(g->Erases[0].Opcode, 0x20);
  EXPECT_EQ(g->Erases[0].Opcode4, 0x21);
  EXPECT_EQ(g->Erases[1].Opcode4, 0x00);
  EXPECT_EQ(g->Erases[2].Opcode4, 0xDC);
  // DWORD 10: 4 KiB erase (3 + 1) x 16 ms, maximum 2 x (6 + 1) times that.
  EXPECT_DOUBLE_EQ(g->Erases[0].TypicalSeconds, 64e-3);
  EXPECT_DOUBLE_EQ(g->Erases[0].MaxSeconds, 64e-3 * 14);
  EXPECT_DOUBLE_EQ(g->Erases[2].TypicalSeconds, 160e-3);
  // DWORD 11: (10 + 1) x 64 us, maximum x 6.
  EXPECT_DOUBLE_EQ(g->PageProgramTypical, 704e-6);
  EXPECT_DOUBLE_EQ(g->PageProgramMax, 704e-6 * 6);
  EXPECT_FALSE(g->FlagStatusPolling);
  EXPECT_EQ(SpiPartName(0xEF, 0x40, 0x19) + ", " + g->Description(),
            "Winbond W25Q256JV, 32 MiB, SFDP rev B, 4 KiB/32 KiB/64 KiB erase");
}

TEST(Sfdp, AddressingFollowsTheTables) {
  std::vector<uint8_t> noFourByteTable = SimSpiPart("W25Q256JV").Sfdp;
  noFourByteTable[6] = 0;  // one parameter header: the 4-byte instruction table is gone
  std::optional<TSpiGeometry> g = ReadSfdpGeometry(SfdpOf(noFourByteTable));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Addressing, TSpiAddressing::EnterFourByteMode);  // DWORD 16: B7h
  EXPECT_FALSE(g->WriteEnableBeforeModeChange);
  EXPECT_EQ(g->ReadOpcode, 0x03);

  std::vector<uint8_t> small = SimSpiPart("W25Q256JV").Sfdp;
  SetLe32(small, 0x80 + 4, 0x07FFFFFF);  // 128 Mbit: 3-byte addresses
  g = ReadSfdpGeometry(SfdpOf(small));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Size, 16u << 20);
  EXPECT_EQ(g->Addressing, TSpiAddressing::ThreeBytes);
  EXPECT_EQ(g->AddressBytes(), 3);

  std::vector<uint8_t> noWay = noFourByteTable;
  noWay[0x80 + 63] = 0;  // DWORD 16 names no way into 4-byte mode
  EXPECT_THROW(ReadSfdpGeometry(SfdpOf(noWay)), EFlashDescriptionError);
}

TEST(Sfdp, UnusableTablesAreRefusedAndAMissingOneIsNoSfdp) {
  EXPECT_EQ(ReadSfdpGeometry(SfdpOf(std::vector<uint8_t>(64, 0xFF))), std::nullopt);
  std::vector<uint8_t> badSignature = SimSpiPart("W25Q256JV").Sfdp;
  badSignature[0] = 'X';
  EXPECT_EQ(ReadSfdpGeometry(SfdpOf(badSignature)), std::nullopt);

  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* message;
  } cases[] = {
      {"pointer past the SFDP space", [](auto& s) { s[12] = 0xFC, s[13] = 0xFF, s[14] = 0xFF; },
       "outside the SFDP space"},
      {"pointer into the headers", [](auto& s) { s[12] = 0x04; }, "outside the SFDP space"},
      {"length 0", [](auto& s) { s[11] = 0; }, "has 0 DWORDs"},
      {"length 255", [](auto& s) { s[11] = 255; }, "has 255 DWORDs"},
      {"no erase type", [](auto& s) { SetLe32(s, 0x80 + 28, 0), SetLe32(s, 0x80 + 32, 0); },
       "names no erase type"},
      {"density 0", [](auto& s) { SetLe32(s, 0x80 + 4, 0); }, "a density of 1 bits"},
      {"density 2^33", [](auto& s) { SetLe32(s, 0x80 + 4, 0x80000021); }, "2^33 bits"},
      {"first table not basic", [](auto& s) { s[8] = 0x84; }, "not the basic one"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> sfdp = SimSpiPart("W25Q256JV").Sfdp;
    c.spoil(sfdp);
    try {
      ReadSfdpGeometry(SfdpOf(sfdp));
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EFlashDescriptionError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
}

// Tables written byte by byte from the standards' layouts, independent of the simulator's
// parts, so that a layout mistake made in both the parser and the simulator shows here.
//
// JESD216 (rev 1.0, nine DWORDs) of a 64 Mbit part: the header, one parameter header, and
// the basic table with three erase types. Bits the layout leaves to the part are ones.
const std::vector<uint8_t> kJesd216Table = {
    0x53, 0x46, 0x44, 0x50,  // "SFDP"
    0x00, 0x01,              // minor 0, major 1
    0x00,                    // one parameter header
    0xFF,                    // access protocol
    // ID LSB 00h, minor 0, major 1, 9 DWORDs, table at 000010h, ID MSB FFh
    0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0xFF, 0xFD, 0x20, 0xF9,
    0xFF,                    // 1: 4 KiB erase supported (01b), its opcode 20h; 3-byte only
    0xFF, 0xFF, 0xFF, 0x03,  // 2: 03FFFFFFh + 1 bits
    0xFF, 0xFF, 0xFF, 0xFF,  // 3
    0xFF, 0xFF, 0xFF, 0xFF,  // 4
    0xFF, 0xFF, 0xFF, 0xFF,  // 5
    0xFF, 0xFF, 0xFF, 0xFF,  // 6
    0xFF, 0xFF, 0xFF, 0xFF,  // 7
    0x0C, 0x20, 0x0F, 0x52,  // 8: type 1 2^12 bytes 20h, type 2 2^15 bytes 52h
    0x10, 0xD8, 0x00, 0xFF,  // 9: type 3 2^16 bytes D8h, type 4 absent (size 0)
};

// A 64 MiB part that takes 4 address bytes only (DWORD 1 bits 18:17 = 10b), its density
// as a power of two, 512-byte pages; JESD216A (minor 5), 16 DWORDs.
std::vector<uint8_t> FourByteOnlyTable() {
  std::vector<uint8_t> s = {0x53, 0x46, 0x44, 0x50, 0x05, 0x01, 0x00, 0xFF,
                            0x00, 0x05, 0x01, 0x10, 0x10, 0x00, 0x00, 0xFF};
  s.resize(0x10 + 16 * 4, 0xFF);
  SetLe32(s, 0x10 + 0, 0xFFFDFFFF);   // 1: no 4 KiB erase (11b); bits 18:17 = 10b
  SetLe32(s, 0x10 + 4, 0x8000001D);   // 2: 2^29 bits
  SetLe32(s, 0x10 + 28, 0xFF00DC10);  // 8: type 1 2^16 bytes DCh; type 2 absent
  SetLe32(s, 0x10 + 32, 0xFF00FF00);  // 9: types 3 and 4 absent
  SetLe32(s, 0x10 + 40, 0xFFFFFF9F);  // 11: page size 2^9 (bits 7:4)
  return s;
}

TEST(Sfdp, TablesWrittenFromTheLayoutGiveTheirGeometry) {
  std::optional<TSpiGeometry> g = ReadSfdpGeometry(SfdpOf(kJesd216Table));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Size, 8u << 20);
  EXPECT_EQ(g->Revision, "SFDP (JESD216)");
  EXPECT_EQ(g->Addressing, TSpiAddressing::ThreeBytes);
  EXPECT_EQ(g->PageSize, 256u);  // nine DWORDs: no page size given
  ASSERT_EQ(g->Erases.size(), 3u);
  const std::pair<uint32_t, uint8_t> erases[] = {{4096, 0x20}, {32768, 0x52}, {65536, 0xD8}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(g->Erases[k].Size, erases[k].first) << k;
    EXPECT_EQ(g->Erases[k].Opcode, erases[k].second) << k;
  }

  g = ReadSfdpGeometry(SfdpOf(FourByteOnlyTable()));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Size, 64u << 20);
  EXPECT_EQ(g->Revision, "SFDP rev A");
  EXPECT_EQ(g->Addressing, TSpiAddressing::FourByteOnly);
  EXPECT_EQ(g->AddressBytes(), 4);
  EXPECT_EQ(g->PageSize, 512u);
  ASSERT_EQ(g->Erases.size(), 1u);
  EXPECT_EQ(g->Erases[0].Size, 65536u);
  EXPECT_EQ(g->Erases[0].Opcode, 0xDC);

  // A 32 MiB part taking 3 or 4 address bytes (01b), with the 4-byte address instruction
  // table (ID FF84h, 2 DWORDs): DWORD 1 bit 0 13h read, bit 6 12h program, bits 9-12
  // erase types 1-4 with a 4-byte form; DWORD 2 their opcodes, type 1 in the low byte.
  std::vector<uint8_t> both = {0x53, 0x46, 0x44, 0x50, 0x06, 0x01, 0x01, 0xFF,
                               0x00, 0x06, 0x01, 0x10, 0x18, 0x00, 0x00, 0xFF,   // at 18h
                               0x84, 0x00, 0x01, 0x02, 0x60, 0x00, 0x00, 0xFF};  // at 60h
  both.resize(0x68, 0xFF);
  SetLe32(both, 0x18 + 0, 0xFFFB20FD);   // 1: 4 KiB erase 20h; bits 18:17 = 01b
  SetLe32(both, 0x18 + 4, 0x8000001C);   // 2: 2^28 bits
  SetLe32(both, 0x18 + 28, 0xFF00200C);  // 8: type 1 2^12 bytes 20h; type 2 absent
  SetLe32(both, 0x18 + 32, 0xD810FF00);  // 9: type 3 absent; type 4 2^16 bytes D8h
  SetLe32(both, 0x60 + 0, 0x00001041);   // 13h, 12h; erase type 4 only
  SetLe32(both, 0x60 + 4, 0xDC000000);   // type 4: DCh
  g = ReadSfdpGeometry(SfdpOf(both));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Size, 32u << 20);
  EXPECT_EQ(g->Revision, "SFDP rev B");
  EXPECT_EQ(g->Addressing, TSpiAddressing::FourByteOpcodes);
  EXPECT_EQ(g->ReadOpcode, 0x13);
  EXPECT_EQ(g->ProgramOpcode, 0x12);
  const std::vector<TSpiEraseType> usable = g->UsableErases();
  ASSERT_EQ(usable.size(), 1u);
  EXPECT_EQ(usable[0].Size, 65536u);
  EXPECT_EQ(usable[0].Opcode, 0xDC);
}

TEST(Cfi, UniformAndTopBootGeometries) {
  std::optional<TNorGeometry> g = ReadCfiGeometry(CfiOf(SimNorPart("S29GL128N").Cfi));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Size, 16u << 20);
  EXPECT_EQ(g->CommandSet, 0x0002);
  EXPECT_EQ(g->WriteBufferBytes, 32u);
  ASSERT_EQ(g->Regions.size(), 1u);
  EXPECT_EQ(g->Regions[0].Sectors, 128u);
  EXPECT_DOUBLE_EQ(g->BufferProgramTypical, 256e-6);
  EXPECT_DOUBLE_EQ(g->BufferProgramMax, 256e-6 * 32);
  EXPECT_DOUBLE_EQ(g->SectorEraseMax, 0.512 * 32);

  // The top-boot part lists its boot region first; in address order it comes last.
  g = ReadCfiGeometry(CfiOf(SimNorPart("S29GL064N-T").Cfi));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->BootFlag, 3);
  ASSERT_EQ(g->Regions.size(), 2u);
  EXPECT_EQ(g->Regions[0].Sectors, 127u);
  EXPECT_EQ(g->Regions[0].SectorBytes, 64u << 10);
  EXPECT_EQ(g->Regions[1].Sectors, 8u);
  EXPECT_EQ(g->Regions[1].SectorBytes, 8u << 10);
  EXPECT_EQ(g->Description(),
            "8 MiB, x8/x16, top boot, 127 x 64 KiB + 8 x 8 KiB, 32-byte write buffer");
  const auto last = g->SectorAt((8u << 20) - 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Start, (8u << 20) - 8192);
  EXPECT_EQ(last->Index, 134u);
  EXPECT_EQ(g->SectorByIndex(127)->Start, 127u << 16);
  EXPECT_EQ(g->SectorAt(8u << 20), std::nullopt);

  // A bottom-boot table (flag 02h) keeps its order.
  std::vector<uint8_t> bottom = SimNorPart("S29GL064N-T").Cfi;
  bottom[0x40 - 0x10 + 0x0F] = 0x02;
  g = ReadCfiGeometry(CfiOf(bottom));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Regions[0].SectorBytes, 8u << 10);
}

// The S29GL128N's query from offset 10h as the family's datasheet gives it, and the
// JESD68 layout: "QRY", command set, extended table address, voltages, the typical times
// (2^N us program, 2^N ms erase) and the maxima (2^N times those), size, interface,
// buffer, regions.
const std::vector<uint8_t> kS29GL128NQuery = {
    0x51, 0x52, 0x59,        // 10-12: "QRY"
    0x02, 0x00, 0x40, 0x00,  // 13-16: AMD/Fujitsu (0002h), extended table at 40h
    0x00, 0x00, 0x00, 0x00,  // 17-1A: no alternate command set
    0x27, 0x36, 0x00, 0x00,  // 1B-1E: voltages
    0x06, 0x08, 0x09, 0x00,  // 1F-22: word 64 us, buffer 256 us, sector 512 ms, no chip
    0x03, 0x05, 0x05, 0x00,  // 23-26: maxima x8, x32, x32
    0x18,                    // 27: 2^24 bytes
    0x02, 0x00,              // 28-29: x8/x16
    0x05, 0x00,              // 2A-2B: 32-byte write buffer
    0x01,                    // 2C: one region
    0x7F, 0x00, 0x00, 0x02,  // 2D-30: 007Fh + 1 blocks of 0200h x 256 bytes
};

TEST(Cfi, QueriesWrittenFromTheLayoutGiveTheirGeometry) {
  std::optional<TNorGeometry> g = ReadCfiGeometry(CfiOf(kS29GL128NQuery));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->CommandSet, 0x0002);
  EXPECT_EQ(g->Size, 16u << 20);
  EXPECT_EQ(g->Interface, 2);
  EXPECT_EQ(g->WriteBufferBytes, 32u);
  ASSERT_EQ(g->Regions.size(), 1u);
  EXPECT_EQ(g->Regions[0].Sectors, 128u);
  EXPECT_EQ(g->Regions[0].SectorBytes, 128u << 10);
  EXPECT_DOUBLE_EQ(g->BufferProgramTypical, 256e-6);
  EXPECT_DOUBLE_EQ(g->BufferProgramMax, 256e-6 * 32);
  EXPECT_DOUBLE_EQ(g->SectorEraseTypical, 0.512);
  EXPECT_DOUBLE_EQ(g->SectorEraseMax, 0.512 * 32);  // the datasheet's 16 s
  // The simulated S29GL128N answers the same query.
  const std::vector<uint8_t> sim = SimNorPart("S29GL128N").Cfi;
  ASSERT_GE(sim.size(), kS29GL128NQuery.size());
  EXPECT_TRUE(std::equal(kS29GL128NQuery.begin(), kS29GL128NQuery.end(), sim.begin()));

  // A bottom-boot part (the AMD extended table's "PRI", its byte 0Fh = 02h) with five
  // regions in address order, the first of 8 KiB blocks; the last ends at 40h.
  std::vector<uint8_t> five = kS29GL128NQuery;
  five[0x27 - 0x10] = 20;  // 1 MiB
  five[0x2C - 0x10] = 5;
  five.resize(0x2D - 0x10);
  const uint8_t regions[] = {0x07, 0x00, 0x20, 0x00,   // 8 x 8 KiB
                             0x00, 0x00, 0x00, 0x01,   // 1 x 64 KiB
                             0x01, 0x00, 0x00, 0x01,   // 2 x 64 KiB
                             0x03, 0x00, 0x00, 0x01,   // 4 x 64 KiB
                             0x07, 0x00, 0x00, 0x01};  // 8 x 64 KiB
  five.insert(five.end(), std::begin(regions), std::end(regions));
  five[0x15 - 0x10] = 0x50;  // the extended table after them
  five.resize(0x50 - 0x10, 0x00);
  const uint8_t pri[] = {'P', 'R', 'I', '1', '3', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
  five.insert(five.end(), std::begin(pri), std::end(pri));
  g = ReadCfiGeometry(CfiOf(five));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->BootFlag, 2);
  ASSERT_EQ(g->Regions.size(), 5u);
  EXPECT_EQ(g->Regions[0].SectorBytes, 8u << 10);
  EXPECT_EQ(g->Regions[4].Sectors, 8u);
  EXPECT_EQ(g->SectorCount(), 23u);
  EXPECT_EQ(g->SectorAt((1u << 20) - 1)->Index, 22u);
  EXPECT_EQ(g->SectorAt(0x2000)->Start, 0x2000u);
  // An extended table of version 1.0 has no boot-sector flag: a 03h there turns nothing.
  five[0x50 - 0x10 + 4] = '0';
  five[0x50 - 0x10 + 0x0F] = 0x03;
  g = ReadCfiGeometry(CfiOf(five));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->BootFlag, 0);
  EXPECT_EQ(g->Regions[0].SectorBytes, 8u << 10);

  // A block size of 0 stands for 128 bytes.
  std::vector<uint8_t> tiny = kS29GL128NQuery;
  tiny[0x27 - 0x10] = 17;  // 128 KiB: 1024 blocks of 128 bytes
  tiny[0x2D - 0x10] = 0xFF, tiny[0x2E - 0x10] = 0x03;
  tiny[0x2F - 0x10] = 0x00, tiny[0x30 - 0x10] = 0x00;
  g = ReadCfiGeometry(CfiOf(tiny));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Regions[0].Sectors, 1024u);
  EXPECT_EQ(g->Regions[0].SectorBytes, 128u);
}

TEST(Cfi, UnusableQueriesAreRefused) {
  EXPECT_EQ(ReadCfiGeometry(CfiOf(std::vector<uint8_t>(0x40, 0xFF))), std::nullopt);
  const struct {
    const char* what;
    size_t offset;
    uint8_t value;
    const char* message;
  } cases[] = {
      {"zero regions", 0x2C, 0, "0 erase block regions"},
      {"255 regions", 0x2C, 255, "255 erase block regions"},
      {"write buffer 2^31", 0x2A, 31, "a write buffer of 2^31"},
      {"size 2^40", 0x27, 40, "a device size of 2^40"},
      {"regions not the size", 0x2D, 0x10, "the erase block regions hold"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> query = SimNorPart("S29GL064N-T").Cfi;
    query[c.offset - 0x10] = c.value;
    try {
      ReadCfiGeometry(CfiOf(query));
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EFlashDescriptionError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
}

TEST(FlashIds, NamesOfWellKnownAndUnknownParts) {
  EXPECT_EQ(SpiPartName(0xC2, 0x20, 0x19), "Macronix MX25L25645G");
  EXPECT_EQ(SpiPartName(0xEF, 0x40, 0x21), "Winbond part 4021h");
  EXPECT_EQ(SpiPartName(0xA5, 0x01, 0x02), "manufacturer A5h, part 0102h");
  EXPECT_EQ(NorPartName(0x007E1001), "Cypress/Spansion S29GL064N (top boot)");
  EXPECT_EQ(NorPartName(0x00123456), "NOR flash 0x00123456");
}
