/*
 * Runs the scan engine against a fake three-device chain and checks what reaches the chain and
 * what comes back. It covers instruction and data scans at each position, the bypass padding added
 * for the other devices, and realignment of the read-back so the selected device's bits start at
 * bit 0. It also covers write-only and queued modes, and refusal of impossible scans before
 * anything reaches the adapter. SetUp detects the chain once per test, so each test begins with
 * three known devices and deterministic pin values.
 */
#include <gtest/gtest.h>

#include <random>

#include "jtag/chain_fixture.h"

namespace {

class ScanEngineTest : public ChainFixture {
 protected:
  // Three devices: IR lengths 6, 10, 8 (index 0 nearest TDI), boundary registers of
  // 5, 100 and 3 cells with their own capture patterns.
  void SetUp() override {
    // The last three entries carry the IDCODEs and IR lengths of the three fake devices connected
    // below.
    SetDatabase({{"Entry0", "00000000", 2},
                 {"Near TDI", "01111111", 6},
                 {"Middle", "02222223", 10},
                 {"Near TDO", "03333333", 8}});
    Connect({Device(6, 0x01111111, 5), Device(10, 0x02222223, 100), Device(8, 0x03333333, 3)});
    // A fixed seed makes the pin values, and so every read-back comparison, the same on each run.
    std::mt19937 random(3);
    for (TFakeDevice& d : fake->Devices) {
      for (size_t k = 0; k < d.Pins.size(); ++k) d.Pins[k] = (random() & 1u) != 0;
    }
    // If detection finds anything but three devices, the ASSERT ends the test before it runs
    // against a wrong chain.
    session.DetectChain();
    ASSERT_EQ(session.ScanEngine.Chain().DeviceCount, 3);
  }

  // Loads a boundary-register instruction (opcode 2) into the device at `p`.
  void SelectBoundaryRegister(int32_t p) {
    // Only bit 1 is set, so the image is the value 2 read LSB first; for IR length 6 that is
    // 0,1,0,0,0,0.
    for (uint32_t k = 0; k < fake->Devices[p].IRLength; ++k)
      PutBit(session.ScanEngine.WriteArea(), k, k == 1);
    ASSERT_EQ(session.ScanEngine.ScanIR(p, fake->Devices[p].IRLength), FTC_SUCCESS);
  }

