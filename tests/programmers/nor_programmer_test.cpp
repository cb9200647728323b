// The NOR programmer through the session's NOR page on the demo board: what the flash
// holds afterwards, in both bus modes, with the page's checks, cancel and the faults a
// run must stop at.

#include "programmers/nor_programmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "programmers/nor_fixture.h"

namespace {

constexpr size_t kSectorBytes = 128u << 10;

class NorProgrammerTest : public NorSessionFixture {};

TEST(NorImage, WordsAreLowByteFirstAndAMissingLastByteReadsFF) {
  EXPECT_EQ(TNorProgrammer::ImageWords({0x01, 0x02, 0x03}),
            (std::vector<uint16_t>{0x0201, 0xFF03}));
  EXPECT_TRUE(TNorProgrammer::ImageWords({}).empty());
}

TEST_F(NorProgrammerTest, ProgramsTheImageFromTheStartSectorSkippingBlankPagesAndVerifies) {
  // A sector's worth and a bit, two blank pages; sector 1 on.
  const std::vector<uint8_t> image = Image(kSectorBytes + 100, {3, 4097});
  SetImage(image, 1);
  session->SetVerify(true);
  board->NorFlash()->Memory()[0] = 0x00;  // sector 0 is not touched
  MarkLog();
  const TNorRunResult result = RunNorProgramming();

  EXPECT_TRUE(result.Succeeded);
  EXPECT_EQ(result.SectorsErased, 2);
  EXPECT_EQ(result.PagesSkipped, 2);
  EXPECT_EQ(result.PagesProgrammed, static_cast<int>((image.size() + 31) / 32) - 2);
  EXPECT_EQ(result.Verified, std::optional<bool>(true));
  EXPECT_EQ(Flash(kSectorBytes, image.size()), image);
  EXPECT_EQ(Flash(0, 2), (std::vector<uint8_t>{0x00, 0xFF}));
  EXPECT_EQ(Pages().NORFlash.StartAddress, 0x10000);
  const std::vector<std::string> log = LogMessages();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Page skipped"), 2);
  EXPECT_TRUE(Logged("Erase Sector [Word Addr]: 0x00010000", clGray));
  EXPECT_TRUE(Logged("Page Program [Word Addr]: 0x00010000 1/4100", clGray));
  EXPECT_TRUE(Logged("Verify OK", clGreen));
  EXPECT_TRUE(Logged("Programming done", clGray));
}

// The pages go out back to back with the waits sized from the flash's own time: a flash
// ten times slower or faster than typical loses no page and the image verifies.
class NorBusyScaleTest : public NorSessionFixture,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("pinloom_nor_scale_" + std::to_string(getpid()) + ".ini");
    WriteScaledDemoBoard(path, GetParam());
    ASSERT_NO_FATAL_FAILURE(ConnectTo(path));
    std::filesystem::remove(path);
    SelectControlLines();
  }
};

TEST_P(NorBusyScaleTest, NoPageIsLostAndTheImageVerifies) {
  const std::vector<uint8_t> image = Image(300 * 32, {7, 150});
  SetImage(image, 1);
  session->SetVerify(true);
  const TNorRunResult result = RunNorProgramming();
  EXPECT_TRUE(result.Succeeded);
  EXPECT_EQ(result.PagesProgrammed, 298);
  EXPECT_EQ(result.Verified, std::optional<bool>(true));
  EXPECT_EQ(Flash(kSectorBytes, image.size()), image);
}

INSTANTIATE_TEST_SUITE_P(SlowAndFast, NorBusyScaleTest, ::testing::Values("10", "0.1"));

TEST_F(NorProgrammerTest, ByteModeProgramsTheSameBytesThroughTheByteWideBus) {
  UseByteMode();
  const std::vector<uint8_t> image = Image(1000, {5});
  SetImage(image, 2);
  const TNorRunResult result = RunNorProgramming();
  EXPECT_TRUE(result.Succeeded);
  EXPECT_EQ(Pages().NORFlash.StartAddress, 0x40000);  // a byte address in BYTE mode
  EXPECT_EQ(Flash(2 * kSectorBytes, image.size()), image);
  EXPECT_TRUE(Logged("Erase Sector [Word Addr]: 0x00020000", clGray));
  EXPECT_TRUE(RunNorVerify().Ok());
}

