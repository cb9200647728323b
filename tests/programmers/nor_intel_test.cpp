// "Identify by CFI" on parts of the Intel command sets: the third demo board's 28F640P30B
// (0001h, bottom parameter blocks, 64-byte write buffer) and, on a copy of that board, a
// 28F320C3T (0003h, top parameter blocks, no write buffer). Both lock every block at
// power-up. What the flash holds afterwards is the proof.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "intel_nor_model.h"
#include "programmers/nor_fixture.h"
#include "programmers/nor_programmer.h"
#include "support/temp_dir.h"

namespace {

using ::testing::Contains;

constexpr uint8_t kUntouched = 0x5A;

class IntelNorTest : public NorSessionFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Load(DemoDirectory() + "board3.ini")); }
  void Load(const std::string& boardFile) {
    ASSERT_NO_FATAL_FAILURE(ConnectTo(boardFile));
    Select(Pages().NorControl(3), "NWP");
    Select(Pages().NorControl(4), "NRST");
    std::fill(Memory().begin(), Memory().end(), kUntouched);
  }
  std::vector<uint8_t>& Memory() { return board->NorFlash()->Memory(); }
  TIntelNorFlash& Chip() { return dynamic_cast<TIntelNorFlash&>(*board->NorFlash()); }

  // "Identify by CFI" with the page's lines, from a byte offset on.
  TNorRunResult Program(const std::string& file, std::optional<uint32_t> offset = {}) {
    TNORFlashType flash;
    flash.WordMode = true;
    flash.AddressLines = 32;
    flash.DataWidth = 16;
    TNorProgrammer programmer = Programmer();
    EXPECT_TRUE(programmer.CollectIndexes(flash, Pages().NorPorts(), true));
    flash.FileName = file;
    TNorJob job;
    job.Identify = true;
    job.Offset = offset;
    MarkLog();
    return programmer.Run(flash, {}, true, job);
  }

  // The flash untouched but for the blocks erased and the bytes written.
  void ExpectFlash(const std::vector<std::pair<uint32_t, uint32_t>>& erased,
                   const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& written) {
    std::vector<uint8_t> expected(Memory().size(), kUntouched);
    for (const auto& [from, to] : erased)
      std::fill(expected.begin() + from, expected.begin() + to, 0xFF);
    for (const auto& [at, bytes] : written)
      std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
    const auto diff = std::mismatch(Memory().begin(), Memory().end(), expected.begin());
    EXPECT_EQ(diff.first, Memory().end())
        << "first difference at 0x" << std::hex << (diff.first - Memory().begin());
  }
};

// An image across the boundary between the last 32 KiB parameter block and the first
// 128 KiB main block: both blocks unlocked, erased and programmed through the write
// buffer; the blocks it does not touch stay locked and as they were.
TEST_F(IntelNorTest, AnImageAcrossTheParameterBlocksLandsAndOnlyItsBlocksAreUnlocked) {
  const std::vector<uint8_t> bytes = Image(0x10000, {3, 700});
  const TNorRunResult result = Program(TempFile("p30.bin", bytes), 0x18000);
  EXPECT_TRUE(result.Succeeded);
  ASSERT_TRUE(result.Verified);
  EXPECT_TRUE(*result.Verified);
  EXPECT_EQ(result.SectorsErased, 2);
  EXPECT_EQ(result.PagesSkipped, 2);
  EXPECT_EQ(result.Part, "Intel 28F640P30B");
  ASSERT_TRUE(result.Geometry);
  EXPECT_EQ(result.Geometry->DeviceId, 0x0089881Au);
  EXPECT_TRUE(result.Geometry->BlockLocking);
  ExpectFlash({{0x18000, 0x40000}}, {{0x18000, bytes}});
  EXPECT_FALSE(Chip().Locked(0x18000));
  EXPECT_FALSE(Chip().Locked(0x20000));
  EXPECT_TRUE(Chip().Locked(0x10000));
  EXPECT_TRUE(Chip().Locked(0x40000));
  const std::vector<std::string> log = LogMessages();
  EXPECT_THAT(log, Contains("Flash: Intel 28F640P30B, 8 MiB, x16, bottom boot, 4 x 32 KiB + 63 x "
                            "128 KiB, 64-byte write buffer"));
  EXPECT_THAT(log, Contains("Command set: Intel/Sharp extended (0001h)"));
  EXPECT_THAT(log, Contains("Block Erase 0x0000C000 [Word-Address]  OK"));
}

// A sparse Intel HEX image: a parameter block and a main block far above it, nothing
// between them erased.
TEST_F(IntelNorTest, ASparseHexImageTouchesOnlyItsBlocks) {
  const std::vector<uint8_t> low = Image(600), high = Image(1000);
  const TTempDir dir;
  std::string hex;
  for (const auto& [at, bytes] : {std::pair{0x8000u, low}, std::pair{0x100010u, high}}) {
    const std::string bin = dir / "part.bin", part = dir / "part.hex";
    WriteBytes(bin, bytes);
    ASSERT_EQ(std::system(("objcopy -I binary -O ihex --change-addresses " + std::to_string(at) +
                           " '" + bin + "' '" + part + "'")
                              .c_str()),
              0);
    std::string text = TTempDir::Read(part);
    hex += text.substr(0, text.rfind(":00000001FF"));  // the end record once, at the end
  }
  const std::string file = dir.Write("sparse.hex", hex + ":00000001FF\n");
  const TNorRunResult result = Program(file);
  EXPECT_TRUE(result.Succeeded);
  EXPECT_EQ(result.SectorsErased, 2);
  ExpectFlash({{0x8000, 0x10000}, {0x100000, 0x120000}}, {{0x8000, low}, {0x100010, high}});
}