  // Bits at `bits` and beyond are left untouched, so a later, shorter fill can leave stale bits
  // above it.
  void FillImage(uint32_t bits, uint32_t seed) {
    std::mt19937 random(seed);
    for (uint32_t k = 0; k < bits; ++k)
      PutBit(session.ScanEngine.WriteArea(), k, (random() & 1u) != 0);
  }
  // Unpacks the first `bits` bits of a packed area with GetBit, so it can be compared with the
  // fake's bool vectors.
  std::vector<bool> ImageBits(const uint8_t* area, size_t bits) {
    std::vector<bool> out(bits);
    for (size_t k = 0; k < bits; ++k) out[k] = GetBit(area, k);
    return out;
  }
  // Bit k becomes 2^k. This holds for up to 64 bits, and the IR lengths here are at most 10.
  uint64_t ImageValue(uint32_t bits) {
    uint64_t v = 0;
    for (uint32_t k = 0; k < bits; ++k)
      v |= uint64_t{GetBit(session.ScanEngine.WriteArea(), k)} << k;
    return v;
  }
};

TEST_F(ScanEngineTest, InstructionScanAtEveryPositionPadsTheOthersWithBypass) {
  for (int32_t p = 0; p < 3; ++p) {
    const uint32_t n = fake->Devices[p].IRLength;
    FillImage(n, 10 + p);
    // Snapshot of the first 4 bytes (32 bits, enough for the 10-bit IR) to prove that the scan
    // leaves them unchanged.
    const std::vector<uint8_t> image(session.ScanEngine.BSRImage().begin(),
                                     session.ScanEngine.BSRImage().begin() + 4);
    ASSERT_EQ(session.ScanEngine.ScanIR(p, n), FTC_SUCCESS) << p;
    EXPECT_EQ(fake->Scans.back().Bits, 24u) << p;  // 6 + 10 + 8, as in the example
    for (int32_t j = 0; j < 3; ++j) {
      const TFakeDevice& d = fake->Devices[j];
      EXPECT_EQ(d.Instruction, j == p ? ImageValue(n) : d.BypassOpcode()) << p << " " << j;
    }
    // The image is untouched and the read-back is the selected IR's capture, ...01.
    EXPECT_EQ(std::vector<uint8_t>(session.ScanEngine.BSRImage().begin(),
                                   session.ScanEngine.BSRImage().begin() + 4),
              image);
    // The expected capture is bit 0 set and the rest clear, at bit 0 of the read area whatever the
    // position, because of realignment.
    std::vector<bool> capture(n, false);
    capture[0] = true;
    EXPECT_EQ(ImageBits(session.ScanEngine.ReadArea(), n), capture) << p;
  }
}

TEST_F(ScanEngineTest, DataScanAtEveryPositionRealignsTheReadBack) {
  for (int32_t p = 0; p < 3; ++p) {
    // The selected device in a boundary-register instruction, the others in BYPASS.
    SelectBoundaryRegister(p);

    // The boundary register sizes are 5, 100 and 3 cells for positions 0, 1 and 2.
    const auto n = static_cast<uint32_t>(fake->Devices[p].Pins.size());
    FillImage(n, 20 + p);
    const std::vector<bool> image = ImageBits(session.ScanEngine.WriteArea(), n);
    ASSERT_EQ(session.ScanEngine.ScanDR(p, n), FTC_SUCCESS);
    // At position 1 this is 100 + 1 + 1 = 102 bits.
    EXPECT_EQ(fake->Scans.back().Bits, n + 2) << p;  // one bypass bit per other device
    EXPECT_EQ(fake->Devices[p].Driven, image) << p;
    // The read area is realigned, so its first n bits are the selected device's captured pins, not
    // the bypass bits ahead of them.
    EXPECT_EQ(ImageBits(session.ScanEngine.ReadArea(), n), fake->Devices[p].Pins) << p;
    EXPECT_EQ(ImageBits(session.ScanEngine.WriteArea(), n), image) << p;
  }
}

TEST_F(ScanEngineTest, PaddingOrderInTheStream) {
  // Position 0: no bypass bits after the data; position 2: none before it.
  struct Case {
    int32_t position;
    bool instruction;
    uint32_t ahead;   // bits of the devices between the selected one and TDO
    uint32_t behind;  // bits of the devices between TDI and the selected one
  };
  for (const Case& c : std::vector<Case>{{0, true, 18, 0},
                                         {1, true, 8, 6},
                                         {2, true, 0, 16},
                                         {0, false, 2, 0},
                                         {1, false, 1, 1},
                                         {2, false, 0, 2}}) {
    // The 12-bit length matches no device's real register; the engine pads around whatever length
    // it is given.
    const uint32_t n = 12;
    // Clears 16 bits, which covers the 12, and marks bit 3 so the data's place in the stream can
    // be found.
    std::fill_n(session.ScanEngine.WriteArea(), 2, uint8_t{0});
    PutBit(session.ScanEngine.WriteArea(), 3, true);
    ASSERT_EQ(c.instruction ? session.ScanEngine.ScanIR(c.position, n)
                            : session.ScanEngine.ScanDR(c.position, n),
              FTC_SUCCESS);
    const TFakeChainAdapter::TScan& scan = fake->Scans.back();
    // The instruction case at position 0 gives 18 + 12 + 0 = 30 bits; the data case at position 1
    // gives 1 + 12 + 1 = 14 bits.
    ASSERT_EQ(scan.Bits, c.ahead + n + c.behind);
    for (uint32_t k = 0; k < scan.Bits; ++k) {
      // Stream bits before `ahead` belong to devices nearer TDO. Every padding bit must be 1, and
      // inside the data only the marked bit 3 is set.
      const bool inData = k >= c.ahead && k < c.ahead + n;
      EXPECT_EQ(GetBit(scan.Data.data(), k), inData ? k - c.ahead == 3 : true)
          << c.position << " " << c.instruction << " bit " << k;
    }
  }
}

TEST_F(ScanEngineTest, RepeatedShiftCurrentDataKeepsTheCellsInPlace) {
  session.SelectDevice(1);
  for (uint32_t k = 0; k < 10; ++k) PutBit(session.ScanEngine.WriteArea(), k, k == 1);
  // The third setting is the byte count, (bits + 7) / 8: 2 for these 10 bits and 13 for the 100
  // below.
  session.ScanEngine.SetSettings({true, static_cast<int32_t>(10), static_cast<int32_t>(2)});
  ASSERT_TRUE(session.ScanEngine.ShiftCurrentData().Ok());

  FillImage(100, 5);
  const std::vector<bool> image = ImageBits(session.ScanEngine.WriteArea(), 100);
  session.ScanEngine.SetSettings({false, static_cast<int32_t>(100), static_cast<int32_t>(13)});
  ASSERT_TRUE(session.ScanEngine.ShiftCurrentData().Ok());
  // Shifting the same image twice must leave the cells where the first shift put them, with no
  // offset building up between shifts.
  ASSERT_TRUE(session.ScanEngine.ShiftCurrentData().Ok());
  EXPECT_EQ(fake->Devices[1].Driven, image);
  EXPECT_EQ(static_cast<int32_t>(session.ScanEngine.LastShift().Status), 0);
  EXPECT_EQ(session.ScanEngine.LastShift().Bytes, 13);
}

TEST_F(ScanEngineTest, WriteOnlyLeavesTheReadAreaAlone) {
  session.SetMode({true, false});
  // The 0x5A fill makes any write into the read area visible.
  std::fill_n(session.ScanEngine.ReadArea(), 16, uint8_t{0x5A});
  FillImage(100, 9);
  ASSERT_EQ(session.ScanEngine.ScanDR(1, 100), FTC_SUCCESS);
  EXPECT_FALSE(fake->Scans.back().Read);
  // The realignment moves read bits 1 ... 100 down, over the unchanged contents.
  std::vector<uint8_t> stale(16, 0x5A);
  // At position 1 one bypass bit lies ahead of the data, so realignment shifts the untouched
  // contents down by one bit.
  CopyBits(stale.data(), 1, stale.data(), 0, 100);
  EXPECT_EQ(std::vector<uint8_t>(session.ScanEngine.ReadArea(), session.ScanEngine.ReadArea() + 16),
            stale);
}

TEST_F(ScanEngineTest, QueuedScansReachTheChainWhenExecuted) {
  SelectBoundaryRegister(1);
  // The loop runs both the read-and-write case and the write-only case through the queue.
  for (bool writeOnly : {false, true}) {
    session.SetMode({writeOnly, true});
    const size_t scans = fake->Scans.size();
    FillImage(100, 11);
    const std::vector<bool> image = ImageBits(session.ScanEngine.WriteArea(), 100);
    ASSERT_EQ(session.ScanEngine.ScanDR(1, 100), FTC_SUCCESS);
    FillImage(100, 12);  // the queued copy was taken at the call
    // While queued, nothing reaches the chain until the command sequence is executed.
    EXPECT_EQ(fake->Scans.size(), scans);
    ASSERT_EQ(fake->Queue.size(), 1u);
    EXPECT_EQ(fake->Queue[0].Read, !writeOnly);
    uint32_t returned = 0;
    ASSERT_EQ(
        session.Adapter.Library().JTAG_ExecuteCmdSequence(
            session.Adapter.Handle(), session.ScanEngine.ReadArea(), kReadAreaSize, &returned),
        FTC_SUCCESS);
    EXPECT_EQ(fake->Scans.size(), scans + 1);
    EXPECT_EQ(fake->Devices[1].Driven, image);
  }
}

TEST_F(ScanEngineTest, ShortReadFails) {
  // The fake returns one byte fewer than asked for.
  fake->ShortBy = 1;
  session.SelectDevice(1);
  session.ScanEngine.SetSettings({false, static_cast<int32_t>(100), static_cast<int32_t>(13)});
  EXPECT_FALSE(session.ScanEngine.ShiftCurrentData().Ok());
  EXPECT_EQ(static_cast<int32_t>(session.ScanEngine.LastShift().Status), 256);
  // A short read counts no bytes at all rather than a partial result.
  EXPECT_EQ(session.ScanEngine.LastShift().Bytes, 0);
}

TEST_F(ScanEngineTest, ImpossibleScansAreRefusedBeforeTheAdapter) {
  struct Case {
    const char* what;
    int32_t position;
    int32_t bits;
  };
  const size_t scans = fake->Scans.size();
  for (const Case& c : std::vector<Case>{{"no position", -1, 100},
                                         {"outside the chain", 3, 100},
                                         {"0 bits", 1, 0},
                                         {"longer than the write area", 1, 65535 * 8 - 1}}) {
    session.SelectDevice(c.position);
    session.ScanEngine.SetSettings(
        {false, static_cast<int32_t>(c.bits), static_cast<int32_t>((c.bits + 7) / 8)});
    EXPECT_FALSE(session.ScanEngine.ShiftCurrentData().Ok()) << c.what;
    EXPECT_EQ(static_cast<int32_t>(session.ScanEngine.LastShift().Status),
              static_cast<int32_t>(kScanRefusedStatus))
        << c.what;
    EXPECT_EQ(session.ScanEngine.LastShift().Bytes, 0) << c.what;
  }
  // No refused case added a scan, so each was stopped before the adapter.
  EXPECT_EQ(fake->Scans.size(), scans);
  // Without a detected chain.
  session.ScanEngine.SetChain(TJTAG_Chain{});
  EXPECT_EQ(session.ScanEngine.ScanDR(0, 8), kScanRefusedStatus);
  EXPECT_EQ(fake->Scans.size(), scans);
}

TEST_F(ScanEngineTest, SingleDeviceScansAreNotPadded) {
  // The three-device backend is cleared before a single device is connected in its place.
  session.Adapter.Library().ClearBackends();
  Connect({Device(4, 0x0A0B0C0D, 100)});
  session.DetectChain();
  ASSERT_EQ(session.ScanEngine.Chain().DeviceCount, 1);
  ASSERT_EQ(session.ScanEngine.ScanDR(0, 100), FTC_SUCCESS);
  EXPECT_EQ(fake->Scans.back().Bits, 100u);
  // 100 bits need 13 bytes: ceil(100 / 8).
  EXPECT_EQ(fake->Scans.back().Data.size(), 13u);
}

}  // namespace
