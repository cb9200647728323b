/*
 * Exercises the S29GL flash models at their pins through TNorHost, by reading status and data back
 * after bus writes, waits and RESET# or WP# changes. Most checks are tables of TStep that RunSteps
 * executes in order on one host. Unlocked builds the AA/55 prefix of a command and Join splices
 * prefixes and bodies into one table. Time only passes through the host's Wait, so a table's 'T'
 * steps decide whether an operation is still busy. Each table or test gets its own model, so no
 * flash state carries from one case to the next.
 */
#include "nor_flash_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/nor_host.h"

namespace {

// Steps of a command table.
struct TStep {
  // 'W' write, 'R' read, 'G' DQ6 toggles at the address, 'T' wait (value = µs),
  // 'X' RESET# pulse.
  char op;
  // Passed to the host unchanged, so it is a byte address on a byte-mode host, as in CfiQuery's
  // second table.
  uint32_t address;
  // Data to write for 'W', expected data for 'R', microseconds for 'T'; 'G' and 'X' ignore it.
  uint32_t value;
  // 'R' compares only the bits set here, e.g. {'R', 0x1234, 0x80, 0x80} checks just that DQ7 reads
  // 1.
  uint16_t mask = 0xFFFF;
};

// A failed expectation is reported with its step index and the remaining steps still run; an op
// letter not handled below does nothing.
void RunSteps(TNorHost& host, const std::vector<TStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const TStep& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (s.op) {
      case 'W':
        host.Write(s.address, static_cast<uint16_t>(s.value));
        break;
      case 'R':
        EXPECT_EQ(host.Read(s.address) & s.mask, s.value & s.mask);
        break;
      case 'G': {
        // Two reads back to back must differ in DQ6, which the tables use as the sign that an
        // operation is still running.
        const uint16_t a = host.Read(s.address), b = host.Read(s.address);
        EXPECT_NE(a & TS29GLFlash::kDQ6, b & TS29GLFlash::kDQ6);
        break;
      }
      case 'T':
        // Wait takes seconds, so a value of 100 waits 100e-6 s.
        host.Wait(s.value * 1e-6);
        break;
      case 'X':
        host.PulseReset();
        break;
    }
  }
}

// The unlock cycles go to word addresses 555h and 2AAh, so these steps suit only a word-mode host.
std::vector<TStep> Unlocked(uint32_t a, uint16_t cmd) {
  return {{'W', 0x555, 0xAA}, {'W', 0x2AA, 0x55}, {'W', a, cmd}};
}

