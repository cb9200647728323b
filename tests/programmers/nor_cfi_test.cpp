// "Identify by CFI" on the second demo board's top-boot S29GL064N-T (127 sectors of
// 64 KiB, then eight of 8 KiB), and on the first board's S29GL128N through its table
// entry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "programmers/nor_fixture.h"
#include "programmers/nor_programmer.h"
#include "support/temp_dir.h"

namespace {

using ::testing::Contains;

// Each test starts on the second demo board with the three control lines named and every flash
// byte set to kUntouched, so that bytes an erase or program left alone can be told apart from
// erased 0xFF and from image data.
class CfiNorTest : public NorSessionFixture {
 protected:
  static constexpr uint8_t kUntouched = 0x5A;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ConnectTo(DemoDirectory() + "board2.ini"));
    Select(Pages().NorControl(3), "NWP");
    Select(Pages().NorControl(4), "NRST");
    Select(Pages().NorControl(5), "NBYTE");
    std::fill(Memory().begin(), Memory().end(), kUntouched);
  }
  std::vector<uint8_t>& Memory() { return board->NorFlash()->Memory(); }

  // The page's lines for a part not yet known: all 32 address lists.
  TNORFlashType Lines() {
    TNORFlashType flash;
    flash.WordMode = true;
    flash.AddressLines = 32;
    flash.DataWidth = 16;
    // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions returning
    // void; a failed lookup still hands back the descriptor and the test goes on to fail later.
    EXPECT_TRUE(Programmer().CollectIndexes(flash, Pages().NorPorts(), true));
    return flash;
  }
};

TEST_F(CfiNorTest, AnImageAcrossTheBootSectorBoundaryLandsAndOnlyItsSectorsAreErased) {
  // 0x7EF000 ... 0x7F27FF: the last 4 KiB of the last 64 KiB sector, the first boot
  // sector whole and half of the second.
  const std::vector<uint8_t> bytes = Image(0x3800);
  const std::string bin = TempFile("boot.bin", bytes);
  const std::string srec = bin + ".srec";
  // objcopy turns the raw binary into S-records placed at 0x7EF000, so the image carries its own
  // address and the job sets neither a start sector nor an offset.
  ASSERT_EQ(std::system(("objcopy -I binary -O srec --change-addresses 0x7EF000 '" + bin + "' '" +
                         srec + "'")
                            .c_str()),
            0);
  // TempFile registered only the .bin; the .srec is added here so TearDown removes it as well.
  files_.push_back(srec);
  TNORFlashType flash = Lines();
  flash.FileName = srec;
  MarkLog();
  TNorJob job;
  job.Identify = true;
  const TNorRunResult result = Programmer().Run(flash, {}, true, job);
  EXPECT_TRUE(result.Succeeded);
  ASSERT_TRUE(result.Verified);
  EXPECT_TRUE(*result.Verified);
  // With 64 KiB sectors ending at 0x7F0000, the image spans sector 126 (0x7E0000), boot sector 127
  // (0x7F0000) and boot sector 128 (0x7F2000), which ends at 0x7F4000.
  EXPECT_EQ(result.SectorsErased, 3);
  EXPECT_EQ(result.Part, "Cypress/Spansion S29GL064N (top boot)");

  std::vector<uint8_t> expected(Memory().size(), kUntouched);
  std::fill(expected.begin() + 0x7E0000, expected.begin() + 0x7F4000, 0xFF);  // sectors 126-128
  std::copy(bytes.begin(), bytes.end(), expected.begin() + 0x7EF000);
  const auto diff = std::mismatch(Memory().begin(), Memory().end(), expected.begin());
  EXPECT_EQ(diff.first, Memory().end())
      << "first difference at 0x" << std::hex << (diff.first - Memory().begin());
  const std::vector<std::string> log = LogMessages();
  EXPECT_THAT(log, Contains("Flash: Cypress/Spansion S29GL064N (top boot), 8 MiB, x8/x16, top "
                            "boot, 127 x 64 KiB + 8 x 8 KiB, 32-byte write buffer"));
  // Word addresses are the byte addresses halved: 0x7E0000, 0x7F0000 and 0x7F2000 give 0x3F0000,
  // 0x3F8000 and 0x3F9000.
  for (const char* line :
       {"Erase Sector [Word Addr]: 0x003F0000", "Erase Sector [Word Addr]: 0x003F8000",
        "Erase Sector [Word Addr]: 0x003F9000"}) {
    EXPECT_THAT(log, Contains(line));
  }
}

TEST_F(CfiNorTest, IdentifyReportsTheAutoselectIdWithTheQuery) {
  TNorJob job;
  job.Identify = true;
  const TNorIdResult id = Programmer().Identify(Lines(), {}, job);
  ASSERT_TRUE(id.Read);
  EXPECT_EQ(id.DeviceID, 0x007E1001u);  // 227Eh, 2210h, 2201h: the low bytes
  ASSERT_TRUE(id.Geometry);
  EXPECT_EQ(id.Geometry->DeviceId, id.DeviceID);
  EXPECT_EQ(id.Part, "Cypress/Spansion S29GL064N (top boot)");
  EXPECT_EQ(id.CfiRegions.size(), 2u);
}

