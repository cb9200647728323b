// The FT2232 backend through the MPSSE emulator: listing, clocking on each chip type,
// how often it waits for the adapter, and the chip's buffer limits.

#include <gtest/gtest.h>

#include "jtag/backend_rigs.h"
#include "jtag/backends/ftdi/mpsse_encoder.h"

namespace {

const TChainSpec kChain = {{10, 0x0BA00477}};

// The FT2232H contributes one entry per channel (A and B) and the FT232H one, so three in all.
// Each channel appends its letter to the chip's description and serial. Its location is the chip's
// base plus the channel number plus one: 0x31400000 + 1 = 0x31400001 for A, and + 2 for B.
TEST(Ft2232Listing, EveryChannelIsItsOwnEntryWithLetterAndLocation) {
  TFakeJtagChain chain(kChain);
  auto bus = std::make_unique<TEmulatedFtdiBus>();
  bus->AddChip(TFtdiChip::FT2232H, "Dual RS232-HS", "FT5X7Q", 0x31400000, {&chain});
  bus->AddChip(TFtdiChip::FT232H, "Single RS232-HS", "FT9ZZZ", 0x22000000, {&chain});
  TFt2232Adapter adapter(std::move(bus));
  const auto listed = adapter.ListDevices();
  // ASSERT rather than EXPECT, so the indexing below never runs past a shorter listing.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].Description, "Dual RS232-HS A");
  EXPECT_EQ(listed[0].SerialNumber, "FT5X7QA");
  EXPECT_EQ(listed[0].LocationID, 0x31400001u);
  EXPECT_EQ(listed[1].Description, "Dual RS232-HS B");
  EXPECT_EQ(listed[1].SerialNumber, "FT5X7QB");
  EXPECT_EQ(listed[1].LocationID, 0x31400002u);
  EXPECT_EQ(listed[2].Description, "Single RS232-HS A");
}

// The location packs the bus into the top nibble, one nibble per port, and channel + 1 in the
// lowest nibble. For bus 3, ports 1, 4 and channel 0 that gives nibbles 3,1,4,0,0,0,0,1. With
// seven ports only six fit, so port 7 is dropped: 2,1,2,3,4,5,6 then channel 1 + 1 = 2. Bus 18 and
// port 17 wrap to 2 and 1.
TEST(Ft2232Listing, LocationIdIsBusThenPortsThenChannel) {
  const uint8_t ports[] = {1, 4};
  EXPECT_EQ(UsbLocationId(3, ports, 2, 0), 0x31400001u);
  const uint8_t deep[] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(UsbLocationId(2, deep, 7, 1), 0x21234562u);
  const uint8_t big[] = {17};
  EXPECT_EQ(UsbLocationId(18, big, 1, 0), 0x21000001u);  // modulo 16
}

// The first two opens are refused as not found: channel B of an FT2232C, and channel A under a
// location that does not match. An open the bus itself fails is reported differently, as not
// opened. Once the failure is cleared, the same open succeeds.
TEST(Ft2232Open, ChannelsWithoutMpsseAndFailedOpensAreRefused) {
  TFakeJtagChain chain(kChain);
  auto bus = std::make_unique<TEmulatedFtdiBus>();
  // The raw pointer is kept before ownership moves into the adapter, so the test can still switch
  // FailOpens. It stays valid as long as the adapter lives.
  TEmulatedFtdiBus* b = bus.get();
  bus->AddChip(TFtdiChip::FT2232C, "Dual RS232", "FTC001", 0x21000000, {&chain});
  TFt2232Adapter adapter(std::move(bus));
  FTC_HANDLE h = 0;
  EXPECT_EQ(adapter.OpenEx("Dual RS232 B", 0x21000002, &h), FTC_DEVICE_NOT_FOUND);
  EXPECT_EQ(adapter.OpenEx("Dual RS232 A", 0x21000009, &h), FTC_DEVICE_NOT_FOUND);
  b->FailOpens(true);
  EXPECT_EQ(adapter.OpenEx("Dual RS232 A", 0x21000001, &h), FTC_DEVICE_NOT_OPENED);
  b->FailOpens(false);
  EXPECT_EQ(adapter.OpenEx("Dual RS232 A", 0x21000001, &h), FTC_SUCCESS);
}

TEST(Ft2232Clock, TckIsTheChipsBaseOverOnePlusDivisorWithTheHighSpeedClockOffAndOn) {
  // 6 MHz / (1 + n) on every chip, but 30 MHz / (1 + n) on an H-series chip while the
  // high-speed clock is on; JTAG_GetClock and JTAG_SetClock report what the chip runs.
  for (TFtdiChip chip :
       {TFtdiChip::FT2232C, TFtdiChip::FT2232H, TFtdiChip::FT4232H, TFtdiChip::FT232H}) {
    const bool hSeries = ChipFacts(chip).HighSpeed;
    for (bool highSpeed : {false, true}) {
      // 30 MHz needs both the setting and an H-series chip. An FT2232C stays at 6 MHz even with
      // the setting on.
      const uint32_t base = highSpeed && hSeries ? 30000000u : 6000000u;
      // The smallest, a middle and the largest 16-bit divisor. With 65535 the integer division
      // gives 6000000 / 65536 = 91 Hz, or 30000000 / 65536 = 457 Hz.
      for (uint32_t divisor : {0u, 5u, 65535u}) {
        const std::string name = std::string(ChipFacts(chip).Name) + (highSpeed ? " fast " : " ") +
                                 std::to_string(divisor);
        // A fresh rig per combination, so no clock state carries from one case to the next.
        auto rig = OnFakeChain(FtdiRig, kChain, chip);
        rig->library.SetHighSpeedClock(highSpeed);
        rig->library.RefreshListing();
        const auto& info = rig->library.Listing().front().Info;
        FTC_HANDLE h = 0;
        ASSERT_EQ(rig->library.JTAG_OpenEx(info.Description, info.LocationID, &h), FTC_SUCCESS);
        ASSERT_EQ(rig->library.JTAG_InitDevice(h, divisor), FTC_SUCCESS) << rig->emulator->Error();
        // The emulator's decoded TCK and the fake chain's clock must agree, so the chip and the
        // chain run at the same rate.
        EXPECT_EQ(rig->emulator->TckHz(), base / (1 + divisor)) << name;
        EXPECT_EQ(rig->chain->clockHz, base / (1 + divisor)) << name;
        uint32_t hz = 0;
        // JTAG_GetClock takes a divisor, not a handle. It answers for whichever adapter is open.
        ASSERT_EQ(rig->library.JTAG_GetClock(divisor, &hz), FTC_SUCCESS);
        EXPECT_EQ(hz, base / (1 + divisor)) << name;
        TClockMode mode;
        ASSERT_EQ(rig->library.GetClockMode(h, &mode), FTC_SUCCESS);
        EXPECT_EQ(mode.HighSpeedCapable, hSeries) << name;
        EXPECT_EQ(mode.HighSpeed, highSpeed && hSeries) << name;
        // Init must leave the chain in Run-Test/Idle.
        EXPECT_TRUE(rig->chain->InIdle());
        // Divisor 1 halves the base (30 MHz to 15 MHz, or 6 MHz to 3 MHz). The check on TckHz
        // proves that SetClock reprograms the chip at once, not at the next init.
        ASSERT_EQ(rig->library.JTAG_SetClock(h, 1, &hz), FTC_SUCCESS);
        EXPECT_EQ(hz, base / 2) << name;
        EXPECT_EQ(rig->emulator->TckHz(), base / 2) << name;
        // An empty Error() means the emulator accepted every byte the backend sent.
        EXPECT_EQ(rig->emulator->Error(), "") << name;
      }
    }
  }
}

// Two chips on one bus with the high-speed setting on and divisor 2. The H chip runs 30 MHz / 3 =
// 10 MHz; the C chip ignores the setting and runs 6 MHz / 3 = 2 MHz. GetClock follows the adapter
// opened last, and falls back to the remaining one after a close.
TEST(Ft2232Clock, TheSettingTakesEffectAtInitAndGetClockAnswersForTheAdapterOpenedLast) {
  TFakeJtagChain fast(kChain), slow(kChain);
  auto bus = std::make_unique<TEmulatedFtdiBus>();
  const size_t h = bus->AddChip(TFtdiChip::FT2232H, "Dual RS232-HS", "FTH", 0x31000000, {&fast});
  const size_t c = bus->AddChip(TFtdiChip::FT2232C, "Dual RS232", "FTC", 0x32000000, {&slow});
  // References are taken while the bus is still reachable; the emulators then live inside the
  // adapter that lib owns.
  TMpsseEmulator& hChip = bus->Emulator(h);
  TMpsseEmulator& cChip = bus->Emulator(c);
  TJtagLibrary lib;
  lib.AddBackend(std::make_unique<TFt2232Adapter>(std::move(bus)));
  lib.SetHighSpeedClock(true);
  FTC_HANDLE fastHandle = 0, slowHandle = 0;
  uint32_t hz = 0;
  ASSERT_EQ(lib.JTAG_OpenEx("Dual RS232-HS A", 0x31000001, &fastHandle), FTC_SUCCESS);
  ASSERT_EQ(lib.JTAG_InitDevice(fastHandle, 2), FTC_SUCCESS);
  ASSERT_EQ(lib.JTAG_GetClock(2, &hz), FTC_SUCCESS);
  EXPECT_EQ(hz, 10000000u);
  ASSERT_EQ(lib.JTAG_OpenEx("Dual RS232 A", 0x32000001, &slowHandle), FTC_SUCCESS);
  ASSERT_EQ(lib.JTAG_InitDevice(slowHandle, 2), FTC_SUCCESS);
  ASSERT_EQ(lib.JTAG_GetClock(2, &hz), FTC_SUCCESS);
  EXPECT_EQ(hz, 2000000u);
  EXPECT_EQ(cChip.TckHz(), 2000000u);
  ASSERT_EQ(lib.JTAG_Close(slowHandle), FTC_SUCCESS);
  ASSERT_EQ(lib.JTAG_GetClock(2, &hz), FTC_SUCCESS);
  EXPECT_EQ(hz, 10000000u);

  // Cleared, the open H chip keeps its clock until its next init, as a new divisor does.
  lib.SetHighSpeedClock(false);
  // The setting is cleared but there has been no init yet, so divide-by-5 stays off and divisor 0
  // still gives 30 MHz / 1.
  ASSERT_EQ(lib.JTAG_SetClock(fastHandle, 0, &hz), FTC_SUCCESS);
  EXPECT_EQ(hz, 30000000u);
  EXPECT_EQ(hChip.TckHz(), 30000000u);
  // Init applies the cleared setting: divide-by-5 goes back on and TCK drops to 6 MHz.
  ASSERT_EQ(lib.JTAG_InitDevice(fastHandle, 0), FTC_SUCCESS);
  EXPECT_TRUE(hChip.DivideBy5());
  EXPECT_EQ(hChip.TckHz(), 6000000u);
  ASSERT_EQ(lib.JTAG_GetClock(0, &hz), FTC_SUCCESS);
  EXPECT_EQ(hz, 6000000u);
  EXPECT_EQ(hChip.Error() + cChip.Error(), "");

  // With nothing open: 6 MHz / (1 + n), whatever the setting.
  lib.SetHighSpeedClock(true);
  ASSERT_EQ(lib.JTAG_Close(fastHandle), FTC_SUCCESS);
  ASSERT_EQ(lib.JTAG_GetClock(0, &hz), FTC_SUCCESS);
  EXPECT_EQ(hz, 6000000u);
  TClockMode mode;
  // After JTAG_Close the handle is no longer accepted.
  EXPECT_EQ(lib.GetClockMode(fastHandle, &mode), FTC_INVALID_HANDLE);
}

// Each instance opens channel A of the chip under test on a two-device chain and initialises it
// with divisor 0. TearDown then requires that the emulator rejected nothing during the test.
class Ft2232Batches : public ::testing::TestWithParam<TFtdiChip> {
 protected:
  void SetUp() override {
    rig = OnFakeChain(FtdiRig, TChainSpec{{4, 0x1234567F}, {10, 0x0BA00477}}, GetParam());
    rig->library.RefreshListing();
    const auto& info = rig->library.Listing().front().Info;
    ASSERT_EQ(rig->library.JTAG_OpenEx(info.Description, info.LocationID, &h), FTC_SUCCESS);
    ASSERT_EQ(rig->library.JTAG_InitDevice(h, 0), FTC_SUCCESS);
  }
  void TearDown() override { EXPECT_EQ(rig->emulator->Error(), ""); }
  std::unique_ptr<TBackendRig> rig;
  FTC_HANDLE h = 0;
};

TEST_P(Ft2232Batches, WriteOnlyWorkStreamsAndABatchThatReadsWaitsOnce) {
  TJtagLibrary& lib = rig->library;
  const std::vector<uint8_t> data(125, 0xC3);
  // The baseline already counts the wait from init's sync, so the checks below count only new
  // waits.
  const uint32_t waits = rig->emulator->SendImmediateCount();
  // Fifty immediate 1000-bit writes that read nothing must not trigger a single send immediate.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(lib.JTAG_Write(h, kDataRegister, 1000, data.data(), 125, 2), FTC_SUCCESS);
  }
  EXPECT_EQ(rig->emulator->SendImmediateCount(), waits);  // nothing waited for
  // 200 queued 1000-bit writes plus one 64-bit read form one batch; only its single read makes it
  // wait, once.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(lib.JTAG_AddDeviceWriteCmd(h, kDataRegister, 1000, data.data(), 125, 2), FTC_SUCCESS);
  }
  ASSERT_EQ(lib.JTAG_AddDeviceWriteReadCmd(h, kDataRegister, 64, data.data(), 8, 2), FTC_SUCCESS);
  // Counted from here, so only the USB writes of the execute are measured.
  const uint32_t writes = rig->emulator->WriteCount();
  std::vector<uint8_t> out(8);
  uint32_t returned = 0;
  ASSERT_EQ(lib.JTAG_ExecuteCmdSequence(h, out.data(), 8, &returned), FTC_SUCCESS);
  // 64 bits read back arrive as 8 bytes.
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(rig->emulator->SendImmediateCount(), waits + 1);
  // One MPSSE buffer, handed over in a few large writes.
  EXPECT_LE(rig->emulator->WriteCount() - writes, 4u);
}

