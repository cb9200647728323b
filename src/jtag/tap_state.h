#pragma once
// The IEEE 1149.1 TAP controller as a pure function of its state and TMS, and the
// paths between its stable states that scan-file players (SVF) walk by default.

#include <cstdint>
#include <optional>
#include <string_view>

enum class TTapState : uint8_t {
  TestLogicReset,
  RunTestIdle,
  SelectDR,
  CaptureDR,
  ShiftDR,
  Exit1DR,
  PauseDR,
  Exit2DR,
  UpdateDR,
  SelectIR,
  CaptureIR,
  ShiftIR,
  Exit1IR,
  PauseIR,
  Exit2IR,
  UpdateIR,
};

constexpr int kTapStateCount = 16;

// The state after one rising edge of TCK with the given TMS level.
constexpr TTapState NextTapState(TTapState s, bool tms) {
  using S = TTapState;
  switch (s) {
    case S::TestLogicReset:
      return tms ? S::TestLogicReset : S::RunTestIdle;
    case S::RunTestIdle:
      return tms ? S::SelectDR : S::RunTestIdle;
    case S::SelectDR:
      return tms ? S::SelectIR : S::CaptureDR;
    case S::CaptureDR:
      return tms ? S::Exit1DR : S::ShiftDR;
    case S::ShiftDR:
      return tms ? S::Exit1DR : S::ShiftDR;
    case S::Exit1DR:
      return tms ? S::UpdateDR : S::PauseDR;
    case S::PauseDR:
      return tms ? S::Exit2DR : S::PauseDR;
    case S::Exit2DR:
      return tms ? S::UpdateDR : S::ShiftDR;
    case S::UpdateDR:
      return tms ? S::SelectDR : S::RunTestIdle;
    case S::SelectIR:
      return tms ? S::TestLogicReset : S::CaptureIR;
    case S::CaptureIR:
      return tms ? S::Exit1IR : S::ShiftIR;
    case S::ShiftIR:
      return tms ? S::Exit1IR : S::ShiftIR;
    case S::Exit1IR:
      return tms ? S::UpdateIR : S::PauseIR;
    case S::PauseIR:
      return tms ? S::Exit2IR : S::PauseIR;
    case S::Exit2IR:
      return tms ? S::UpdateIR : S::ShiftIR;
    case S::UpdateIR:
      return tms ? S::SelectDR : S::RunTestIdle;
  }
  return S::TestLogicReset;
}

// The state's name as the standard writes it, e.g. "Shift-DR".
std::string_view TapStateName(TTapState s);
// Its short name in scan files (SVF, OpenOCD): "RESET", "IDLE", "DRSHIFT", ...
std::string_view TapStateShortName(TTapState s);
// The state a short name means (letter case as written); nothing for an unknown name.
std::optional<TTapState> TapStateFromShortName(std::string_view name);

// The states a TAP may rest in between scans while TCK runs: Test-Logic-Reset,
// Run-Test/Idle, Pause-DR and Pause-IR.
constexpr bool IsStableTapState(TTapState s) {
  return s == TTapState::TestLogicReset || s == TTapState::RunTestIdle || s == TTapState::PauseDR ||
         s == TTapState::PauseIR;
}
// The TMS level that keeps a stable state: 1 in Test-Logic-Reset, 0 elsewhere.
constexpr bool HoldingTms(TTapState s) {
  return s == TTapState::TestLogicReset;
}

// TMS levels in time order: bit k is the k-th.
struct TTmsPath {
  uint32_t Tms = 0;
  uint32_t Count = 0;
};

// The default path of scan-file players: from a stable state (or Exit1-DR/IR, where a
// scan's last bit leaves) to a stable state or into Shift-DR/IR. A Pause state goes on
// to its own Shift state through Exit2 (the shift continues, nothing is captured);
// every other way leaves through Update, then Select-DR-Scan (Run-Test/Idle only when
// it is the goal), so that e.g. Pause-DR to Pause-DR passes Update-DR and Capture-DR.
// A stable state to itself is no move. Nothing for other pairs.
std::optional<TTmsPath> DefaultTapPath(TTapState from, TTapState to);

// The state after a TMS path.
constexpr TTapState WalkTapPath(TTapState s, TTmsPath path) {
  for (uint32_t k = 0; k < path.Count; ++k) s = NextTapState(s, ((path.Tms >> k) & 1u) != 0);
  return s;
}
