// "Identify by SFDP" on the second demo board's W25Q256JV (32 MiB, three erase sizes,
// 4-byte addressing), on parts whose tables make it choose otherwise, and on the first
// demo board's M25PX16, which has no SFDP and is taken from the type table by its ID.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flash_parts.h"
#include "platform/text_utils.h"
#include "programmers/sfdp_fixture.h"
#include "programmers/spi_flasher_fixture.h"
#include "programmers/spi_programmer.h"
#include "support/session_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class SfdpFlashTest : public TSfdpFixtureOn<BoardSessionFixture> {};

TEST_F(SfdpFlashTest, AHexFileWithTwoRegionsAbove16MiBLandsThereAndNothingElseChanges) {
  // The first region's middle is blank: its pages are skipped, its erase units not.
  std::vector<uint8_t> a = RandomBytes(70000, 1);
  std::fill(a.begin() + 1000, a.begin() + 68000, uint8_t{0xFF});
  const std::vector<uint8_t> b = RandomBytes(5000, 2);
  Write("a.bin", a);
  Write("b.bin", b);
  Run("objcopy -I binary -O elf64-x86-64 --change-addresses 0x1010000 a.bin a.o && "
      "objcopy --add-section .b=b.bin --set-section-flags .b=alloc,load,contents "
      "--change-section-address .b=0x1FFD800 a.o two.o && objcopy -O ihex two.o fw.hex");
  // The same with the system's clocking and with fast SPI clocking (two scans per bit).
  for (const TSpiScanMode mode : {TSpiScanMode::Batched, TSpiScanMode::TwoScansPerBit}) {
    SCOPED_TRACE(mode == TSpiScanMode::Batched ? "batched" : "two scans per bit");
    std::fill(Memory().begin(), Memory().end(), kUntouched);
    MarkLog();
    TSpiSettings settings = Settings((dir / "fw.hex").string());
    settings.Verify = false;  // the verify of a sparse image has its own test
    settings.ScanMode = mode;
    const TSpiResult result = Program(settings);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.Part, "Winbond W25Q256JV");
    // One 64 KiB erase and two 4 KiB erases for the first region, two for the second.
    ExpectFlash({{0x1010000, a}, {0x1FFD800, b}},
                {{0x1010000, 0x10000}, {0x1020000, 0x2000}, {0x1FFD000, 0x2000}});
    const std::vector<std::string> log = LogMessages();
    EXPECT_THAT(log, Contains("Flash: Winbond W25Q256JV, 32 MiB, SFDP rev B, "
                              "4 KiB/32 KiB/64 KiB erase"));
    EXPECT_THAT(log, Contains("Image: fw.hex: 2 regions, 75000 bytes, 0x01010000-0x01FFEB87"));
    EXPECT_THAT(log, Contains("Erase Sector: 0x01010000 (64 KiB)"));
    EXPECT_THAT(log, Contains("Erase Sector: 0x01FFE000 (4 KiB)"));
    EXPECT_EQ(result.SectorsErased, 5);
    EXPECT_FALSE(board->SpiFlash()->FourByteMode());
  }
}

TEST_F(SfdpFlashTest, WithoutTheFourByteTableTheFlashIsSwitchedIntoFourByteModeAndBack) {
  TSimSpiPart part = SimSpiPart("W25Q256JV");
  part.Sfdp[6] = 0;  // only the basic table: B7h / E9h, as its DWORD 16 says
  UsePart(part);
  const std::vector<uint8_t> image = RandomBytes(600, 3);
  TSpiSettings settings = Settings(Write("fw.bin", image));
  settings.Offset = 0x1800000;
  const TSpiResult result = Program(settings);
  EXPECT_TRUE(result.Ok);
  ExpectFlash({{0x1800000, image}}, {{0x1800000, 0x1000}});
  EXPECT_FALSE(board->SpiFlash()->FourByteMode());
}