// Without a length a read goes to the end of the part the query describes.
TEST_F(CfiNorTest, AReadWithoutALengthEndsWithThePart) {
  const std::vector<uint8_t> tail = Image(301);
  // The 301 bytes fill the array's last 301 bytes, so the read below starts exactly where they
  // begin.
  std::copy(tail.begin(), tail.end(), Memory().end() - 301);
  const std::string out = TempFile("read.bin", {});
  TNorJob job;
  job.Identify = true;
  TNorProgrammer programmer = Programmer();
  ASSERT_TRUE(programmer.Read(Lines(), {}, (8u << 20) - 301, std::nullopt, out, job));
  EXPECT_EQ(ReadBytes(out), tail);
  // A start at 8 MiB is one past the last byte and is refused; so is a length of 5 from 4 bytes
  // before the end, which would run one byte past it.
  EXPECT_FALSE(programmer.Read(Lines(), {}, 8u << 20, std::nullopt, out, job));
  EXPECT_FALSE(programmer.Read(Lines(), {}, (8u << 20) - 4, 5, out, job));
}

TEST_F(CfiNorTest, ARawImageFromABootSectorByIndex) {
  const std::vector<uint8_t> bytes = Image(300);
  TNORFlashType flash = Lines();
  flash.FileName = TempFile("raw.bin", bytes);
  TNorJob job;
  job.Identify = true;
  job.StartSector = 130;  // the fourth boot sector: 0x7F6000
  EXPECT_TRUE(Programmer().Run(flash, {}, true, job).Succeeded);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), Memory().begin() + 0x7F6000));
  // 0x7F5FFF is the last byte of the boot sector before and 0x7F8000 the first of the one after,
  // so neither neighbour was erased.
  EXPECT_EQ(Memory()[0x7F5FFF], kUntouched);
  EXPECT_EQ(Memory()[0x7F8000], kUntouched);
}

TEST_F(CfiNorTest, AnImageOutsideThePartIsRefusedBeforeAnythingIsErased) {
  TNORFlashType flash = Lines();
  flash.FileName = TempFile("big.bin", Image(300));
  TNorJob job;
  job.Identify = true;
  // From here only 100 bytes remain, fewer than the 300-byte image; the check comes before any
  // erase, so the whole array must still read kUntouched.
  job.Offset = (8u << 20) - 100;
  MarkLog();
  EXPECT_FALSE(Programmer().Run(flash, {}, true, job).Succeeded);
  EXPECT_THAT(
      LogMessages(),
      Contains("Image too large: 300 bytes, the flash holds 100 bytes from the start sector on"));
  EXPECT_TRUE(
      std::all_of(Memory().begin(), Memory().end(), [](uint8_t b) { return b == kUntouched; }));
}

using TableNorTest = NorSessionFixture;

// "Identify by CFI" on the demo board's S29GL128N: the same erases, pages and contents as
// the table entry.
TEST_F(TableNorTest, TheUniformPartProgramsAsItsTableEntry) {
  const std::vector<uint8_t> bytes = Image(3000, {5, 6});
  SetImage(bytes, 1);
  ASSERT_TRUE(PrepareNorFlash(true));
  std::vector<uint8_t>& memory = board->NorFlash()->Memory();
  std::fill(memory.begin(), memory.end(), 0x5A);
  MarkLog();
  ASSERT_TRUE(Programmer().Run(Pages().NORFlash, Pages().InitLines, session->Verify()).Succeeded);
  const std::vector<uint8_t> byTable = memory;
  // rfind at position 0 is a prefix test; only erase and page lines are kept, so other lines may
  // differ between the two runs while the order of erases and pages must match.
  auto steps = [this] {
    std::vector<std::string> out;
    for (const std::string& l : LogMessages()) {
      if (l.rfind("Erase Sector", 0) == 0 || l.rfind("Page Program", 0) == 0) out.push_back(l);
    }
    return out;
  };
  const std::vector<std::string> tableSteps = steps();

  // The second run starts from the same contents as the first, so any difference in memory comes
  // from the run alone.
  std::fill(memory.begin(), memory.end(), 0x5A);
  TNORFlashType flash = Pages().NORFlash;
  flash.Valid = false;
  flash.AddressLines = 32;
  ASSERT_TRUE(Programmer().CollectIndexes(flash, Pages().NorPorts(), true));
  flash.FileName = Pages().NORFlash.FileName;
  TNorJob job;
  job.Identify = true;
  // Start sector 1, the same index SetImage gave the table run.
  job.StartSector = 1;
  MarkLog();
  const TNorRunResult result = Programmer().Run(flash, {}, false, job);
  EXPECT_TRUE(result.Succeeded);
  EXPECT_TRUE(memory == byTable);
  EXPECT_EQ(steps(), tableSteps);
}

}  // namespace
