// The Intel command set flash models at their pins: status register, identifier, query,
// programming, erase and block locking.

#include <gtest/gtest.h>

#include "intel_nor_model.h"
#include "sim/nor_host.h"

namespace {

constexpr uint16_t kReady = TIntelNorFlash::kReady;

// 60h/D0h at the block.
void UnlockBlock(TNorHost& h, uint32_t wordAddress) {
  h.Write(wordAddress, 0x60);
  h.Write(wordAddress, 0xD0);
}

TIntelNorFlash P30() {
  return TIntelNorFlash(*SimIntelNorPart("28F640P30B"));
}

TEST(IntelNorFlash, IdentifierQueryAndTheTimesFromTheQuery) {
  TIntelNorFlash f = P30();
  TNorHost h{f};
  h.Write(0x1234, 0x90);  // any address
  EXPECT_EQ(h.Read(0x00), 0x0089);
  EXPECT_EQ(h.Read(0x01), 0x881A);
  EXPECT_EQ(h.Read(0x02), 0x0001);         // block 0 locked at power-up
  EXPECT_EQ(h.Read(0x40000 + 2), 0x0001);  // a main block
  h.Write(0, 0x98);
  EXPECT_EQ(h.Read(0x10), 'Q');
  EXPECT_EQ(h.Read(0x13), 0x01);          // command set 0001h
  EXPECT_EQ(h.Read(0x27), 0x17);          // 8 MiB
  EXPECT_EQ(h.Read(0x2C), 0x02);          // two regions
  EXPECT_EQ(h.Read(0x10A), 'P');          // its extended table
  EXPECT_EQ(h.Read(0x10F) & 0x20, 0x20);  // instant individual block locking
  h.Write(0, 0xFF);
  EXPECT_EQ(h.Read(0x00), 0xFFFF);  // array data again
  EXPECT_DOUBLE_EQ(f.Part().WordProgram, 256e-6);
  EXPECT_DOUBLE_EQ(f.Part().BufferProgram, 512e-6);
  EXPECT_DOUBLE_EQ(f.Part().BlockErase, 1.024);
  EXPECT_EQ(f.Part().BufferWords, 32u);

  TIntelNorFlash c3(*SimIntelNorPart("28F320C3T"));
  EXPECT_EQ(c3.Part().BufferWords, 0u);
  EXPECT_FALSE(SimIntelNorPart("S29GL128N"));
}

// Programs and erases: status while busy and after, what the memory holds, the error bits
// and that they stay until 50h.
TEST(IntelNorFlash, ProgramEraseAndTheirStatus) {
  TIntelNorFlash f = P30();
  TNorHost h{f};
  UnlockBlock(h, 0x4000);  // block 1 (32 KiB parameter blocks: 0x4000 words each)
  // Locked block 0: the program fails with SR.1 and SR.4 and changes nothing.
  h.Write(0x0010, 0x40);
  h.Write(0x0010, 0x1234);
  EXPECT_EQ(h.Read(0), kReady | TIntelNorFlash::kLocked | TIntelNorFlash::kProgramError);
  h.Write(0, 0x50);
  EXPECT_EQ(h.Read(0), kReady);

  h.Write(0x4000, 0x10);  // the second word-program code
  h.Write(0x4000, 0x1234);
  EXPECT_EQ(h.Read(0x4000), 0);  // busy: SR.7 clear, at any address
  h.Wait(256e-6);
  EXPECT_EQ(h.Read(0x4000), kReady);
  h.Write(0, 0xFF);
  EXPECT_EQ(h.Read(0x4000), 0x1234);
  EXPECT_EQ(f.Memory()[0x8000], 0x34);

  // A buffered program of three words, then a count too large for the buffer.
  h.Write(0x4100, 0xE8);
  EXPECT_EQ(h.Read(0x4100), kReady);  // the buffer is free
  h.Write(0x4100, 2);
  for (uint16_t k = 0; k < 3; ++k) h.Write(0x4100 + k, static_cast<uint16_t>(0xA0 + k));
  h.Write(0x4100, 0xD0);
  h.Wait(512e-6);
  EXPECT_EQ(h.Read(0), kReady);
  h.Write(0x4100, 0xE8);
  h.Write(0x4100, 32);
  EXPECT_EQ(h.Read(0), kReady | TIntelNorFlash::kProgramError | TIntelNorFlash::kEraseError);
  h.Write(0, 0x50);
  h.Write(0, 0xFF);
  EXPECT_EQ(h.Read(0x4102), 0xA2);

  h.Write(0x4000, 0x20);
  h.Write(0x4000, 0xD0);
  EXPECT_EQ(h.Read(0), 0);
  h.Wait(1.024);
  EXPECT_EQ(h.Read(0), kReady);
  h.Write(0, 0xFF);
  EXPECT_EQ(h.Read(0x4100), 0xFFFF);

  f.SetVppLow(true);
  h.Write(0x4000, 0x20);
  h.Write(0x4000, 0xD0);
  EXPECT_EQ(h.Read(0), kReady | TIntelNorFlash::kVppLow | TIntelNorFlash::kEraseError);
}

// A locked-down block unlocks only while WP# is high; RESET# locks every block again.
TEST(IntelNorFlash, LockDownHoldsWhileWpIsLowAndResetLocksAgain) {
  TIntelNorFlash f = P30();
  TNorHost h{f};
  f.LockDown(0x20000);
  h.wp = false;
  UnlockBlock(h, 0x10000);
  EXPECT_TRUE(f.Locked(0x20000));
  h.wp = true;
  UnlockBlock(h, 0x10000);
  EXPECT_FALSE(f.Locked(0x20000));
  h.PulseReset();
  EXPECT_TRUE(f.Locked(0x20000));
}

}  // namespace
