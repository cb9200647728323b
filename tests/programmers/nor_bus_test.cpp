// NOR bus cycles on the demo board's S29GL128N: the cycles' pin sequence as a waveform
// shows it, identification and CFI in both bus modes, the toggle wait's ways out.

#include "programmers/nor_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "programmers/nor_fixture.h"
#include "programmers/nor_programmer.h"
#include "support/vcd_reader.h"

namespace {

TEST(NorDataPoll, ClassifiesAStatusReadAgainstTheProgrammedWord) {
  struct TCase {
    uint16_t read, expected, mask;
    TNorPoll poll;
  } cases[] = {
      {0x1234, 0x1234, 0xFFFF, TNorPoll::Done},
      {0x0080, 0xFF00, 0xFFFF, TNorPoll::Busy},       // DQ7 the complement of the data's
      {0x00C0, 0xFF00, 0xFFFF, TNorPoll::Busy},       // DQ6 toggling alone
      {0x1280, 0x1280, 0x00FF, TNorPoll::Done},       // a byte-wide bus compares 8 bits
      {0x0080, 0x0081, 0xFFFF, TNorPoll::Busy},       // DQ7 right: the other bits follow
      {0x0060, 0x0080, 0xFFFF, TNorPoll::TimeLimit},  // DQ5 while DQ7 is still status
      {0x0042, 0x0080, 0xFFFF, TNorPoll::Aborted},    // DQ1: write-buffer abort
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ClassifyDataPoll(c.read, c.expected, c.mask), c.poll) << std::hex << c.read;
  }
}

class NorBusTest : public NorSessionFixture {
 protected:
  // The lookups of a run, then the bus idle as the run sets it.
  TNORBus OpenBus() {
    EXPECT_TRUE(PrepareNorFlash(false));
    TNorProgrammer(session->PinSeam(), *session, *host).SetBusIdle(Pages().NORFlash, {});
    return TNORBus(session->PinSeam(), *host, Pages().NORFlash, session->TckHz());
  }
  // Word program (555/AA, 2AA/55, 555/A0, address/data) in WORD mode.
  static std::vector<TNorCycle> WordProgram(uint32_t address, uint16_t data) {
    return {{0x555, 0xAAAA}, {0x2AA, 0x5555}, {0x555, 0xA0A0}, {address, data}};
  }
};

std::vector<std::string> Values(const TVcd& vcd, const std::string& net) {
  std::vector<std::string> values;
  for (const TVcd::TChange& change : vcd.ChangesOf(net)) values.push_back(change.Value);
  return values;
}

TEST_F(NorBusTest, WriteCyclesHoldCeLowAndReleaseCeAndDataWithTheLastRisingWe) {
  TNORBus bus = OpenBus();
  const std::string file = TempFile("cycles.vcd", {});
  board->StartVcd(file, {"MCU.FCE", "MCU.FWE", "MCU.FOE", "MCU.D00"}, false);

  const TShiftMode before = session->PinSeam().ShiftMode();
  ASSERT_TRUE(bus.NORWriteCycles({}));  // nothing at all
  EXPECT_EQ(session->PinSeam().ShiftMode(), before);
  const TNorCycle cycles[] = {{0x555, 0xAAAA}, {0x2AA, 0x5554}, {0x555, 0xF0F0}};
  ASSERT_TRUE(bus.NORWriteCycles(cycles));
  EXPECT_EQ(session->PinSeam().ShiftMode(), before);
  board->FlushVcd();

  const TVcd vcd = ReadVcd(file);
  // The first value of each is the dump at the start; then the three cycles.
  EXPECT_EQ(Values(vcd, "MCU.FCE"), (std::vector<std::string>{"1", "0", "1"}));
  EXPECT_EQ(Values(vcd, "MCU.FWE"), (std::vector<std::string>{"1", "0", "1", "0", "1", "0", "1"}));
  EXPECT_EQ(Values(vcd, "MCU.FOE"), (std::vector<std::string>{"1"}));
  // D00 is driven low by the cycles and let go (read high, undriven) in the last scan.
  EXPECT_EQ(Values(vcd, "MCU.D00"), (std::vector<std::string>{"1", "0", "1"}));
  const auto& ce = vcd.ChangesOf("MCU.FCE");
  const auto& we = vcd.ChangesOf("MCU.FWE");
  const auto& d0 = vcd.ChangesOf("MCU.D00");
  EXPECT_EQ(ce[1].Time, we[1].Time);  // CE# falls with the first WE#
  EXPECT_EQ(ce[2].Time, we[6].Time);  // and rises with the last
  EXPECT_EQ(d0[2].Time, we[6].Time);
}