// A sparse image verifies only its own bytes: the erased gap between its records does
// not count, a byte of a record that differs does.
TEST_F(SfdpFlashTest, VerifyComparesOnlyTheImagesBytes) {
  const std::vector<uint8_t> a = RandomBytes(300, 6), b = RandomBytes(200, 7);
  Write("a.bin", a);
  Write("b.bin", b);
  Run("objcopy -I binary -O elf64-x86-64 --change-addresses 0x1000010 a.bin a.o && "
      "objcopy --add-section .b=b.bin --set-section-flags .b=alloc,load,contents "
      "--change-section-address .b=0x1000800 a.o two.o && objcopy -O srec two.o fw.srec");
  TSpiSettings settings = Settings((dir / "fw.srec").string());
  TSpiResult result = Program(settings);
  ASSERT_TRUE(result.Ok);
  ASSERT_TRUE(result.Verify);
  EXPECT_EQ(result.Verify->Differences, 0u);
  ExpectFlash({{0x1000010, a}, {0x1000800, b}}, {{0x1000000, 0x1000}});

  Memory()[0x1000810] ^= 0x01;  // in the second record
  Memory()[0x1000500] = 0x00;   // in the gap
  result = Programmer().Verify(settings);
  EXPECT_FALSE(result.Ok);
  ASSERT_TRUE(result.Verify);
  EXPECT_EQ(result.Verify->Differences, 1u);
  EXPECT_EQ(result.Verify->FirstDifference, 0x1000810u);
}

// Without a length a read goes to the end of the part identification found (the type
// list's size means nothing then).
TEST_F(SfdpFlashTest, AReadWithoutALengthEndsWithThePart) {
  const uint32_t size = 32u << 20;
  const std::vector<uint8_t> tail = RandomBytes(300, 8);
  std::copy(tail.begin(), tail.end(), Memory().end() - 300);
  TSpiProgrammer programmer = Programmer();
  TSpiResult result = programmer.Read(Settings(""), size - 300, std::nullopt);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.Data, tail);
  EXPECT_FALSE(programmer.Read(Settings(""), size, std::nullopt).Ok);
}

TEST_F(SfdpFlashTest, UnknownPartsAndUnusableTablesAreRefusedBeforeAnythingIsErased) {
  TSimSpiPart unknown = SimSpiPart("W25Q256JV");
  unknown.Sfdp.clear();
  unknown.Jedec = {0xEF, 0x40, 0x21};
  TSimSpiPart noErase = SimSpiPart("W25Q256JV");
  std::fill_n(noErase.Sfdp.begin() + 0x80 + 28, 8, uint8_t{0});
  const std::pair<TSimSpiPart, std::string> cases[] = {
      {unknown,
       "SPI flash: the flash EF 40 21 (Winbond part 4021h) answers no SFDP and is not in the type "
       "table; run stopped"},
      {noErase, "SPI flash: Winbond W25Q256JV: SFDP: the table names no erase type; run stopped"},
  };
  const std::string image = Write("fw.bin", RandomBytes(600, 4));
  for (const auto& [part, line] : cases) {
    UsePart(part);
    MarkLog();
    EXPECT_FALSE(Program(Settings(image)).Ok);
    EXPECT_THAT(LogMessages(), Contains(line));
    EXPECT_TRUE(
        std::all_of(Memory().begin(), Memory().end(), [](uint8_t v) { return v == kUntouched; }));
  }
}

using TableFlashTest = SpiSessionFixture;

// "Identify by SFDP" on the demo board's M25PX16: no SFDP, so the type table's entry by
// its JEDEC ID, and the same erases, pages and contents as choosing the type.
TEST_F(TableFlashTest, ThePartWithoutSfdpProgramsAsItsTableEntry) {
  std::vector<uint8_t> image = RandomBytes(66000, 5);
  std::fill(image.begin() + 1000, image.begin() + 65000, uint8_t{0xFF});
  UseImage(image);
  Pages().SpiStart.Select(2);
  TSpiSettings table = session->SpiSettings();
  MarkLog();
  ASSERT_TRUE(TSpiProgrammer(session->PinSeam(), *session, *host).Program(table).Ok);
  const std::vector<uint8_t> byTable = Memory();
  const auto lines = [this] {
    std::vector<std::string> out;
    for (const std::string& l : LogMessages()) {
      if (l.rfind("Erase Sector", 0) == 0 || l.rfind("Page Program", 0) == 0) out.push_back(l);
    }
    return out;
  };
  const std::vector<std::string> tableLines = lines();

  std::fill(Memory().begin(), Memory().end(), kUntouched);
  TSpiSettings automatic = table;
  automatic.Identify = true;
  automatic.Flash = {};
  MarkLog();
  const TSpiResult result = TSpiProgrammer(session->PinSeam(), *session, *host).Program(automatic);
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(result.Part, "M25PX16");
  EXPECT_TRUE(Memory() == byTable);
  EXPECT_EQ(lines(), tableLines);
  EXPECT_THAT(LogMessages(),
              Contains("Flash: M25PX16, 2 MiB, no SFDP, from the type table, 64 KiB erase"));
}

}  // namespace
