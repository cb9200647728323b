// The SPI flash programmer through the session's SPI Flasher page on the simulated demo
// board: what the flash holds after a run, the log a run writes, the faults that must
// stop it, and the transfers' pins (the window's page: tests/app/form_spi_page_test.cpp).

#include "programmers/spi_programmer.h"

#include <gtest/gtest.h>

#include "platform/flash_catalogue.h"
#include "programmers/spi_flasher_fixture.h"
#include "session/job_progress.h"
#include "support/fifo.h"
#include "support/vcd_reader.h"

namespace {

namespace fs = std::filesystem;

using SpiProgrammerTest = SpiSessionFixture;

struct TImageCase {
  const char* Name;
  std::vector<uint8_t> Image;
  int32_t StartSector;
  std::vector<std::string> Erases;     // the "Erase Sector" lines
  std::vector<std::string> LastPages;  // the last "Page Program" lines, in order
  size_t Pages;                        // "Page Program" lines
  size_t Skipped;                      // "Page skipped" lines
};

std::vector<TImageCase> ImageCases() {
  // Three pages, the middle one blank, the last one short.
  std::vector<uint8_t> blankMiddle = RandomBytes(612, 1);
  std::fill_n(blankMiddle.begin() + 256, 256, uint8_t{0xFF});
  // 65537 bytes: one page of data, blank pages, and one byte in page 257.
  std::vector<uint8_t> overOneSector(65537, 0xFF);
  std::copy_n(RandomBytes(256, 2).begin(), 256, overOneSector.begin());
  overOneSector.back() = 0x42;
  std::vector<uint8_t> blankLast(512, 0xFF);
  std::copy_n(RandomBytes(256, 3).begin(), 256, blankLast.begin());
  return {
      {"blank page in the middle, start sector 3",
       blankMiddle,
       3,
       {"Erase Sector: 0x00030000"},
       {"Page Program: 0x00030000 1/3", "Page Program: 0x00030100 2/3",
        "Page Program: 0x00030200 3/3"},
       3,
       1},
      {"65537 bytes from sector 0",
       overOneSector,
       0,
       {"Erase Sector: 0x00000000", "Erase Sector: 0x00010000"},
       {"Page Program: 0x0000FF00 256/257", "Page Program: 0x00010000 257/257"},
       257,
       255},
      {"empty image", {}, 0, {}, {}, 0, 0},
      {"blank last page",
       blankLast,
       5,
       {"Erase Sector: 0x00050000"},
       {"Page Program: 0x00050000 1/2", "Page Program: 0x00050100 2/2"},
       2,
       1},
  };
}

TEST_F(SpiProgrammerTest, TheFlashHoldsTheImageAndNothingElseChanges) {
  for (const TImageCase& c : ImageCases()) {
    SCOPED_TRACE(c.Name);
    std::fill(Memory().begin(), Memory().end(), kUntouched);
    const double busyBefore = board->SpiFlash()->BusySeconds();
    UseImage(c.Image);
    Pages().SpiStart.Select(c.StartSector);
    MarkLog();
    const TSpiResult result = Run(TFlashJob::Program);
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(session->Progress(), 100);

    const std::vector<std::string> log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), "IDCode: FF 20 71 15"), log.end());
    EXPECT_EQ(LinesStartingWith("Erase Sector"), c.Erases);
    const std::vector<std::string> pages = LinesStartingWith("Page Program");
    ASSERT_EQ(pages.size(), c.Pages);
    EXPECT_TRUE(std::equal(c.LastPages.rbegin(), c.LastPages.rend(), pages.rbegin()));
    EXPECT_EQ(LinesStartingWith("Page skipped").size(), c.Skipped);

    // The image at the start address, 0xFF after it to the end of the last sector
    // erased, every other sector untouched.
    const size_t start = static_cast<size_t>(c.StartSector) * 0x10000;
    const size_t erasedEnd = start + c.Erases.size() * 0x10000;
    for (size_t a = 0; a < Memory().size(); ++a) {
      const uint8_t expected = a < start || a >= erasedEnd  ? kUntouched
                               : a - start < c.Image.size() ? c.Image[a - start]
                                                            : 0xFF;
      ASSERT_EQ(Memory()[a], expected) << "at " << a;
    }
    // The flash was busy for each erase and each page programmed: blank pages got no
    // program command.
    EXPECT_EQ(result.PagesSkipped, static_cast<int32_t>(c.Skipped));
    // A skipped page still got its write enable: after a blank last page the flash's
    // write enable latch is still set (a page program clears it).
    const size_t lastPage = c.Image.empty() ? 0 : (c.Image.size() - 1) / 256 * 256;
    const bool lastPageBlank =
        !c.Image.empty() && std::all_of(c.Image.begin() + static_cast<ptrdiff_t>(lastPage),
                                        c.Image.end(), [](uint8_t b) { return b == 0xFF; });
    EXPECT_EQ((board->SpiFlash()->Status(board->NowPs()) & TM25PXFlash::kWel) != 0, lastPageBlank);
    EXPECT_NEAR(board->SpiFlash()->BusySeconds() - busyBefore,
                c.Erases.size() * TSpiFlashTimes::SectorEraseTypical +
                    (c.Pages - c.Skipped) * TSpiFlashTimes::PageProgramTypical,
                1e-9);
  }
}