// Concatenates the tables in the order given.
std::vector<TStep> Join(std::initializer_list<std::vector<TStep>> parts) {
  std::vector<TStep> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Size doubles per type, 16, 32 and 64 MiB. After 90h the words at 00h, 01h and 0Fh are the same
// for every type and only 0Eh differs. 0x20002 reads the protection of the sector at 0x20000 as 0,
// and a write of F0F0h returns to array reads, where the erased word reads FFFFh.
TEST(S29GLFlash, AutoselectCodesPerType) {
  const struct {
    TS29GLType type;
    uint16_t id2;
    uint32_t size;
  } cases[] = {{TS29GLType::S29GL128N, 0x2221, 16u << 20},
               {TS29GLType::S29GL256N, 0x2222, 32u << 20},
               {TS29GLType::S29GL512N, 0x2223, 64u << 20}};
  for (const auto& c : cases) {
    TS29GLFlash f(c.type);
    TNorHost host{f};
    EXPECT_EQ(f.Size(), c.size);
    RunSteps(host, Join({Unlocked(0x555, 0x90),
                         {{'R', 0x00, 0x0001},
                          {'R', 0x01, 0x227E},
                          {'R', 0x0E, c.id2},
                          {'R', 0x0F, 0x2201},
                          {'R', 0x20002, 0x0000},
                          {'W', 0x000, 0xF0F0},
                          {'R', 0x01, 0xFFFF}}}));
  }
}

TEST(S29GLFlash, ByteModeAutoselectAndUnlockAddresses) {
  TS29GLFlash f(TS29GLType::S29GL256N);
  TNorHost host{f, true};
  host.Command(0x90);
  // Byte addresses are word addresses doubled and give the word's low byte: word 01h (227Eh) reads
  // as byte 02h = 7Eh, word 0Eh (2222h) as 1Ch = 22h.
  EXPECT_EQ(host.Read(0x00), 0x01);
  EXPECT_EQ(host.Read(0x02), 0x7E);
  EXPECT_EQ(host.Read(0x1C), 0x22);
  EXPECT_EQ(host.Read(0x1E), 0x01);
  host.Write(0, 0xF0);
  // Byte program at an odd byte address: the high byte of word 0x10.
  host.Command(0xA0);
  host.Write(0x21, 0x12);
  host.Wait(1e-3);
  EXPECT_EQ(host.Read(0x21), 0x12);
  // Memory is bytes with a word's low byte first, so byte 0x21 is the high byte of word 0x10 and
  // byte 0x20 stays erased.
  EXPECT_EQ(f.Memory()[0x21], 0x12);
  EXPECT_EQ(f.Memory()[0x20], 0xFF);
  // In word mode the same word reads 12FF.
  host.byteMode = false;
  EXPECT_EQ(host.Read(0x10), 0x12FF);
}

TEST(S29GLFlash, CfiQuery) {
  TS29GLFlash f(TS29GLType::S29GL512N);
  TNorHost host{f};
  // 27h holds log2 of the size: 1Ah gives 2^26 bytes, 64 MiB. Per CFI, 2Dh/2Eh hold the sector
  // count minus one (01FFh, 512 sectors) and 2Fh/30h hold the size in 256-byte units (0200h, 128
  // KiB), and 512 x 128 KiB is also 64 MiB.
  RunSteps(host, {{'W', 0x55, 0x98},
                  {'R', 0x10, 'Q'},
                  {'R', 0x11, 'R'},
                  {'R', 0x12, 'Y'},
                  {'R', 0x27, 0x1A},
                  {'R', 0x2A, 0x05},
                  {'R', 0x2C, 0x01},
                  {'R', 0x2D, 0xFF},
                  {'R', 0x2E, 0x01},
                  {'R', 0x2F, 0x00},
                  {'R', 0x30, 0x02},
                  {'W', 0, 0xF0},
                  {'R', 0x10, 0xFFFF}});
  TS29GLFlash g(TS29GLType::S29GL128N);
  TNorHost byteHost{g, true};
  // The same query in byte mode: 98h at byte 0xAA (word 55h), 27h read at 0x4E gives 18h, 16 MiB,
  // and 2Dh at 0x5A gives 7Fh, 128 sectors.
  RunSteps(byteHost, {{'W', 0xAA, 0x98}, {'R', 0x20, 'Q'}, {'R', 0x4E, 0x18}, {'R', 0x5A, 0x7F}});
}

// Word-mode command sequences on an S29GL128N, checked through the bus.
TEST(S29GLFlash, CommandSequences) {
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
  };
  // A word program of A55Ah reads DQ7 as 1, the complement of bit 7, until done. The buffer count
  // is words minus one, 3 loading four, and 16 would be seventeen, over the sixteen-word page that
  // also ends at 0x2000F. A buffer abort sets DQ1, which F0h alone leaves set. The sector erase
  // tables wait 60 µs past the DQ3 = 0 window; two sectors need more than 1 s.
  const std::vector<TCase> cases = {
      {"word program: DQ7 complement and DQ6 toggle while busy, data afterwards",
       Join({Unlocked(0x555, 0xA0),
             {{'W', 0x1234, 0xA55A},
              {'R', 0x1234, 0x80, 0x80},
              {'G', 0x1234, 0},
              {'R', 0x1234, 0x00, TS29GLFlash::kDQ5},
              {'T', 0, 100},
              {'R', 0x1234, 0xA55A},
              {'R', 0x1234, 0xA55A}}})},
      {"a write without the unlock cycles changes nothing",
       {{'W', 0x1234, 0x0000}, {'W', 0x555, 0xA0}, {'W', 0x1234, 0x0000}, {'R', 0x1234, 0xFFFF}}},
      {"unlock cycles compare A10-A0 only",
       Join({{{'W', 0x7D555, 0xAA}, {'W', 0x1AAA, 0x55}, {'W', 0x3555, 0x90}},
             {{'R', 0x01, 0x227E}, {'W', 0, 0xF0}}})},
      {"reset in the middle of an unlock sequence",
       {{'W', 0x555, 0xAA},
        {'W', 0x000, 0xF0},
        {'W', 0x555, 0xA0},
        {'W', 0x40, 0x0000},
        {'R', 0x40, 0xFFFF}}},
      {"programming a 0 to 1 times out with DQ5 until reset",
       Join({Unlocked(0x555, 0xA0),
             {{'W', 0x10, 0x0000}, {'T', 0, 100}},
             Unlocked(0x555, 0xA0),
             {{'W', 0x10, 0x00FF},
              {'T', 0, 100},
              {'R', 0x10, 0x20, 0x20},
              {'G', 0x10, 0},
              {'W', 0x000, 0xF0},
              {'R', 0x10, 0x0000}}})},
      {"write buffer programs its words", Join({{{'W', 0x555, 0xAA},
                                                 {'W', 0x2AA, 0x55},
                                                 {'W', 0x20000, 0x25},
                                                 {'W', 0x20000, 3},
                                                 {'W', 0x20008, 0x1111},
                                                 {'W', 0x20009, 0x2222},
                                                 {'W', 0x2000A, 0x3333},
                                                 {'W', 0x2000B, 0x0044},
                                                 {'W', 0x20000, 0x29}},
                                                {{'R', 0x20008, 0x80, 0x80},
                                                 {'G', 0x20000, 0},
                                                 {'T', 0, 300},
                                                 {'R', 0x20008, 0x1111},
                                                 {'R', 0x20009, 0x2222},
                                                 {'R', 0x2000A, 0x3333},
                                                 {'R', 0x2000B, 0x0044},
                                                 {'R', 0x2000C, 0xFFFF}}})},
      {"write buffer: a load outside the page aborts; only the abort reset clears DQ1",
       {{'W', 0x555, 0xAA},
        {'W', 0x2AA, 0x55},
        {'W', 0x20000, 0x25},
        {'W', 0x20000, 1},
        {'W', 0x2000F, 0x0000},
        {'W', 0x20010, 0x0000},
        {'R', 0x20000, TS29GLFlash::kDQ1, TS29GLFlash::kDQ1},
        {'G', 0x20000, 0},
        {'W', 0x000, 0xF0},
        {'R', 0x20000, TS29GLFlash::kDQ1, TS29GLFlash::kDQ1},
        {'W', 0x555, 0xAA},
        {'W', 0x2AA, 0x55},
        {'W', 0x555, 0xF0},
        {'R', 0x2000F, 0xFFFF},
        {'R', 0x20010, 0xFFFF}}},
      {"write buffer: a word count over 15 aborts",
       {{'W', 0x555, 0xAA},
        {'W', 0x2AA, 0x55},
        {'W', 0x20000, 0x25},
        {'W', 0x20000, 16},
        {'R', 0x20000, TS29GLFlash::kDQ1, TS29GLFlash::kDQ1}}},
      {"write buffer: anything but 29 after the last load aborts",
       {{'W', 0x555, 0xAA},
        {'W', 0x2AA, 0x55},
        {'W', 0x20000, 0x25},
        {'W', 0x20000, 0},
        {'W', 0x20000, 0x1234},
        {'W', 0x20000, 0x30},
        {'R', 0x20000, TS29GLFlash::kDQ1, TS29GLFlash::kDQ1},
        {'W', 0x555, 0xAA},
        {'W', 0x2AA, 0x55},
        {'W', 0x555, 0xF0},
        {'R', 0x20000, 0xFFFF}}},
      {"write buffer: a load in another sector aborts",
       {{'W', 0x555, 0xAA},
        {'W', 0x2AA, 0x55},
        {'W', 0x20000, 0x25},
        {'W', 0x20000, 0},
        {'W', 0x30000, 0x1234},
        {'R', 0x20000, TS29GLFlash::kDQ1, TS29GLFlash::kDQ1}}},
      {"sector erase: window with DQ3 = 0, then DQ3 = 1, DQ2 toggles in the sector only",
       Join({Unlocked(0x555, 0xA0),
             {{'W', 0x30000, 0x0000}, {'T', 0, 100}},
             Unlocked(0x555, 0xA0),
             {{'W', 0x40000, 0x0000}, {'T', 0, 100}},
             Unlocked(0x555, 0x80),
             Unlocked(0x30000, 0x30),
             {{'R', 0x30000, 0x00, TS29GLFlash::kDQ3 | TS29GLFlash::kDQ7},
              {'T', 0, 60},
              {'R', 0x30000, TS29GLFlash::kDQ3, TS29GLFlash::kDQ3 | TS29GLFlash::kDQ7},
              {'G', 0x30000, 0},
              {'T', 0, 400000},
              {'R', 0x30000, 0x08, 0x08},
              {'T', 0, 200000},
              {'R', 0x30000, 0xFFFF},
              {'R', 0x40000, 0x0000}}})},
      {"sector erase: a second SA/30 in the window adds a sector",
       Join({Unlocked(0x555, 0xA0),
             {{'W', 0x50000, 0x0000}, {'T', 0, 100}},
             Unlocked(0x555, 0x80),
             Unlocked(0x30000, 0x30),
             {{'W', 0x50000, 0x30}, {'T', 0, 1100000}, {'R', 0x50000, 0xFFFF}}})},
      {"RESET# low ends an erase and returns to reading",
       Join({Unlocked(0x555, 0x80),
             Unlocked(0x555, 0x10),
             {{'T', 0, 100},
              {'R', 0x0, TS29GLFlash::kDQ3, TS29GLFlash::kDQ3},
              {'X', 0, 0},
              {'R', 0x0, 0xFFFF},
              {'R', 0x0, 0xFFFF}}})},
  };
  // A new S29GL128N per case, so a case left busy or aborted cannot affect the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TS29GLFlash f(TS29GLType::S29GL128N);
    TNorHost host{f};
    RunSteps(host, c.steps);
  }
}

