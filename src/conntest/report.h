#pragma once
// The connection test's result as a user reads it: one row per net (failing nets first)
// with its class, status and diagnosis, the coverage per class, and the JUnit XML that
// CI servers and production dashboards read (one test case per net).

#include <string>
#include <vector>

#include "conntest/board_model.h"
#include "conntest/connection_runner.h"
#include "conntest/patterns.h"

struct TNetRow {
  size_t Net = 0;  // index into the board's nets
  std::string Name;
  TNetClass Class = TNetClass::Untestable;
  TNetVerdict Verdict = TNetVerdict::NotTested;
  std::string Diagnosis;          // the findings naming the net, "; " between them
  std::vector<std::string> Pins;  // the pins the findings name ("U2 pin 7 (P00)")
};

// Every net of the board; failed nets first, then passed, then the rest, each in
// netlist order. Without a completed run every net is "not tested".
std::vector<TNetRow> NetRows(const TConnBoard& board, const TConnRun& run);

// A boundary-scan pin of a net that failed, for a view that marks it on the package:
// the device's chain position and the pin's port element, and what is wrong there in
// a few words ("stuck at 1", "open", "short with /SCL (wired-AND)", "on a net with an
// open pin") and in the findings' words. A pin on several findings has them joined by
// "; ".
struct TPinFault {
  int32_t Position = -1;
  std::string Port;  // "TIN0", "D(3)"
  std::string Net;
  std::string Text;
  std::string Findings;
};

// Every boundary-scan pin of every net a finding names, net by net in the findings'
// order; none without a completed run.
std::vector<TPinFault> FailingPins(const TConnBoard& board, const TConnRun& run);

const char* VerdictName(TNetVerdict verdict);  // "passed", "failed", "not tested"
// "stuck-at-0", "stuck-at-1", "open", "open-driver", "short", "unexplained".
const char* FindingKindName(TFindingKind kind);

// "testable: 31 nets, 62 pins", one line per class.
std::vector<std::string> CoverageLines(const TConnBoard& board);

// "31 nets coded in 5 bits: 11 vectors (2*ceil(log2(n+2)) = 10, +1 released)".
std::string PlanLine(const TTestPlan& plan);

// The vectors as text, one line per vector: the code bit of every coded net.
std::vector<std::string> PatternLines(const TConnBoard& board, const TTestPlan& plan);

// The JUnit XML document: a test suite "connection test" with one test case per net
// (class name = the net's class); failed nets carry a <failure> with the diagnosis,
// untested nets are <skipped>; a run that did not complete is one <error> case.
std::string JUnitXml(const TConnBoard& board, const TConnRun& run);