TEST_F(SpiProgrammerTest, VerifyReadsTheRangeBackAndNamesTheFirstDifference) {
  const std::vector<uint8_t> image = RandomBytes(700);
  UseImage(image);
  Pages().SpiStart.Select(2);
  session->SetVerify(true);
  MarkLog();
  TSpiResult result = Run(TFlashJob::Program);
  ASSERT_TRUE(result.Ok);
  ASSERT_TRUE(result.Verify);
  EXPECT_EQ(LogEntries().back(), std::make_pair(std::string("Verify OK"), clGreen));

  Memory()[0x20000 + 5] = 0x00;
  Memory()[0x20000 + 699] ^= 0x80;
  MarkLog();
  result = Run(TFlashJob::Verify);
  EXPECT_FALSE(result.Ok);
  ASSERT_TRUE(result.Verify);
  EXPECT_EQ(result.Verify->Differences, 2u);
  EXPECT_EQ(
      LogEntries().back(),
      std::make_pair(std::string("Verify failed: 2 bytes differ, the first at 0x00020005"), clRed));

  result = Run(TFlashJob::Read, 0x1FF00, 600);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.Data,
            std::vector<uint8_t>(Memory().begin() + 0x1FF00, Memory().begin() + 0x1FF00 + 600));
}

// One scan at a time, every read-back scan waits for its answer; batched, a transfer's
// scans go as write-read batches. Both must receive the same bytes, also when a
// transfer needs more than one batch (the read area holds 4096 captures).
TEST_F(SpiProgrammerTest, BatchedTransfersReceiveWhatOneScanAtATimeReceives) {
  Memory() = RandomBytes(Memory().size(), 3);
  ASSERT_TRUE(Run(TFlashJob::Identify).Ok);
  const TSpiLines lines = DemoLines();
  auto transfer = [&](std::vector<uint8_t> buffer, TSpiScanMode mode) {
    TSpiBus bus(session->PinSeam(), lines, mode);
    EXPECT_TRUE(bus.WriteRead(buffer.data(), buffer.size()));
    return buffer;
  };
  std::vector<uint8_t> read = {0x03, 0x01, 0x23, 0x45};
  read.resize(4 + 300, 0x00);
  for (const std::vector<uint8_t>& command : {std::vector<uint8_t>{0x9E, 0, 0, 0, 0}, read}) {
    const std::vector<uint8_t> batched = transfer(command, TSpiScanMode::Batched);
    EXPECT_EQ(batched, transfer(command, TSpiScanMode::OneScanAtATime));
    EXPECT_EQ(batched, transfer(command, TSpiScanMode::TwoScansPerBit));
    if (command[0] == 0x03) {
      EXPECT_TRUE(std::equal(batched.begin() + 4, batched.end(), Memory().begin() + 0x12345));
    } else {
      EXPECT_EQ(batched, (std::vector<uint8_t>{0xFF, 0x20, 0x71, 0x15, 0x10}));
    }
  }
}