TEST_F(NorProgrammerTest, TheLastSectorIsReachableAndDoesNotAliasTheFirst) {
  // Sector 127 needs A22 high; without it the image would land in sector 63.
  const std::vector<uint8_t> image = Image(64);
  SetImage(image, 127);
  ASSERT_TRUE(RunNorProgramming().Succeeded);
  EXPECT_EQ(Flash(127 * kSectorBytes, 64), image);
  EXPECT_EQ(Flash(63 * kSectorBytes, 64), std::vector<uint8_t>(64, 0xFF));
}

TEST_F(NorProgrammerTest, AThreeByteImageIsOnePagePaddedWithFF) {
  SetImage({0x11, 0x22, 0x33});
  const TNorRunResult result = RunNorProgramming();
  EXPECT_EQ(result.SectorsErased, 1);
  EXPECT_EQ(result.PagesProgrammed, 1);
  std::vector<uint8_t> expected(32, 0xFF);
  expected[0] = 0x11;
  expected[1] = 0x22;
  expected[2] = 0x33;
  EXPECT_EQ(Flash(0, 32), expected);
}

// The page's checks: what each one logs and shows, and whether the run goes on.
struct TCheckCase {
  const char* name;
  std::function<void(TSession&)> change;
  std::string line;  // logged in `colour`; "" for none
  TColor colour;
  std::string message;  // message box, "" for none
  bool runs;
};

class NorCheckTest : public NorSessionFixture, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(NorCheckTest, LogsShowsAndStopsOrGoesOn) {
  const TCheckCase& c = GetParam();
  SetImage({0x00, 0x01});
  c.change(*session);
  MarkLog();
  const TNorRunResult result = RunNorProgramming();
  if (!c.line.empty()) {
    EXPECT_TRUE(Logged(c.line, c.colour)) << c.line;
  }
  if (c.message.empty()) {
    EXPECT_TRUE(host->Messages.empty());
  } else {
    ASSERT_EQ(host->Messages.size(), 1u);
    EXPECT_EQ(host->Messages[0].Text, c.message);
  }
  EXPECT_EQ(result.Succeeded, c.runs);
  const std::vector<uint8_t> expected =
      c.runs ? std::vector<uint8_t>{0x00, 0x01} : std::vector<uint8_t>{0xFF, 0xFF};
  EXPECT_EQ(Flash(0, 2), expected);
}