TEST(S29GLFlash, StatusReadsAndTheResetPin) {
  TS29GLFlash f(TS29GLType::S29GL128N);
  TNorHost host{f};
  // Zeroed memory makes an erase that finished visible as FFFFh and one cut short as 0000h.
  std::fill(f.Memory().begin(), f.Memory().end(), 0x00);
  // DQ2 toggles on reads of the erasing sector and stays put elsewhere during a
  // sector erase.
  host.Command(0x80);
  host.Unlock();
  host.Write(0x60000, 0x30);
  host.Wait(100e-6);
  const uint16_t in1 = host.Read(0x60000), in2 = host.Read(0x60000);
  EXPECT_NE(in1 & TS29GLFlash::kDQ2, in2 & TS29GLFlash::kDQ2);
  const uint16_t out1 = host.Read(0x70000), out2 = host.Read(0x70000);
  EXPECT_EQ(out1 & TS29GLFlash::kDQ2, out2 & TS29GLFlash::kDQ2);
  // True while the sector erase runs; RESET# ends it, so nothing depends on time any more.
  EXPECT_TRUE(f.TimeDependent());
  host.PulseReset();
  EXPECT_FALSE(f.TimeDependent());
  EXPECT_EQ(host.Read(0x70000), 0x0000);  // array data again

  // Chip erase takes sectors x 0.5 s; with the scale factor a thousandth of that.
  TS29GLFlash g(TS29GLType::S29GL128N, 0.001);
  TNorHost h{g};
  std::fill(g.Memory().begin(), g.Memory().end(), 0x00);
  h.Command(0x80);
  h.Command(0x10);
  h.Wait(0.063);
  EXPECT_NE(h.Read(0) & TS29GLFlash::kDQ3, 0);
  h.Wait(0.002);
  EXPECT_EQ(h.Read(0), 0xFFFF);
  EXPECT_TRUE(
      std::all_of(g.Memory().begin(), g.Memory().end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(S29GLFlash, WriteProtectGuardsTheHighestSector) {
  TS29GLFlash f(TS29GLType::S29GL128N);
  TNorHost host{f};
  host.wp = false;
  // Word address of sector 127, the highest of the 128 sectors of 0x10000 words.
  const uint32_t top = 127u << 16;
  host.Command(0xA0);
  // With WP# low this program is ignored, so no wait is needed before the next command.
  host.Write(top + 5, 0x0000);
  host.Command(0xA0);
  host.Write(5, 0x0000);
  host.Wait(1e-3);
  EXPECT_EQ(host.Read(top + 5), 0xFFFF);
  EXPECT_EQ(host.Read(5), 0x0000);
  host.Command(0x90);
  // Autoselect at sector address plus 2 reports the highest sector protected (1) and sector 0
  // unprotected (0).
  EXPECT_EQ(host.Read(top + 2), 0x0001);
  EXPECT_EQ(host.Read(2), 0x0000);
}

}  // namespace
