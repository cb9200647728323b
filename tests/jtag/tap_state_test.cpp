/*
 * Checks the TAP state helpers against the IEEE 1149.1 diagram. It tests the next state for each
 * (state, TMS) pair, that five TMS ones reset from any state, and that state names are distinct.
 * It also checks the default paths between stable states state by state, and that short names
 * round-trip. StatesOf replays a TTmsPath through NextTapState, so path tests compare every state
 * passed, not just where the path ends.
 */
#include "jtag/tap_state.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

using S = TTapState;

// The state diagram of IEEE 1149.1, written out edge by edge: (state, TMS) -> next.
struct TEdge {
  S from;
  bool tms;
  S to;
};
// 16 states times 2 TMS values give the 32 rows.
constexpr TEdge kDiagram[] = {
    {S::TestLogicReset, 0, S::RunTestIdle},
    {S::TestLogicReset, 1, S::TestLogicReset},
    {S::RunTestIdle, 0, S::RunTestIdle},
    {S::RunTestIdle, 1, S::SelectDR},
    {S::SelectDR, 0, S::CaptureDR},
    {S::SelectDR, 1, S::SelectIR},
    {S::CaptureDR, 0, S::ShiftDR},
    {S::CaptureDR, 1, S::Exit1DR},
    {S::ShiftDR, 0, S::ShiftDR},
    {S::ShiftDR, 1, S::Exit1DR},
    {S::Exit1DR, 0, S::PauseDR},
    {S::Exit1DR, 1, S::UpdateDR},
    {S::PauseDR, 0, S::PauseDR},
    {S::PauseDR, 1, S::Exit2DR},
    {S::Exit2DR, 0, S::ShiftDR},
    {S::Exit2DR, 1, S::UpdateDR},
    {S::UpdateDR, 0, S::RunTestIdle},
    {S::UpdateDR, 1, S::SelectDR},
    {S::SelectIR, 0, S::CaptureIR},
    {S::SelectIR, 1, S::TestLogicReset},
    {S::CaptureIR, 0, S::ShiftIR},
    {S::CaptureIR, 1, S::Exit1IR},
    {S::ShiftIR, 0, S::ShiftIR},
    {S::ShiftIR, 1, S::Exit1IR},
    {S::Exit1IR, 0, S::PauseIR},
    {S::Exit1IR, 1, S::UpdateIR},
    {S::PauseIR, 0, S::PauseIR},
    {S::PauseIR, 1, S::Exit2IR},
    {S::Exit2IR, 0, S::ShiftIR},
    {S::Exit2IR, 1, S::UpdateIR},
    {S::UpdateIR, 0, S::RunTestIdle},
    {S::UpdateIR, 1, S::SelectDR},
};

TEST(TapState, EveryEdgeOfTheDiagram) {
  // Distinct (state, TMS) pairs: a duplicated row shrinks the count, so reaching 32 shows that no
  // edge is missing.
  std::set<std::pair<int, bool>> seen;
  for (const TEdge& e : kDiagram) {
    EXPECT_EQ(NextTapState(e.from, e.tms), e.to)
        << TapStateName(e.from) << " TMS " << e.tms << " gave "
        << TapStateName(NextTapState(e.from, e.tms));
    seen.insert({static_cast<int>(e.from), e.tms});
  }
  EXPECT_EQ(seen.size(), 2u * kTapStateCount);  // the table covers all 32 edges
}

TEST(TapState, FiveOnesReachTestLogicResetFromEveryState) {
  for (int i = 0; i < kTapStateCount; ++i) {
    S s = static_cast<S>(i);
    // Five is the longest way in: from Shift-DR, ones pass Exit1-DR, Update-DR, Select-DR and
    // Select-IR before reaching Test-Logic-Reset.
    for (int k = 0; k < 5; ++k) s = NextTapState(s, true);
    EXPECT_EQ(s, S::TestLogicReset) << TapStateName(static_cast<S>(i));
  }
}

TEST(TapState, NamesAreDistinct) {
  std::set<std::string_view> names;
  // The set drops repeats, so its size equals the state count only if every name differs.
  for (int i = 0; i < kTapStateCount; ++i) names.insert(TapStateName(static_cast<S>(i)));
  EXPECT_EQ(names.size(), static_cast<size_t>(kTapStateCount));
  EXPECT_EQ(TapStateName(S::ShiftDR), "Shift-DR");
}

}  // namespace