TEST_P(Ft2232Batches, ReadBackLargerThanTheChipBufferNeverOverrunsIt) {
  // Chain detection's 8000-bit read-back, on every chip: replies are fetched in
  // segments that fit, and the bits still arrive in order.
  TJtagLibrary& lib = rig->library;
  std::vector<uint8_t> ones(1000, 0xFF), zeros(1000, 0), out(1000);
  // All ones into the instruction registers selects BYPASS on each device.
  ASSERT_EQ(lib.JTAG_Write(h, kInstructionRegister, 8000, ones.data(), 1000, 2), FTC_SUCCESS);
  // Shifting zeros leaves a 0 in each device's one-bit bypass register.
  ASSERT_EQ(lib.JTAG_Write(h, kDataRegister, 8000, zeros.data(), 1000, 2), FTC_SUCCESS);
  uint32_t returned = 0;
  // Shifting 8000 ones pushes out the two stored zeros first, then ones. Bits leave LSB first, so
  // the first byte reads 1111 1100 = 0xFC.
  ASSERT_EQ(lib.JTAG_WriteRead(h, kDataRegister, 8000, ones.data(), 1000, out.data(), &returned, 2),
            FTC_SUCCESS);
  EXPECT_EQ(returned, 1000u);
  EXPECT_EQ(out[0], 0xFC);  // two devices in BYPASS: two zeros first
  for (size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0xFF) << i;
  // Ceiling division of the 1000 reply bytes by the chip's per-segment budget. A budget of 384,
  // for example, would give (1000 + 383) / 384 = 3 segments.
  const size_t segments = (1000 + ReplyBudget(GetParam()) - 1) / ReplyBudget(GetParam());
  EXPECT_LE(rig->emulator->SendImmediateCount(), 1 + segments);  // plus init's sync
}