TEST_F(NorBusTest, IdentificationAndCfiInBothBusModes) {
  for (const bool byteMode : {false, true}) {
    SCOPED_TRACE(byteMode ? "BYTE" : "WORD");
    if (byteMode) UseByteMode();
    TNORBus bus = OpenBus();
    EXPECT_EQ(bus.NORReadDeviceID(), 0x007E2101u);
    const std::optional<TNorCfi> cfi = bus.ReadCFI();
    ASSERT_TRUE(cfi.has_value());
    EXPECT_EQ(cfi->SizeBytes, 16u << 20);
    EXPECT_EQ(cfi->WriteBufferBytes, 32u);
    ASSERT_EQ(cfi->Regions.size(), 1u);
    EXPECT_EQ(cfi->Regions[0].Sectors, 128u);
    EXPECT_EQ(cfi->Regions[0].SectorBytes, 128u << 10);
    // Both left the flash reading its array.
    std::vector<uint16_t> words(2);
    ASSERT_TRUE(bus.ReadWords(0, words));
    EXPECT_EQ(words, (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
  }
}

TEST_F(NorBusTest, ReadCyclesAndBatchedReadsSeeTheArray) {
  std::vector<uint8_t>& memory = board->NorFlash()->Memory();
  for (size_t i = 0; i < 64; ++i) memory[0x1000 + i] = static_cast<uint8_t>(i * 7 + 1);
  memory[(16u << 20) - 1] = 0x5A;  // the last byte: word 0x7FFFFF, A22 high
  TNORBus bus = OpenBus();
  const uint32_t addresses[] = {0x800, 0x81F, 0x7FFFFF};
  uint16_t words[3] = {};
  ASSERT_TRUE(bus.NORReadCycles(addresses, words));
  EXPECT_EQ(words[0], 0x0801);
  EXPECT_EQ(words[1], 0xBAB3);
  EXPECT_EQ(words[2], 0x5AFF);
  std::vector<uint16_t> batch(32);
  ASSERT_TRUE(bus.ReadWords(0x800, batch));
  for (size_t k = 0; k < batch.size(); ++k) {
    EXPECT_EQ(batch[k], memory[0x1000 + 2 * k] | memory[0x1001 + 2 * k] << 8) << k;
  }
}

TEST_F(NorBusTest, ToggleWaitEndsAtOnceOnAnIdleFlashAndFailsWithAResetOnItsTimeLimit) {
  TNORBus bus = OpenBus();
  EXPECT_TRUE(bus.NORWaitToggle(0x100, 1.0, "Idle"));

  // Programming a 1 over a 0 runs into the flash's time limit: DQ5 with DQ6 toggling.
  ASSERT_TRUE(bus.NORWriteCycles(WordProgram(0x100, 0x0000)));
  ASSERT_TRUE(bus.NORWaitToggle(0x100, 1.0, "Word program"));
  ASSERT_TRUE(bus.NORWriteCycles(WordProgram(0x100, 0xFFFF)));
  EXPECT_FALSE(bus.NORWaitToggle(0x100, 1.0, "Word program"));
  // The reset cycle brought it back to reading its array.
  uint16_t word = 0xFFFF;
  const uint32_t at[] = {0x100};
  ASSERT_TRUE(bus.NORReadCycles(at, {&word, 1}));
  EXPECT_EQ(word, 0x0000);

  // The same on an erase: the FAILED line, then the flash is usable again.
  ASSERT_TRUE(bus.NORWriteCycles(WordProgram(0x100, 0xFFFF)));
  MarkLog();
  EXPECT_FALSE(bus.NORSectorErase(0x0));
  EXPECT_TRUE(Logged("S29GL512N Sector Erase 0x00000000 [Word-Address] FAILED", clRed));
  EXPECT_TRUE(bus.NORSectorErase(0x0));
  EXPECT_TRUE(Logged("S29GL512N Sector Erase 0x00000000 [Word-Address]  OK", clGreen));
}

TEST_F(NorBusTest, AFlashThatTogglesForeverEndsTheWaitAtTheTimeLimit) {
  TNORBus bus = OpenBus();
  board->NorFlash()->SetOperationsHang(true);
  host->TickStep = 100;  // each look at the clock: 100 ms later
  MarkLog();
  EXPECT_FALSE(bus.NORSectorErase(0x20000));
  EXPECT_TRUE(
      LoggedStart("Sector erase at word address 0x00020000: still busy after 20490 ms", clRed));
  EXPECT_TRUE(Logged("S29GL512N Sector Erase 0x00020000 [Word-Address] FAILED", clRed));
  // The reset ended the operation: the flash answers again.
  board->NorFlash()->SetOperationsHang(false);
  EXPECT_EQ(bus.NORReadDeviceID(), 0x007E2101u);
}

// A wait expires once the host's clock has passed the limit and the status reads sent
// would have taken as long at the adapter's TCK (the fastest when not known). The clock
// starts just before its 32-bit wrap; 295 register bits make a scan 10 us at 30 MHz and
// 50 us at 6 MHz, so 10000 and 2000 scans are 100 ms.
TEST(NorDeadline, ExpiresOnlyWhenBothTheHostsClockAndTheScansPassTheLimit) {
  struct TCase {
    uint64_t scans;
    uint32_t elapsedMs;
    uint32_t tckHz;
    bool expired;
  } cases[] = {
      {0, 1'000'000, 30'000'000, false},       // a host held up with nothing sent
      {10'000, 1'000'000, 30'000'000, false},  // the scans just at the limit
      {10'001, 1'000'000, 30'000'000, true},
      // The clock just at the limit: the scans alone do not end it.
      {1'000'000, 100, 30'000'000, false},
      {1'000'000, 101, 30'000'000, true},
      {2'000, 1'000'000, 6'000'000, false},  // a slower adapter: fewer scans take the limit
      {2'001, 1'000'000, 6'000'000, true},
      {2'001, 1'000'000, 0, false},  // TCK not known: counted at the fastest
      {10'001, 1'000'000, 0, true},
  };
  for (const TCase& c : cases) {
    TScriptedHost host;
    host.Clock = 0xFFFFFF00u;
    TNorDeadline deadline(host, 100, 295, c.tckHz);
    host.Clock += c.elapsedMs;
    // Told poll by poll, as the waits do.
    deadline.AddScans(c.scans / 2);
    deadline.AddScans(c.scans - c.scans / 2);
    EXPECT_EQ(deadline.Expired(), c.expired)
        << c.elapsedMs << " ms, " << c.scans << " scans at " << c.tckHz << " Hz";
  }
}

// The AMD waits on a host whose clock has passed every limit at each look (a loaded
// machine, a debugger, a suspended process): the flash's own time decides. A sector
// erase and a page that finish are waited for, and the flash holds the page in the
// erased sector; a page that stays busy still times out with the same line, and the
// reset after it brings the flash back. The board's busy times are four times the
// typical ones, so that a page outlasts the status reads sent with it and the waits poll.
using TPageWords = std::span<const uint16_t, TNORBus::kPageWords>;
constexpr uint32_t kSectorBytes = TNorFlashPart::kNorSectorSize;
constexpr uint32_t kStalledPage = 0x10800;  // word address in sector 1
const char* const kStalledPageLine =
    "Write buffer program at word address 0x00010800: still busy after 21 ms; reset sent";

// The page through the write buffer, with the toggle wait (as the erase before it) or
// with the status reads of its transfer and the data-poll wait after them.
bool ToggleWaitedPage(TNORBus& bus, TPageWords words) {
  return bus.MySpansionWriteBuffer(kStalledPage, words, true, true);
}
bool PolledPage(TNORBus& bus, TPageWords words) {
  return bus.ProgramPage(kStalledPage, words);
}

struct TStalledHostCase {
  const char* name;
  bool (*run)(TNORBus&, TPageWords);
  bool hang;
  const char* redLine;  // for a flash that stays busy
};

void PrintTo(const TStalledHostCase& c, std::ostream* os) {
  *os << c.name;
}

class NorStalledHostTest : public NorBusTest,
                           public ::testing::WithParamInterface<TStalledHostCase> {
 protected:
  void SetUp() override {
    const std::string file = TempFile("slow_board.ini", {});
    WriteScaledDemoBoard(file, "4");
    ConnectTo(file);
    SelectControlLines();
  }
};

TEST_P(NorStalledHostTest, TheFlashsTimeDecides) {
  const TStalledHostCase& c = GetParam();
  std::vector<uint8_t>& memory = board->NorFlash()->Memory();
  // Sector 1 programmed all over, for the erase to clear.
  std::fill_n(memory.begin() + kSectorBytes, kSectorBytes, uint8_t{0x00});
  const std::vector<uint8_t> bytes = Image(2 * TNORBus::kPageWords);
  const std::vector<uint16_t> words = TNorProgrammer::ImageWords(bytes);
  TNORBus bus = OpenBus();
  host->TickStep = 1'000'000;  // each look at the clock: 1000 s later
  ASSERT_TRUE(bus.NORSectorErase(kStalledPage));
  board->NorFlash()->SetOperationsHang(c.hang);
  MarkLog();

  const bool ok = c.run(bus, TPageWords(words.data(), TNORBus::kPageWords));
  if (c.hang) {
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Logged(c.redLine, clRed)) << c.redLine;
    board->NorFlash()->SetOperationsHang(false);
    EXPECT_EQ(bus.NORReadDeviceID(), 0x007E2101u);
    return;
  }
  EXPECT_TRUE(ok);
  std::vector<uint8_t> expected(kSectorBytes, 0xFF);
  std::copy(bytes.begin(), bytes.end(), expected.begin() + (2 * kStalledPage - kSectorBytes));
  EXPECT_EQ(Flash(kSectorBytes, kSectorBytes), expected);
}

INSTANTIATE_TEST_SUITE_P(
    AmdWaits, NorStalledHostTest,
    ::testing::Values(TStalledHostCase{"ToggleWaitedPage", ToggleWaitedPage, false, ""},
                      TStalledHostCase{"PolledPage", PolledPage, false, ""},
                      TStalledHostCase{"ToggleWaitedPageStuck", ToggleWaitedPage, true,
                                       kStalledPageLine},
                      TStalledHostCase{"PolledPageStuck", PolledPage, true, kStalledPageLine}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