namespace {

// The states passed by a path from `from`.
std::vector<S> StatesOf(S from, TTmsPath path) {
  std::vector<S> states;
  for (uint32_t k = 0; k < path.Count; ++k) {
    // TMS bits are taken LSB first, and the state is recorded after each clock, so the start state
    // is not included and a Count of 0 gives an empty list. For example, Run-Test/Idle to Shift-DR
    // is TMS 1,0,0: Tms 1, Count 3.
    from = NextTapState(from, ((path.Tms >> k) & 1u) != 0);
    states.push_back(from);
  }
  return states;
}

// The scan-file players' default paths between the stable states and into the shift
// states, state by state as the SVF standard tabulates them.
TEST(TapState, DefaultPathsFollowTheStandardsTable) {
  using V = std::vector<S>;
  struct TCase {
    S from, to;
    V states;
  } cases[] = {
      {S::TestLogicReset, S::TestLogicReset, {}},
      {S::TestLogicReset, S::RunTestIdle, {S::RunTestIdle}},
      {S::TestLogicReset,
       S::PauseDR,
       {S::RunTestIdle, S::SelectDR, S::CaptureDR, S::Exit1DR, S::PauseDR}},
      {S::TestLogicReset,
       S::PauseIR,
       {S::RunTestIdle, S::SelectDR, S::SelectIR, S::CaptureIR, S::Exit1IR, S::PauseIR}},
      {S::RunTestIdle, S::TestLogicReset, {S::SelectDR, S::SelectIR, S::TestLogicReset}},
      {S::RunTestIdle, S::RunTestIdle, {}},
      {S::RunTestIdle, S::PauseDR, {S::SelectDR, S::CaptureDR, S::Exit1DR, S::PauseDR}},
      {S::RunTestIdle,
       S::PauseIR,
       {S::SelectDR, S::SelectIR, S::CaptureIR, S::Exit1IR, S::PauseIR}},
      {S::PauseDR,
       S::TestLogicReset,
       {S::Exit2DR, S::UpdateDR, S::SelectDR, S::SelectIR, S::TestLogicReset}},
      {S::PauseDR, S::RunTestIdle, {S::Exit2DR, S::UpdateDR, S::RunTestIdle}},
      {S::PauseDR, S::PauseDR, {}},
      {S::PauseDR,
       S::PauseIR,
       {S::Exit2DR, S::UpdateDR, S::SelectDR, S::SelectIR, S::CaptureIR, S::Exit1IR, S::PauseIR}},
      {S::PauseIR,
       S::TestLogicReset,
       {S::Exit2IR, S::UpdateIR, S::SelectDR, S::SelectIR, S::TestLogicReset}},
      {S::PauseIR, S::RunTestIdle, {S::Exit2IR, S::UpdateIR, S::RunTestIdle}},
      {S::PauseIR,
       S::PauseDR,
       {S::Exit2IR, S::UpdateIR, S::SelectDR, S::CaptureDR, S::Exit1DR, S::PauseDR}},
      // Into the shift states: a Pause state goes on shifting its own register.
      {S::RunTestIdle, S::ShiftDR, {S::SelectDR, S::CaptureDR, S::ShiftDR}},
      {S::RunTestIdle, S::ShiftIR, {S::SelectDR, S::SelectIR, S::CaptureIR, S::ShiftIR}},
      {S::TestLogicReset, S::ShiftDR, {S::RunTestIdle, S::SelectDR, S::CaptureDR, S::ShiftDR}},
      {S::PauseDR, S::ShiftDR, {S::Exit2DR, S::ShiftDR}},
      {S::PauseIR, S::ShiftIR, {S::Exit2IR, S::ShiftIR}},
      {S::PauseDR,
       S::ShiftIR,
       {S::Exit2DR, S::UpdateDR, S::SelectDR, S::SelectIR, S::CaptureIR, S::ShiftIR}},
      {S::PauseIR, S::ShiftDR, {S::Exit2IR, S::UpdateIR, S::SelectDR, S::CaptureDR, S::ShiftDR}},
      // From Exit1, where a scan's last bit leaves, on to the end state.
      {S::Exit1DR, S::PauseDR, {S::PauseDR}},
      {S::Exit1DR, S::RunTestIdle, {S::UpdateDR, S::RunTestIdle}},
      {S::Exit1IR, S::TestLogicReset, {S::UpdateIR, S::SelectDR, S::SelectIR, S::TestLogicReset}},
      {S::Exit1IR, S::PauseDR, {S::UpdateIR, S::SelectDR, S::CaptureDR, S::Exit1DR, S::PauseDR}},
  };
  // The full sequence is compared, so a path that ends in the right state by another route still
  // fails.
  for (const TCase& c : cases) {
    const std::optional<TTmsPath> path = DefaultTapPath(c.from, c.to);
    ASSERT_TRUE(path) << TapStateName(c.from) << " -> " << TapStateName(c.to);
    EXPECT_EQ(StatesOf(c.from, *path), c.states)
        << TapStateName(c.from) << " -> " << TapStateName(c.to);
  }
  // No path from or to a passing state.
  EXPECT_FALSE(DefaultTapPath(S::ShiftDR, S::RunTestIdle));
  EXPECT_FALSE(DefaultTapPath(S::RunTestIdle, S::UpdateDR));
}

TEST(TapState, ShortNamesRoundTrip) {
  for (int i = 0; i < kTapStateCount; ++i) {
    const S s = static_cast<S>(i);
    // Each of the states must map back to itself through its short name.
    EXPECT_EQ(TapStateFromShortName(TapStateShortName(s)), s);
  }
  EXPECT_EQ(TapStateShortName(S::PauseDR), "DRPAUSE");
  // A text that is not a short name gives an empty result.
  EXPECT_FALSE(TapStateFromShortName("PAUSE"));
}

}  // namespace