// Every way of clocking the flash writes the same flash and log, and verifies it.
TEST_F(SpiProgrammerTest, EveryScanModeWritesTheSameFlashAndLog) {
  std::vector<uint8_t> image = RandomBytes(600, 4);
  std::fill_n(image.begin() + 256, 256, uint8_t{0xFF});
  UseImage(image);
  Pages().SpiStart.Select(1);
  session->SetVerify(true);
  std::vector<std::vector<std::string>> logs;
  for (TSpiScanMode mode :
       {TSpiScanMode::Batched, TSpiScanMode::OneScanAtATime, TSpiScanMode::TwoScansPerBit}) {
    std::fill(Memory().begin(), Memory().end(), kUntouched);
    MarkLog();
    TSpiSettings settings = session->SpiSettings();
    settings.ScanMode = mode;
    const TSpiResult result = TSpiProgrammer(session->PinSeam(), *session, *host).Program(settings);
    ASSERT_TRUE(result.Ok);
    ASSERT_TRUE(result.Verify && result.Verify->Ok);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), Memory().begin() + 0x10000));
    logs.push_back(LogMessages());
  }
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(logs[0], logs[2]);
}

// Two scans per bit, each command the programmer sends, as a transfer that reads its
// answer and as a write-only one: what the flash does with it, and what comes back.
TEST_F(SpiProgrammerTest, TwoScansPerBitEveryCommandReachesTheFlash) {
  ASSERT_TRUE(Run(TFlashJob::Identify).Ok);
  const TSpiLines lines = DemoLines();
  TSpiBus bus(session->PinSeam(), lines, TSpiScanMode::TwoScansPerBit);
  TM25PXFlash& flash = *board->SpiFlash();
  const std::vector<uint8_t> page = RandomBytes(256, 9);
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "write-read" : "write-only");
    std::fill(Memory().begin(), Memory().end(), kUntouched);
    auto send = [&](std::vector<uint8_t> bytes) {
      EXPECT_TRUE(answer ? bus.WriteRead(bytes.data(), bytes.size())
                         : bus.WriteOnly(bytes.data(), bytes.size()));
      return bytes;
    };
    auto settle = [&] {
      for (int k = 0; k < 1000 && flash.Busy(board->NowPs()); ++k) {
        ASSERT_TRUE(bus.Idle(2000, [] { return true; }));
      }
    };
    const std::vector<uint8_t> id = send({0x9E, 0, 0, 0});
    if (answer) {
      EXPECT_EQ(id, (std::vector<uint8_t>{0xFF, 0x20, 0x71, 0x15}));
    }
    send({0x06});
    EXPECT_EQ(flash.Status(board->NowPs()) & 0x02, 0x02) << "write enable";
    const std::vector<uint8_t> status = send({0x05, 0x00});
    if (answer) {
      EXPECT_EQ(status[1], 0x02);
    }
    send({0xD8, 0x02, 0x00, 0x00});
    EXPECT_TRUE(flash.Busy(board->NowPs())) << "sector erase";
    settle();
    EXPECT_TRUE(std::all_of(Memory().begin() + 0x20000, Memory().begin() + 0x30000,
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(Memory()[0x1FFFF], kUntouched);
    EXPECT_EQ(Memory()[0x30000], kUntouched);
    send({0x06});
    std::vector<uint8_t> program = {0x02, 0x02, 0x01, 0x00};
    program.insert(program.end(), page.begin(), page.end());
    send(program);
    settle();
    EXPECT_TRUE(std::equal(page.begin(), page.end(), Memory().begin() + 0x20100)) << "page";
    EXPECT_EQ(flash.Status(board->NowPs()), 0x00);
    std::vector<uint8_t> read = {0x03, 0x02, 0x01, 0x00};
    read.resize(4 + 256, 0x00);
    read = send(read);
    if (answer) {
      EXPECT_TRUE(std::equal(page.begin(), page.end(), read.begin() + 4));
    }
  }
}