INSTANTIATE_TEST_SUITE_P(Chips, Ft2232Batches,
                         ::testing::Values(TFtdiChip::FT2232C, TFtdiChip::FT2232H,
                                           TFtdiChip::FT232H),
                         [](const auto& info) {
                           // Turns each parameter into its chip name for the test name; the final
                           // branch covers FT232H, the only other value listed.
                           return std::string(info.param == TFtdiChip::FT2232C   ? "FT2232C"
                                              : info.param == TFtdiChip::FT2232H ? "FT2232H"
                                                                                 : "FT232H");
                         });

// Each stream must make Write return false, with Error() starting with the given text. The
// unknown-opcode case first sets the low pins (0x80), so the opcode is its only fault.
TEST(MpsseEmulator, RefusesWhatTheChipWouldNotRun) {
  struct TCase {
    const char* name;
    TFtdiChip chip;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"unknown", TFtdiChip::FT2232H, {0x80, 0x08, 0x0B, 0x9E}, "unknown MPSSE command 0x9E"},
      {"H-only on C", TFtdiChip::FT2232C, {0x8B}, "H-series command 0x8B sent to an FT2232C/D"},
      {"unconfigured pins", TFtdiChip::FT2232H, {0x4B, 0x00, 0x01}, "clocking before"},
      {"overrun", TFtdiChip::FT2232C,
       [] {
         // A read of 0x01FF + 1 = 512 bytes, more reply than an FT2232C can hold.
         std::vector<uint8_t> b{0x80, 0x08, 0x0B, 0x28, 0xFF, 0x01};  // read 512 bytes
         return b;
       }(),
       "reply buffer overrun"},
  };
  for (const TCase& c : cases) {
    TFakeJtagChain chain(kChain);
    TMpsseEmulator emulator(c.chip, chain);
    EXPECT_FALSE(emulator.Write(c.bytes.data(), c.bytes.size())) << c.name;
    // rfind with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(emulator.Error().rfind(c.error, 0), 0u) << c.name << ": " << emulator.Error();
  }
}

