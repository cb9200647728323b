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