// The pins during an identification, as the board's nets record them: CS low from
// the first scan, the data bit set with SCK low and taken on its rise, most
// significant bit first, CS high with the last falling edge.
TEST_F(SpiProgrammerTest, ThePinsShowModeZeroMostSignificantBitFirst) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "two scans per bit" : "three scans per bit");
    Pages().FastSpi = fast;
    const std::string file = (dir / (fast ? "fast.vcd" : "id.vcd")).string();
    board->StartVcd(file, {"MCU.SPI_SCK", "MCU.SPI_MOSI", "MCU.SPI_CS"}, false);
    ASSERT_TRUE(Run(TFlashJob::Identify).Ok);
    board->FlushVcd();
    enum { kSck = 1, kMosi = 2, kCs = 4 };
    const std::vector<uint32_t> bus =
        BusValues(ReadVcd(file), {"MCU.SPI_SCK", "MCU.SPI_MOSI", "MCU.SPI_CS"});
    // From the last moment the lines stood idle (CS high, SCK low) before the transfer.
    auto first = std::find_if(bus.begin(), bus.end(), [](uint32_t v) { return (v & kCs) == 0; });
    ASSERT_NE(first, bus.end());
    ASSERT_NE(first, bus.begin());
    EXPECT_EQ(*(first - 1) & (kCs | kSck), uint32_t{kCs});
    std::vector<uint8_t> sent;
    int bits = 0;
    for (auto it = first; it != bus.end(); ++it) {
      const uint32_t before = *(it - 1);
      if ((*it & kSck) != 0 && (before & kSck) == 0) {
        ASSERT_EQ(*it & kCs, 0u);
        ASSERT_EQ(*it & kMosi, before & kMosi) << "MOSI changed with the rising edge";
        if (bits++ % 8 == 0) sent.push_back(0);
        sent.back() = static_cast<uint8_t>(sent.back() << 1 | ((*it & kMosi) != 0));
      }
      if ((*it & kCs) != 0) {
        // CS rises together with the final falling edge, then the lines rest.
        EXPECT_EQ(before & (kSck | kCs), uint32_t{kSck});
        EXPECT_EQ(*it & kSck, 0u);
        EXPECT_TRUE(std::all_of(it, bus.end(), [](uint32_t v) { return (v & kCs) != 0; }));
        break;
      }
    }
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x9E, 0x00, 0x00, 0x00}));
  }
}

// A cancel that comes while the messages are processed after the status read that
// found a sector erased still ends the erase: no further sector is erased.
TEST_F(SpiProgrammerTest, ACancelAfterAnErasedSectorEndsTheErase) {
  UseImage(RandomBytes(3 * 65536));
  host->OnProcessMessages = [&] {
    if (!LinesStartingWith("Erase Sector").empty() && !board->SpiFlash()->Busy(board->NowPs())) {
      session->Cancel();
    }
  };
  MarkLog();
  const TSpiResult result = Run(TFlashJob::Program);
  host->OnProcessMessages = nullptr;
  EXPECT_TRUE(result.Stopped);
  EXPECT_EQ(result.SectorsErased, 1);
  EXPECT_EQ(LinesStartingWith("Erase Sector"),
            std::vector<std::string>{"Erase Sector: 0x00000000"});
  EXPECT_TRUE(LinesStartingWith("Page Program").empty());
  EXPECT_EQ(Memory()[0x10000], kUntouched);
  EXPECT_EQ(LogEntries().back(), std::make_pair(std::string("Stopped by user"), clOrange));
}

