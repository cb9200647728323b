/*
 * Turns a board and a connection run into what a user reads: net rows sorted by verdict, per-pin
 * faults, coverage and plan lines, the vectors as text, and a JUnit XML document. NetRows and
 * FailingPins read the run's findings only when the run completed, and each attaches a finding to
 * every net it names. JUnitXml is built from NetRows, so its counts and case order match the rows.
 * VerdictName and FindingKindName index their name tables by the enum's value, so each table's
 * order must follow its enum's declared order.
 */
#include "conntest/report.h"

#include <algorithm>
#include <cstdint>

namespace {

// Failed first, then passed, then not tested.
int Rank(TNetVerdict v) {
  // The ranks 0, 1 and 2 are the only sort key in NetRows.
  return v == TNetVerdict::Failed ? 0 : v == TNetVerdict::Passed ? 1 : 2;
}

// Only the five XML special characters are replaced, so the result fits inside a double-quoted
// attribute. Bytes below 0x20 other than newline and tab are dropped. Bytes of 0x80 and up pass
// unchanged, so UTF-8 names survive.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 has no place for other control characters.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
    }
  }
  return out;
}

}  // namespace

const char* VerdictName(TNetVerdict verdict) {
  static const char* const kNames[] = {"passed", "failed", "not tested"};
  return kNames[static_cast<size_t>(verdict)];
}

const char* FindingKindName(TFindingKind kind) {
  static const char* const kNames[] = {"stuck-at-0",  "stuck-at-1", "open",
                                       "open-driver", "short",      "unexplained"};
  return kNames[static_cast<size_t>(kind)];
}

// Every net starts as not tested. A verdict is copied only from a completed run, and only where
// the diagnosis has an entry for that index, so nets past the end of a shorter Verdict vector stay
// not tested.
std::vector<TNetRow> NetRows(const TConnBoard& board, const TConnRun& run) {
  std::vector<TNetRow> rows;
  for (size_t n = 0; n < board.Nets.size(); ++n) {
    TNetRow row{n, board.Nets[n].Name, board.Nets[n].Class, TNetVerdict::NotTested, {}, {}};
    if (run.Completed && n < run.Diagnosis.Verdict.size()) row.Verdict = run.Diagnosis.Verdict[n];
    rows.push_back(std::move(row));
  }
  if (run.Completed) {
    for (const TFinding& f : run.Diagnosis.Findings) {
      for (const size_t n : f.Nets) {
        // The rows are still in netlist order here, because sorting comes last, so the net index
        // addresses its row directly. A net named by two findings gets "A; B" as its diagnosis,
        // and each pin is listed once.
        TNetRow& row = rows[n];
        row.Diagnosis += (row.Diagnosis.empty() ? "" : "; ") + f.Text;
        for (const std::string& pin : f.Pins)
          if (std::find(row.Pins.begin(), row.Pins.end(), pin) == row.Pins.end())
            row.Pins.push_back(pin);
      }
    }
  }
  // The stable sort keeps netlist order within a rank: nets 0 passed, 1 failed, 2 passed come out
  // as 1, 0, 2.
  std::stable_sort(rows.begin(), rows.end(), [](const TNetRow& a, const TNetRow& b) {
    return Rank(a.Verdict) < Rank(b.Verdict);
  });
  return rows;
}

namespace {

// What a finding says about one pin of a net it names.
std::string PinFaultText(const TConnBoard& board, const TFinding& f, size_t net,
                         const TBoardPin& pin) {
  // Whether the finding lists this very pin by its Describe() text; this chooses between "open"
  // and "on a net with an open pin".
  const bool named = std::find(f.Pins.begin(), f.Pins.end(), pin.Describe()) != f.Pins.end();
  switch (f.Kind) {
    case TFindingKind::StuckAt0:
      return "stuck at 0";
    case TFindingKind::StuckAt1:
      return "stuck at 1";
    case TFindingKind::Open:
    case TFindingKind::OpenDriver:
      return named ? "open" : "on a net with an open pin";
    case TFindingKind::Short: {
      // A short names two nets, and each side's text names the other one. The dominant case always
      // names the finding's first net, whichever side the pin is on. With Nets {3, 7}, a pin on
      // net 7 reads "short with <net 3> (<net 3> dominant)".
      const size_t other = f.Nets[0] == net ? f.Nets[1] : f.Nets[0];
      const std::string how = f.Short == TShortKind::WiredAnd ? "wired-AND"
                              : f.Short == TShortKind::WiredOr
                                  ? "wired-OR"
                                  : board.Nets[f.Nets[0]].Name + " dominant";
      return "short with " + board.Nets[other].Name + " (" + how + ")";
    }
    case TFindingKind::Unexplained:
      break;
  }
  // Unexplained findings, and any kind the switch does not return for, end here.
  return named ? "reads unexpected levels" : "on a net that fails";
}

void Append(std::string& to, const std::string& text) {
  to += (to.empty() ? "" : "; ") + text;
}

}  // namespace

