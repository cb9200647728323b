/*
 * Maps TAP states to their standard and scan-file names, and builds the default TMS path between
 * two states. Both name tables are indexed by the enum's value, so they follow its order.
 * DefaultTapPath appends TMS levels one at a time with Step. It replays what it has so far through
 * WalkTapPath to learn which state it has reached before choosing the next level.
 */
#include "jtag/tap_state.h"

#include <array>

namespace {

constexpr std::array<std::string_view, kTapStateCount> kNames = {
    "Test-Logic-Reset", "Run-Test/Idle",  "Select-DR-Scan", "Capture-DR",
    "Shift-DR",         "Exit1-DR",       "Pause-DR",       "Exit2-DR",
    "Update-DR",        "Select-IR-Scan", "Capture-IR",     "Shift-IR",
    "Exit1-IR",         "Pause-IR",       "Exit2-IR",       "Update-IR"};
constexpr std::array<std::string_view, kTapStateCount> kShortNames = {
    "RESET",    "IDLE",     "DRSELECT",  "DRCAPTURE", "DRSHIFT", "DREXIT1", "DRPAUSE", "DREXIT2",
    "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT",   "IREXIT1", "IRPAUSE", "IREXIT2", "IRUPDATE"};

// Relies on the enum listing Select-DR-Scan through Update-DR next to each other.
bool IsDrSide(TTapState s) {
  return s >= TTapState::SelectDR && s <= TTapState::UpdateDR;
}

// Appends one TMS level to a path.
void Step(TTmsPath& path, bool tms) {
  // Bit Count holds the new level; the longest default path, Pause-DR to Pause-IR, takes 7 bits.
  if (tms) path.Tms |= 1u << path.Count;
  ++path.Count;
}

}  // namespace

std::string_view TapStateName(TTapState s) {
  return kNames[static_cast<size_t>(s)];
}

std::string_view TapStateShortName(TTapState s) {
  return kShortNames[static_cast<size_t>(s)];
}

// Exact match only; "idle" does not find Run-Test/Idle.
std::optional<TTapState> TapStateFromShortName(std::string_view name) {
  for (size_t k = 0; k < kShortNames.size(); ++k) {
    if (kShortNames[k] == name) return static_cast<TTapState>(k);
  }
  return std::nullopt;
}

// E.g. Run-Test/Idle to Shift-IR steps 1 (Select-DR), 1 (Select-IR), 0 (Capture-IR), 0 (Shift-IR):
// Tms 0b0011, Count 4.
std::optional<TTmsPath> DefaultTapPath(TTapState from, TTapState to) {
  using S = TTapState;
  const bool fromExit1 = from == S::Exit1DR || from == S::Exit1IR;
  const bool toShift = to == S::ShiftDR || to == S::ShiftIR;
  if ((!IsStableTapState(from) && !fromExit1) || (!IsStableTapState(to) && !toShift)) {
    return std::nullopt;
  }
  TTmsPath path;
  // A state to itself gives Count 0.
  if (from == to) return path;
  S at = from;
  // Out of a Pause or Exit1 state: on to the same register's Shift or Pause state if
  // that is the goal, else through Update.
  if (from == S::PauseDR || from == S::PauseIR) {
    Step(path, true);  // Exit2
    at = WalkTapPath(from, path);
    if (to == NextTapState(at, false)) {
      Step(path, false);  // Shift
      return path;
    }
  } else if (fromExit1) {
    if (to == NextTapState(from, false)) {
      Step(path, false);  // Pause
      return path;
    }
  }
  // From Exit1 or Exit2 a 1 leads to Update; nothing is added from Run-Test/Idle or
  // Test-Logic-Reset.
  if (at != S::RunTestIdle && at != S::TestLogicReset) Step(path, true);  // Update
  at = WalkTapPath(from, path);
  if (to == S::RunTestIdle) {
    if (at != S::RunTestIdle) Step(path, false);
    return path;
  }
  // Test-Logic-Reset holds on 1, so a 0 first reaches Run-Test/Idle before Select-DR-Scan.
  if (at == S::TestLogicReset) Step(path, false);  // through Run-Test/Idle
  Step(path, true);                                // Select-DR-Scan
  // Three 1s from Select-DR-Scan onward: Select-IR-Scan, then Test-Logic-Reset.
  if (to == S::TestLogicReset) {
    Step(path, true);  // Select-IR-Scan
    Step(path, true);  // Test-Logic-Reset
    return path;
  }
  if (!IsDrSide(to)) Step(path, true);  // Select-IR-Scan
  Step(path, false);                    // Capture
  if (toShift) {
    Step(path, false);  // Shift
  } else {
    Step(path, true);   // Exit1
    Step(path, false);  // Pause
  }
  return path;
}