// A host whose clock has passed every limit at each look (held up by a loaded machine,
// a debugger, a suspended process): the status waits go by the flash's time, so the
// unlock, the erase and the buffered pages still complete.
TEST_F(IntelNorTest, AnImageLandsOnAHostHeldUpPastEveryLimit) {
  const std::vector<uint8_t> bytes = Image(0x1000);
  host->TickStep = 1'000'000;  // each look at the clock: 1000 s later
  const TNorRunResult result = Program(TempFile("held_up.bin", bytes), 0x20000);
  EXPECT_TRUE(result.Succeeded);
  ExpectFlash({{0x20000, 0x40000}}, {{0x20000, bytes}});
}

// A status error stops the job with a red line naming the address and the error; the
// flash is left as far as it got.
struct TFaultCase {
  const char* name;
  std::function<void(TSimBoard&, TIntelNorFlash&)> fault;
  uint32_t offset, bytes;
  std::string message;
  std::vector<std::pair<uint32_t, uint32_t>> erased;
  uint32_t programmed;  // image bytes in the flash
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class IntelNorFaultTest : public IntelNorTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(IntelNorFaultTest, StopsTheJobAndSaysWhereAndWhy) {
  const TFaultCase& c = GetParam();
  c.fault(*board, Chip());
  const std::vector<uint8_t> bytes = Image(c.bytes);
  const TNorRunResult result = Program(TempFile("fault.bin", bytes), c.offset);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_FALSE(result.Verified);
  EXPECT_TRUE(Logged(c.message, clRed)) << c.message;
  ExpectFlash(c.erased, {{c.offset, {bytes.begin(), bytes.begin() + c.programmed}}});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IntelNorFaultTest,
    ::testing::Values(
        // A block a boot loader locked down, WP# low and no RESET# reaching the flash.
        TFaultCase{"LockedDown",
                   [](TSimBoard& b, TIntelNorFlash& chip) {
                     chip.LockDown(0x20000);
                     b.StickNet("MCU.NWP", 0);
                     b.StickNet("MCU.NRST", 1);
                   },
                   0x20000,
                   0x1000,
                   "Block erase at word address 0x00010000: the block is locked (SR.1), status "
                   "0xA2",
                   {},
                   0},
        TFaultCase{"VppLow",
                   [](TSimBoard&, TIntelNorFlash& chip) { chip.SetVppLow(true); },
                   0x20000,
                   0x1000,
                   "Block erase at word address 0x00010000: VPP low (SR.3), status 0xA8",
                   {},
                   0},
        // The second block's first page fails: the first block holds its part.
        TFaultCase{"ProgramError",
                   [](TSimBoard&, TIntelNorFlash& chip) { chip.SetProgramFails(0x40000); },
                   0x3F000,
                   0x2000,
                   "Buffered program at word address 0x00020000: program error (SR.4), status "
                   "0x90",
                   {{0x20000, 0x60000}},
                   0x1000}),
    [](const ::testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.name); });

// The Intel standard command set without a write buffer, top parameter blocks: word by
// word across the boundary to the 8 KiB blocks.
class IntelStandardNorTest : public IntelNorTest {
 protected:
  void SetUp() override {
    const TTempDir dir;
    std::string text = TTempDir::Read(DemoDirectory() + "board3.ini");
    text = std::regex_replace(text, std::regex("BSDL=pl_"), "BSDL=" + DemoDirectory() + "pl_");
    text = std::regex_replace(text, std::regex("TYPE=28F640P30B"), "TYPE=28F320C3T");
    ASSERT_NO_FATAL_FAILURE(Load(dir.Write("c3.ini", text)));
  }
};

TEST_F(IntelStandardNorTest, ProgramsWordByWordAcrossTheTopBlocks) {
  const std::vector<uint8_t> bytes = Image(0x3000, {40});
  const TNorRunResult result = Program(TempFile("c3.bin", bytes), 0x3EF000);
  EXPECT_TRUE(result.Succeeded);
  ASSERT_TRUE(result.Verified);
  EXPECT_TRUE(*result.Verified);
  EXPECT_EQ(result.Part, "Intel 28F320C3T");
  EXPECT_EQ(result.SectorsErased, 2);
  ExpectFlash({{0x3E0000, 0x3F2000}}, {{0x3EF000, bytes}});
  EXPECT_THAT(LogMessages(),
              Contains("Flash: Intel 28F320C3T, 4 MiB, x16, top boot, 63 x 64 KiB + 8 x 8 KiB, no "
                       "write buffer"));
  EXPECT_THAT(LogMessages(), Contains("Command set: Intel standard (0003h)"));
}

}  // namespace