// Runs that must stop before the flash is touched, and what they say.
TEST_F(SpiProgrammerTest, RefusedRunsLeaveTheFlashAlone) {
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    std::string Line;  // the red line, or the message box
    bool MessageBox;
  };
  const std::string missing = (dir / "none.bin").string();
  const std::string fifo = (dir / "fifo.bin").string();
  ASSERT_TRUE(MakeFifo(fifo));
  const std::vector<TCase> cases = {
      {"MISO stuck at 1", [&] { SelectPort(Pages().SpiPin(2), "USR_BTN0"); },
       "Invalid IDCode: FF FF FF FF", false},
      {"no flash type",
       [&] {
         Pages().SpiFlash.Select(-1);
         Pages().SpiFlashChanged();
       },
       "Flash type invalid!", true},
      {"no chain position", [&] { session->SelectDevice(-1); }, " Not connected to a JTAG device",
       false},
      {"SCK without output cell", [&] { SelectPort(Pages().SpiPin(0), "TIN0"); },
       "Output PinIndex not found for TIN0", true},
      {"missing image", [&] { Pages().SpiImage = missing; }, "Filename does not exists: " + missing,
       false},
      {"image larger than the flash from the start sector",
       [&] {
         UseImage(std::vector<uint8_t>(65537, 0x00));
         Pages().SpiStart.Select(31);
       },
       "SPI flash: the image has 65537 bytes, the flash only 65536 from 0x001F0000; run stopped",
       false},
      {"image that cannot be read", [&] { Pages().SpiImage = "/proc/self/mem"; },
       "SPI flash: Cannot open file \"/proc/self/mem\". Input/output error; run stopped", false},
      {"image that is a FIFO", [&] { Pages().SpiImage = fifo; },
       "SPI flash: Cannot open file \"" + fifo + "\". Not a regular file; run stopped", false},
      {"image that is a directory", [&] { Pages().SpiImage = dir.string(); },
       dir.string() + " is a directory", false},
      {"no start sector selected", [&] { Pages().SpiStart.Select(-1); },
       "SPI flash: no start sector selected; run stopped", false},
  };
  const THangGuard guard;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    session->SelectDevice(1);
    PrepareFlasher();
    Pages().SpiStart.Select(0);
    UseImage(RandomBytes(300));
    c.Arrange();
    host->Messages.clear();
    MarkLog();
    EXPECT_FALSE(Run(TFlashJob::Program).Ok);
    if (c.MessageBox) {
      ASSERT_EQ(host->Messages.size(), 1u);
      EXPECT_EQ(host->Messages[0].Text, c.Line);
    } else {
      const auto entries = LogEntries();
      EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_pair(c.Line, clRed)),
                entries.end());
    }
    EXPECT_TRUE(LinesStartingWith("Erase Sector").empty());
    EXPECT_TRUE(FlashUntouched());
  }
  // A start sector from elsewhere than the page's list (the automation, a project).
  TSpiSettings settings = session->SpiSettings();
  settings.StartSector = 32;
  MarkLog();
  EXPECT_FALSE(TSpiProgrammer(session->PinSeam(), *session, *host).Program(settings).Ok);
  EXPECT_EQ(
      LogEntries().back(),
      std::make_pair(std::string("SPI flash: the M25PX16 has no sector 32; run stopped"), clRed));
  EXPECT_TRUE(FlashUntouched());
}

TEST_F(SpiProgrammerTest, AnAdapterLostMidRunStopsItWithARedLine) {
  UseImage(RandomBytes(300));
  host->OnProcessMessages = [&] {
    if (session->Adapter.IsOpen()) session->Adapter.Close();
  };
  MarkLog();
  const TSpiResult result = Run(TFlashJob::Program);
  host->OnProcessMessages = nullptr;
  EXPECT_FALSE(result.Ok);
  const auto last = LogEntries().back();
  EXPECT_EQ(last.second, clRed);
  EXPECT_EQ(last.first.rfind("SPI flash: transfer failed, the adapter refused", 0), 0u)
      << last.first;
  EXPECT_EQ(result.PagesProgrammed, 0);
}

TEST_F(SpiProgrammerTest, RelativeImageNamesFollowTheProjectFile) {
  const fs::path cwd = fs::current_path();
  const struct {
    std::string Project;
    fs::path Expected;
  } cases[] = {{"", cwd / "sub" / "none.bin"},
               {"/srv/boards/x/board.bsc_prj", "/srv/boards/x/sub/none.bin"}};
  for (const auto& c : cases) {
    session->ProjectFileName = c.Project;
    Pages().SpiImage = c.Project.empty() ? "./sub/none.bin" : "sub/../sub/none.bin";
    MarkLog();
    Run(TFlashJob::Program);
    EXPECT_EQ(LogEntries().back(),
              std::make_pair("Filename does not exists: " + c.Expected.string(), clRed));
  }
}