// Divide-by-5 is on at reset, so an H chip starts at 60 / 5 / 2 = 6 MHz. 0x8A turns it off: 30
// MHz. Divisor 0x0002 (low byte first) gives 30 / 3 = 10 MHz, and 0x8B then restores 6 / 3 = 2
// MHz. Divisor 0xFFFF gives 30000000 / 65536 = 457 Hz.
TEST(MpsseEmulator, TckIsHalfTheMasterClockOverOnePlusDivisor) {
  // The master clock: 12 MHz, or 60 MHz on an H-series chip with divide-by-5 off (it is
  // on at reset).
  struct TCase {
    TFtdiChip chip;
    std::vector<uint8_t> bytes;
    uint32_t tckHz;
  } cases[] = {
      {TFtdiChip::FT2232H, {}, 6000000},
      {TFtdiChip::FT2232H, {0x8A}, 30000000},
      {TFtdiChip::FT232H, {0x8A, 0x86, 0x02, 0x00}, 10000000},
      {TFtdiChip::FT4232H, {0x8A, 0x86, 0x02, 0x00, 0x8B}, 2000000},
      {TFtdiChip::FT2232H, {0x86, 0xFF, 0xFF, 0x8A}, 457},
      {TFtdiChip::FT2232C, {0x86, 0x02, 0x00}, 2000000},
  };
  for (const TCase& c : cases) {
    TFakeJtagChain chain(kChain);
    TMpsseEmulator emulator(c.chip, chain);
    // The empty stream must also be accepted, leaving the reset clock.
    ASSERT_TRUE(emulator.Write(c.bytes.data(), c.bytes.size())) << emulator.Error();
    EXPECT_EQ(emulator.TckHz(), c.tckHz) << ChipFacts(c.chip).Name << " " << c.bytes.size();
  }
}

TEST(MpsseEmulator, AnswersTheSyncOpcodeAtOnceAndOtherRepliesOnSendImmediate) {
  TFakeJtagChain chain(kChain);
  TMpsseEmulator emulator(TFtdiChip::FT2232H, chain);
  // The stream sets the pins, then sends the invalid opcode 0xAA and 0x81 (read the low pins).
  const std::vector<uint8_t> setup{0x80, 0x08, 0x0B, 0xAA, 0x81};
  ASSERT_TRUE(emulator.Write(setup.data(), setup.size()));
  uint8_t reply[4] = {};
  // Only the bad-command echo 0xFA 0xAA is readable at once. The pin reading waits for the flush
  // 0x87.
  ASSERT_EQ(emulator.Read(reply, 4), 2);
  EXPECT_EQ(reply[0], 0xFA);
  EXPECT_EQ(reply[1], 0xAA);
  const uint8_t flush = 0x87;
  ASSERT_TRUE(emulator.Write(&flush, 1));
  ASSERT_EQ(emulator.Read(reply, 4), 1);
  EXPECT_EQ(reply[0], 0x08);  // TMS high, TCK and TDI low
}

}  // namespace