std::vector<TPinFault> FailingPins(const TConnBoard& board, const TConnRun& run) {
  std::vector<TPinFault> faults;
  if (!run.Completed) return faults;
  // Per net, the place of its first pin in `faults`, so that findings add to it.
  std::vector<size_t> first(board.Nets.size(), SIZE_MAX);
  for (const TFinding& f : run.Diagnosis.Findings) {
    for (const size_t n : f.Nets) {
      const TBoardNet& net = board.Nets[n];
      // The first finding that names a net adds one entry per pin, in the net's pin order. Later
      // findings reuse those entries at first[n] + p, so a net's pins stay together. If faults
      // held 4 entries when a 3-pin net first appeared, its pins are entries 4, 5 and 6.
      if (first[n] == SIZE_MAX) {
        first[n] = faults.size();
        for (const TBoardPin& pin : net.Pins)
          faults.push_back({board.Devices[pin.Device].Position, pin.Port, net.Name, {}, {}});
      }
      for (size_t p = 0; p < net.Pins.size(); ++p) {
        TPinFault& fault = faults[first[n] + p];
        Append(fault.Text, PinFaultText(board, f, n, net.Pins[p]));
        Append(fault.Findings, f.Text);
      }
    }
  }
  return faults;
}

std::vector<std::string> CoverageLines(const TConnBoard& board) {
  const auto coverage = board.Coverage();
  std::vector<std::string> lines;
  for (size_t c = 0; c < kNetClassCount; ++c)
    lines.push_back(std::string(NetClassName(static_cast<TNetClass>(c))) + ": " +
                    std::to_string(coverage[c].Nets) + " nets, " +
                    std::to_string(coverage[c].Pins) + " pins");
  return lines;
}

std::string PlanLine(const TTestPlan& plan) {
  // The bracketed figure is the minimum for CodedNets: 6 nets give MinimumCodeBits 3, shown as 6.
  // It sits beside VectorCount, which also counts the released vector and grows when CodeBits
  // exceeds the minimum.
  return std::to_string(plan.CodedNets) + " nets coded in " + std::to_string(plan.CodeBits) +
         " bits: " + std::to_string(plan.VectorCount()) +
         " vectors (2*ceil(log2(n+2)) = " + std::to_string(2 * MinimumCodeBits(plan.CodedNets)) +
         (plan.ReleaseVector ? ", +1 with the drivers released)" : ")");
}

std::vector<std::string> PatternLines(const TConnBoard& board, const TTestPlan& plan) {
  std::vector<std::string> lines;
  for (size_t v = 0; v < plan.VectorCount(); ++v) {
    std::string line = "vector " + std::to_string(v) + ": ";
    for (size_t n = 0; n < board.Nets.size(); ++n) {
      const int8_t level = plan.Expected[v][n];
      // A net with code 0 has no column, so each line has one character per coded net, in netlist
      // order; a level of -1 prints '-'.
      if (plan.Code[n] == 0) continue;
      line += level < 0 ? '-' : static_cast<char>('0' + level);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string JUnitXml(const TConnBoard& board, const TConnRun& run) {
  const std::vector<TNetRow> rows = NetRows(board, run);
  size_t failures = 0, skipped = 0;
  for (const TNetRow& row : rows) {
    failures += row.Verdict == TNetVerdict::Failed;
    skipped += row.Verdict == TNetVerdict::NotTested;
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // An incomplete run counts as a single test with one error and no failures or skips, and none of
  // the per-net cases follow.
  xml += "<testsuite name=\"connection test\" tests=\"" +
         std::to_string(run.Completed ? rows.size() : 1) + "\" failures=\"" +
         std::to_string(run.Completed ? failures : 0) + "\" errors=\"" +
         std::to_string(run.Completed ? 0 : 1) + "\" skipped=\"" +
         std::to_string(run.Completed ? skipped : 0) + "\">\n";
  if (!run.Completed) {
    xml += "  <testcase classname=\"connection test\" name=\"run\">\n    <error message=\"" +
           XmlEscaped(run.Error) + "\"/>\n  </testcase>\n";
  } else {
    for (const TNetRow& row : rows) {
      xml += "  <testcase classname=\"" + std::string(NetClassName(row.Class)) + "\" name=\"" +
             XmlEscaped(row.Name) + "\"";
      // A passed net is a self-closing case. A failed net carries its joined diagnosis, and any
      // other net is skipped with its class name as the message.
      if (row.Verdict == TNetVerdict::Passed) {
        xml += "/>\n";
        continue;
      }
      xml += ">\n";
      if (row.Verdict == TNetVerdict::Failed) {
        xml += "    <failure message=\"" + XmlEscaped(row.Diagnosis) + "\"/>\n";
      } else {
        xml += "    <skipped message=\"" + std::string(NetClassName(row.Class)) + "\"/>\n";
      }
      xml += "  </testcase>\n";
    }
  }
  return xml + "</testsuite>\n";
}
