#include "remote_bitbang_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "sim_board.h"

namespace {

// A chunk of OpenOCD requests: five TMS ones and a zero (reset, idle), then the walk
// to Shift-DR and 32 reads of the IDCODE nearest TDO, with LED and unknown requests
// mixed in.
// One TCK cycle's requests: TCK low with TMS and TDI, a TDO read, TCK high.
void Cycle(std::string& s, bool tms, bool tdi, bool read) {
  const char low = static_cast<char>('0' + (tms ? 2 : 0) + (tdi ? 1 : 0));
  s += low;
  if (read) s += 'R';
  s += static_cast<char>(low + 4);
}

std::string IdcodeRequests() {
  std::string s = "Bb";
  auto bit = [&s](bool tms, bool tdi, bool read) { Cycle(s, tms, tdi, read); };
  for (int i = 0; i < 5; ++i) bit(true, false, false);
  bit(false, false, false);
  bit(true, false, false);   // Select-DR
  bit(false, false, false);  // Capture-DR
  bit(false, false, false);  // Shift-DR
  s += "Zz?";
  for (int i = 0; i < 32; ++i) bit(i == 31, false, true);
  return s;
}

TEST(RemoteBitbang, AnswersReadsInOrderAndIgnoresTheRest) {
  auto board = LoadSimBoard(DemoBoardPath());
  std::string reply;
  EXPECT_TRUE(
      ProcessRemoteBitbang(*board, IdcodeRequests().data(), IdcodeRequests().size(), reply));
  ASSERT_EQ(reply.size(), 32u);
  uint32_t id = 0;
  for (int i = 0; i < 32; ++i)
    id |= static_cast<uint32_t>(reply[static_cast<size_t>(i)] == '1') << i;
  EXPECT_EQ(id, 0x0E6D256Bu);  // the IOX, nearest TDO
  EXPECT_EQ(board->TapState(), TTapState::Exit1DR);
}

// Runs of shift cycles are taken at the scan level: the same answers, registers and
// pins as clocked pin by pin (a board recording its JTAG pins takes every request
// alone). Requests: an instruction scan, then DR scans of the whole chain with reads
// on some bits, a lone 'R' after a high TCK, whole and in chunks of 7 and 1.
TEST(RemoteBitbang, ShiftRunsAnswerAsPinByPin) {
  std::string s;
  auto bit = [&s](bool tms, bool tdi, bool read) { Cycle(s, tms, tdi, read); };
  for (int i = 0; i < 5; ++i) bit(true, false, false);
  bit(false, false, false);
  for (int t : {1, 1, 0, 0}) bit(t != 0, false, false);  // Shift-IR
  for (int k = 0; k < 20; ++k) bit(k == 19, k < 8 || k >= 12, k % 3 == 0);
  for (int t : {1, 0}) bit(t != 0, false, false);
  for (int scan = 0; scan < 3; ++scan) {
    for (int t : {1, 0, 0}) bit(t != 0, false, false);  // Shift-DR
    for (int k = 0; k < 124; ++k) bit(k == 123, (k * 7 + scan) % 5 < 2, (k + scan) % 4 != 0);
    s += 'R';
    for (int t : {1, 0}) bit(t != 0, false, false);
  }
  const std::string dir = ::testing::TempDir();
  auto slow = LoadSimBoard(DemoBoardPath());
  slow->StartVcd(dir + "pinloom_shift_run.vcd", {"JTAG.TCK"}, true);
  std::string expected;
  ASSERT_TRUE(ProcessRemoteBitbang(*slow, s.data(), s.size(), expected));
  for (size_t chunk : {s.size(), size_t{7}, size_t{1}}) {
    auto fast = LoadSimBoard(DemoBoardPath());
    std::string reply;
    for (size_t at = 0; at < s.size(); at += chunk) {
      ASSERT_TRUE(
          ProcessRemoteBitbang(*fast, s.data() + at, std::min(chunk, s.size() - at), reply));
    }
    EXPECT_EQ(reply, expected) << chunk;
    EXPECT_EQ(fast->NowPs(), slow->NowPs());
    for (size_t c = 0; c < fast->Device(1).BoundaryLength(); ++c) {
      ASSERT_EQ(fast->Device(1).UpdateLatch(static_cast<uint32_t>(c)),
                slow->Device(1).UpdateLatch(static_cast<uint32_t>(c)))
          << c;
    }
  }
  std::remove((dir + "pinloom_shift_run.vcd").c_str());
}

TEST(RemoteBitbang, TrstAndQuit) {
  auto board = LoadSimBoard(DemoBoardPath());
  std::string reply;
  const std::string walk = "0426";  // TMS 0 then 1 with clock edges: Idle, Select-DR
  ProcessRemoteBitbang(*board, walk.data(), walk.size(), reply);
  EXPECT_EQ(board->TapState(), TTapState::SelectDR);
  ProcessRemoteBitbang(*board, "t", 1, reply);  // TRST asserted
  EXPECT_EQ(board->TapState(), TTapState::TestLogicReset);
  ProcessRemoteBitbang(*board, "04", 2, reply);
  EXPECT_EQ(board->TapState(), TTapState::TestLogicReset);  // held
  ProcessRemoteBitbang(*board, "r04", 3, reply);
  EXPECT_EQ(board->TapState(), TTapState::RunTestIdle);
  EXPECT_FALSE(ProcessRemoteBitbang(*board, "0Q4R", 4, reply));
  EXPECT_EQ(board->TapState(), TTapState::RunTestIdle);  // nothing after Q
  EXPECT_TRUE(reply.empty());
}

}  // namespace