INSTANTIATE_TEST_SUITE_P(
    NorPage, NorCheckTest,
    ::testing::Values(
        TCheckCase{"NoType", [](TSession& s) { s.Settings().NORFlash.Valid = false; }, "", clOrange,
                   "Flash type invalid!", false},
        TCheckCase{"NoPosition", [](TSession& s) { s.SelectDevice(-1); },
                   " Not connected to a JTAG device", clRed, "", false},
        TCheckCase{"NoImage", [](TSession& s) { s.Settings().NorImage = "/nonexistent/x.bin"; },
                   "Filename does not exists: /nonexistent/x.bin", clRed, "", false},
        TCheckCase{"NoStartSector", [](TSession& s) { s.Settings().NorStart.Select(-1); },
                   "No start sector selected", clRed, "", false},
        TCheckCase{"ImageIsADirectory", [](TSession& s) { s.Settings().NorImage = "/tmp"; },
                   "/tmp is a directory", clRed, "", false},
        TCheckCase{
            "AddressWithoutOutput",
            [](TSession& s) { NorSessionFixture::Select(s.Settings().NorAddress(3), "TIN0"); },
            "Adr_Index_Array_OUT[3] not found", clOrange, "Adr_Index_Array_OUT[3] not found",
            false},
        TCheckCase{"DataWithoutInput",
                   [](TSession& s) { NorSessionFixture::Select(s.Settings().NorData(9), "TOUT0"); },
                   "Aata_Index_Array_IN[9] not found", clOrange, "Data_Index_Array_IN[9] not found",
                   false},
        TCheckCase{
            "WeWithoutOutput",
            [](TSession& s) { NorSessionFixture::Select(s.Settings().NorControl(2), "TIN0"); },
            "WARNING: WE_Q_Index_OUT=-1", clOrange, "CTRL-Pin Index error!", false},
        TCheckCase{"WpAndRstNotConnected",
                   [](TSession& s) {
                     NorSessionFixture::Select(s.Settings().NorControl(3), kNorNotConnected);
                     NorSessionFixture::Select(s.Settings().NorControl(4), kNorNotConnected);
                   },
                   "WARNING: WP_Q_Index_OUT=-1", clOrange, "", true},
        TCheckCase{"AnotherType",
                   [](TSession& s) {
                     NorSessionFixture::Select(s.Settings().NorFlash, "S29GL256N");
                     s.Settings().NorFlashChanged();
                   },
                   "INVALID DEVICE ID! FlashID: 0x007E2201", clRed,
                   "INVALID DEVICE ID! FlashID: 0x007E2201", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NorProgrammerTest, WithoutRstQTheIdentificationFollowsTheIdleStateWithoutAPulse) {
  Select(Pages().NorControl(4), kNorNotConnected);
  SetImage({0x00});
  const std::string file = TempFile("reset.vcd", {});
  board->StartVcd(file, {"MCU.NRST"}, false);
  ASSERT_TRUE(RunNorProgramming().Succeeded);
  board->FlushVcd();
  std::ifstream in(file);
  const std::string vcd{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // NRST only ever has its pull-up: never a 0 on it.
  const std::string dump = vcd.substr(vcd.find("$enddefinitions"));
  EXPECT_EQ(dump.find("\n0"), std::string::npos) << dump.substr(0, 200);
}

TEST_F(NorProgrammerTest, CancelDuringTheEraseStopsBeforeAnyPage) {
  SetImage(Image(3 * kSectorBytes));
  int sectors = 0;
  host->OnProcessMessages = [&] {
    if (++sectors == 1) session->Cancel();
  };
  MarkLog();
  const TNorRunResult result = RunNorProgramming();
  EXPECT_TRUE(result.Stopped);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_EQ(result.SectorsErased, 1);
  EXPECT_EQ(result.PagesProgrammed, 0);
  EXPECT_TRUE(Logged("Stopped by user", clOrange));
  EXPECT_TRUE(Logged("Programming done", clGray));
  EXPECT_TRUE(FlashBlank());
}

// Faults a run must stop at, with a red line and without "Programming done".
struct TFaultCase {
  const char* name;
  // Before the run, and at each message processing of the run (after each erased sector
  // and programmed page) with its count.
  std::function<void(TScriptedHost&, TSimBoard&)> before;
  std::function<void(TSession&, TScriptedHost&, TSimBoard&, int)> during;
  std::string line;  // the start of the red line
};

class NorFaultTest : public NorSessionFixture, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(NorFaultTest, StopsTheRunWithARedLine) {
  const TFaultCase& c = GetParam();
  // Pages enough for several transfers of pipelined pages.
  SetImage(Image(200 * 32));
  if (c.before) c.before(*host, *board);
  int calls = 0;
  host->OnProcessMessages = [&] {
    if (c.during) c.during(*session, *host, *board, calls++);
  };
  MarkLog();
  const TNorRunResult result = RunNorProgramming();
  EXPECT_FALSE(result.Succeeded);
  EXPECT_TRUE(LoggedStart(c.line, clRed)) << c.line;
  EXPECT_FALSE(Logged("Programming done", clGray));
}

INSTANTIATE_TEST_SUITE_P(
    NorRun, NorFaultTest,
    ::testing::Values(TFaultCase{"EraseTogglesForever",
                                 [](TScriptedHost& host, TSimBoard& board) {
                                   board.NorFlash()->SetOperationsHang(true);
                                   host.TickStep = 100;
                                 },
                                 nullptr,
                                 "Sector erase at word address 0x00000000: still busy after"},
                      TFaultCase{"PageStaysBusy", nullptr,
                                 [](TSession&, TScriptedHost& host, TSimBoard& board, int call) {
                                   if (call != 3) return;
                                   board.NorFlash()->SetOperationsHang(true);
                                   host.TickStep = 1;
                                 },
                                 // Calls 1 to 3 follow the first page and two transfers
                                 // of 64 pages: page 129 is the first to hang.
                                 "Write buffer program at word address 0x00000810: still busy"},
                      TFaultCase{"AdapterUnplugged", nullptr,
                                 [](TSession& session, TScriptedHost&, TSimBoard&, int call) {
                                   if (call == 3) session.Adapter.Close();
                                 },
                                 "Programming stopped: page at word address 0x00000810 failed"},
                      // Page 70, in the middle of a transfer, meets bits already 0: the
                      // stop names that page, not the transfer's first.
                      TFaultCase{"PageInATransferFails", nullptr,
                                 [](TSession&, TScriptedHost& host, TSimBoard& board, int call) {
                                   if (call != 2) return;
                                   host.TickStep = 1;
                                   std::fill_n(board.NorFlash()->Memory().begin() + 70 * 32, 32,
                                               uint8_t{0x00});
                                 },
                                 "Programming stopped: page at word address 0x00000460 failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// WP# held low protects the highest sector: its erase would do nothing, so the run
// stops before it and counts no sector as erased.
TEST_F(NorProgrammerTest, AProtectedSectorIsNotCountedAsErased) {
  board->StickNet("MCU.NWP", 0);
  host->TickStep = 100;  // the waits' time limits pass
  board->NorFlash()->Memory()[127 * kSectorBytes] = 0x00;
  SetImage(Image(64), 127);
  MarkLog();
  const TNorRunResult result = RunNorProgramming();
  EXPECT_FALSE(result.Succeeded);
  EXPECT_EQ(result.SectorsErased, 0);
  EXPECT_TRUE(
      Logged("Programming stopped: the sector at word address 0x007F0000 is protected", clRed));
  EXPECT_EQ(Flash(127 * kSectorBytes, 1), std::vector<uint8_t>{0x00});
}

TEST_F(NorProgrammerTest, AnOversizedImageIsRefusedBeforeAnyErase) {
  board->NorFlash()->Memory()[127 * kSectorBytes] = 0x00;
  SetImage(Image(kSectorBytes + 2), 127);
  MarkLog();
  EXPECT_FALSE(RunNorProgramming().Succeeded);
  EXPECT_TRUE(
      Logged("Image too large: 131074 bytes, the flash holds 131072 bytes from the start sector on",
             clRed));
  EXPECT_FALSE(LoggedStart("Erase Sector", clGray));
  EXPECT_EQ(Flash(127 * kSectorBytes, 1), std::vector<uint8_t>{0x00});
}

TEST_F(NorProgrammerTest, VerifyFindsAPlantedDifferenceAndReadCopiesARange) {
  const std::vector<uint8_t> image = Image(4096);
  SetImage(image, 1);
  ASSERT_TRUE(RunNorProgramming().Succeeded);
  board->NorFlash()->Memory()[kSectorBytes + 0x102] ^= 0x10;
  board->NorFlash()->Memory()[kSectorBytes + 0x301] ^= 0x01;
  MarkLog();
  const TNorVerifyResult verify = RunNorVerify();
  EXPECT_FALSE(verify.Ok());
  EXPECT_EQ(verify.DifferentWords, 2u);
  EXPECT_EQ(verify.FirstDifference, 0x10081u);
  EXPECT_TRUE(Logged("Verify FAILED: 2 words differ, the first at word address 0x00010081", clRed));

  const std::string out = TempFile("read.bin", {});
  ASSERT_TRUE(RunNorRead(kSectorBytes + 3, 1001, out));
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> read{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  EXPECT_EQ(read, Flash(kSectorBytes + 3, 1001));
}

// A verify checks the image's size as programming does: the words past the end of the
// flash would wrap to word 0 (here planted to match) and pass.
TEST_F(NorProgrammerTest, VerifyRefusesAnImageThatDoesNotFit) {
  const std::vector<uint8_t> image = Image(kSectorBytes + 64);
  std::vector<uint8_t>& memory = board->NorFlash()->Memory();
  std::copy_n(image.begin(), kSectorBytes, memory.begin() + 127 * kSectorBytes);
  std::copy(image.begin() + kSectorBytes, image.end(), memory.begin());
  SetImage(image, 127);
  MarkLog();
  EXPECT_FALSE(RunNorVerify().Ok());
  EXPECT_TRUE(
      Logged("Image too large: 131136 bytes, the flash holds 131072 bytes from the start sector on",
             clRed));
  EXPECT_FALSE(Logged("Verify OK", clGreen));
}

// The pad byte that makes an odd image whole words is no part of the image.
TEST_F(NorProgrammerTest, VerifyComparesOnlyTheImagesBytes) {
  const std::vector<uint8_t> image = {0x11, 0x22, 0x33};
  std::vector<uint8_t>& memory = board->NorFlash()->Memory();
  std::copy(image.begin(), image.end(), memory.begin());
  memory[3] = 0x00;
  SetImage(image);
  EXPECT_TRUE(RunNorVerify().Ok());
  memory[2] = 0x00;
  EXPECT_EQ(RunNorVerify().DifferentWords, 1u);
}

// The top address line (A22 of an S29GL128N in WORD mode) may be left without a port,
// as a project from before that line leaves it: runs below it go ahead, and one that
// needs it is refused, naming the line, before it would alias to the lower half.
TEST_F(NorProgrammerTest, AnUnmappedTopAddressLineRefusesOnlyTheRunsThatNeedIt) {
  Pages().NorAddress(22).Select(-1);
  const std::vector<uint8_t> image = Image(64);
  SetImage(image, 63);
  MarkLog();
  EXPECT_TRUE(RunNorProgramming().Succeeded);
  EXPECT_TRUE(host->Messages.empty());
  EXPECT_EQ(Flash(63 * kSectorBytes, 64), image);
  EXPECT_TRUE(RunNorVerify().Ok());

  const std::string line =
      "Adr Bit 22 has no port, but word address 0x00400000 needs it: map address line 22";
  SetImage(image, 64);
  MarkLog();
  EXPECT_FALSE(RunNorProgramming().Succeeded);
  EXPECT_TRUE(Logged(line, clRed));
  EXPECT_FALSE(LoggedStart("Erase Sector", clGray));
  MarkLog();
  EXPECT_FALSE(RunNorVerify().Ok());
  EXPECT_TRUE(Logged(line, clRed));
  MarkLog();
  EXPECT_FALSE(RunNorRead(64 * kSectorBytes, 2, TempFile("top.bin", {})));
  EXPECT_TRUE(Logged(line, clRed));
  EXPECT_EQ(Flash(64 * kSectorBytes, 64), std::vector<uint8_t>(64, 0xFF));
  EXPECT_EQ(Flash(0, 64), std::vector<uint8_t>(64, 0xFF));
}

TEST_F(NorProgrammerTest, IdentifyGivesTheCfiAsASecondOpinion) {
  const TNorIdResult id = RunNorIdentify();
  EXPECT_TRUE(id.Matches);
  EXPECT_TRUE(id.CfiAgrees);
  EXPECT_EQ(id.CfiSize, 16u << 20);

  Select(Pages().NorFlash, "S29GL512N");
  Pages().NorFlashChanged();
  MarkLog();
  const TNorIdResult wrong = RunNorIdentify();
  EXPECT_FALSE(wrong.Matches);
  EXPECT_FALSE(wrong.CfiAgrees);
  EXPECT_TRUE(LoggedStart("CFI disagrees with S29GL512N", clOrange));
}

}  // namespace
