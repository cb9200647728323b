#pragma once
// What the captures say about the board. Each receiver of a net (every pin with an
// input cell, a driver's own read-back included) is compared with the level the plan
// expects in each vector; a net whose receivers all follow passes. Otherwise:
//
//   stuck at 0/1   no receiver follows and all read one level throughout
//   open driver    the receivers miss the code exactly in the vectors one driver drives,
//                  while that driver's own read-back (if it has one) follows
//   open           a receiver reads one level throughout while others follow
//   short          a receiver reads another net's code (that net dominant), or the AND
//                  or the OR of both codes (wired-AND, wired-OR); two nets "stuck" at
//                  the level the AND or OR of complementary codes gives are one short
//   unexplained    anything else, with the bits read and expected
//
// Pins and nets are named as the netlist names them. A good board gives no finding.

#include <cstdint>
#include <string>
#include <vector>

#include "conntest/board_model.h"
#include "conntest/patterns.h"

// [vector][device][cell]: the boundary register as captured after the vector was
// applied (0 or 1 per cell; a device without a BSDL file has no cells).
using TCaptures = std::vector<std::vector<std::vector<uint8_t>>>;

enum class TFindingKind : uint8_t { StuckAt0, StuckAt1, Open, OpenDriver, Short, Unexplained };
enum class TShortKind : uint8_t { WiredAnd, WiredOr, Dominant };

struct TFinding {
  TFindingKind Kind = TFindingKind::Unexplained;
  // Board net indexes: the net; for a short both, the dominant one first.
  std::vector<size_t> Nets;
  // The pins that show it ("U2 pin 7 (P00)"); for an open driver, the driver.
  std::vector<std::string> Pins;
  TShortKind Short = TShortKind::WiredAnd;
  std::string Text;  // "open: U2 pin 7 (P00) does not follow net /LED driven by U1 pin 12 (TOUT0)"
};

enum class TNetVerdict : uint8_t { Passed, Failed, NotTested };

struct TDiagnosis {
  std::vector<TFinding> Findings;
  std::vector<TNetVerdict> Verdict;  // per board net
  bool Passed() const { return Findings.empty(); }
};

// Throws EPinloomError when the captures do not have the plan's vectors and the
// devices' cells.
TDiagnosis Diagnose(const TConnBoard& board, const TTestPlan& plan, const TCaptures& captures);