// MISO shorted to the supply in the middle of a run: every status read then shows WIP
// set, so the wait must give up at the cycle's time limit rather than poll forever.
// The short comes at the first message processing after the line `StuckAfter`; at the
// fixture's clock that is after that cycle's first status read found it done, so the
// next cycle is the one that hangs.
TEST_F(SpiProgrammerTest, MisoStuckHighInARunEndsItWithATimeout) {
  const struct {
    size_t ImageBytes;
    const char* StuckAfter;
    const char* Line;  // how the red line begins
    int32_t SectorsErased, PagesProgrammed;
  } cases[] = {
      {65537, "Erase Sector: 0x00010000", "SPI flash: Sector erase at 0x00020000 timed out", 1, 0},
      {600, "Page Program: 0x00010000", "SPI flash: Page program at 0x00010100 timed out", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    board->StickNet("MCU.SPI_MISO", -1);
    UseImage(RandomBytes(c.ImageBytes));
    Pages().SpiStart.Select(1);
    host->OnProcessMessages = [&] {
      if (!LinesStartingWith(c.StuckAfter).empty()) board->StickNet("MCU.SPI_MISO", 1);
    };
    MarkLog();
    const TSpiResult result = Run(TFlashJob::Program);
    host->OnProcessMessages = nullptr;
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.SectorsErased, c.SectorsErased);
    EXPECT_EQ(result.PagesProgrammed, c.PagesProgrammed);
    const auto last = LogEntries().back();
    EXPECT_EQ(last.second, clRed);
    EXPECT_EQ(last.first.rfind(c.Line, 0), 0u) << last.first;
  }
}

// A demo board whose flash takes a thousand times its typical times: it never ends a
// sector erase within the datasheet's maximum.
class DeadFlashTest : public SpiSessionFixture {
 protected:
  void SetUp() override {
    fs::create_directories(dir);
    const std::string path = (dir / "slow_board.ini").string();
    WriteScaledDemoBoard(path, "1000");
    ASSERT_NO_FATAL_FAILURE(ConnectTo(path));
    ASSERT_NO_FATAL_FAILURE(PrepareFlasher());
  }
};

TEST_F(DeadFlashTest, AnEraseThatNeverEndsTimesOutAndStopsTheRun) {
  UseImage(RandomBytes(300));
  Pages().SpiStart.Select(1);
  MarkLog();
  const TSpiResult result = Run(TFlashJob::Program);
  EXPECT_FALSE(result.Ok);
  const auto last = LogEntries().back();
  EXPECT_EQ(last.second, clRed);
  EXPECT_EQ(last.first.rfind("SPI flash: Sector erase at 0x00010000 timed out", 0), 0u)
      << last.first;
  EXPECT_TRUE(LinesStartingWith("Page Program").empty());
}

// The flash still busy with the erase: cancel ends the status polls at once, before
// the time limit, and no page is programmed.
TEST_F(DeadFlashTest, CancelEndsAnErasePollWhileTheFlashIsBusy) {
  UseImage(RandomBytes(300));
  host->OnProcessMessages = [&] {
    if (!LinesStartingWith("Erase Sector").empty()) session->Cancel();
  };
  MarkLog();
  const TSpiResult result = Run(TFlashJob::Program);
  host->OnProcessMessages = nullptr;
  EXPECT_TRUE(result.Stopped);
  // The erase it started goes on in the flash: it counts, so that the count says what
  // the flash will hold.
  EXPECT_EQ(result.SectorsErased, 1);
  EXPECT_TRUE(board->SpiFlash()->Busy(board->NowPs()));
  EXPECT_TRUE(LinesStartingWith("Page Program").empty());
  EXPECT_EQ(LogEntries().back(), std::make_pair(std::string("Stopped by user"), clOrange));
}

// A run after one that was stopped in the middle of an erase finds the flash still
// busy: the identification fails as it always did, and an orange line says why.
TEST_F(DeadFlashTest, ARunWhileAnEraseStillRunsSaysTheFlashIsBusy) {
  UseImage(RandomBytes(300));
  host->OnProcessMessages = [&] {
    if (!LinesStartingWith("Erase Sector").empty()) session->Cancel();
  };
  Run(TFlashJob::Program);
  host->OnProcessMessages = nullptr;
  ASSERT_TRUE(board->SpiFlash()->Busy(board->NowPs()));
  host->Messages.clear();
  MarkLog();
  EXPECT_FALSE(Run(TFlashJob::Identify).Ok);
  ASSERT_EQ(host->Messages.size(), 1u);
  EXPECT_EQ(host->Messages[0].Text, "Invalid IDCode");
  const auto entries = LogEntries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2],
            std::make_pair(std::string("Invalid IDCode: FF FF FF FF"), clRed));
  EXPECT_EQ(entries.back(),
            std::make_pair(std::string("The flash is busy (an erase may still be running): "
                                       "retry when it has finished"),
                           clOrange));
}

}  // namespace
