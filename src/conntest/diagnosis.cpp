/*
 * Turns the per-vector boundary captures into findings and a verdict per net. TDiagnoser first
 * checks that the captures match the plan's vector and cell counts. It then walks the nets in
 * board order, compares each judged net's receivers with the expected levels, and classes a
 * mismatch as stuck, open, short or unexplained. Shorts are recorded once per net pair in shorts_,
 * so the second net of a pair only adds its pin. Two later passes rewrite stuck findings that a
 * wired short between complementary codes explains.
 */
#include "conntest/diagnosis.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/pinloom_error.h"

namespace {

using TBits = std::vector<int8_t>;  // one level per vector, -1 where nothing is known

// The one level a receiver read in every vector that expects one, -1 when it varies.
int8_t ConstantLevel(const TBits& read, const TBits& expected) {
  // Vectors with no expected level are skipped, so a receiver with no judged vector also yields
  // -1. Example: expected 1,0,-1 with read 1,1,0 gives 1; read 1,0,0 gives -1.
  int8_t level = -1;
  for (size_t v = 0; v < read.size(); ++v) {
    if (expected[v] < 0) continue;
    if (level >= 0 && read[v] != level) return -1;
    level = read[v];
  }
  return level;
}

// True when the plan expects 0 in some vector and 1 in another; DiagnoseNet calls a constant read
// stuck only then.
bool BothLevels(const TBits& expected) {
  return std::count(expected.begin(), expected.end(), 0) > 0 &&
         std::count(expected.begin(), expected.end(), 1) > 0;
}

std::string BitText(const TBits& bits) {
  std::string s;
  for (const int8_t b : bits) s += b < 0 ? '-' : static_cast<char>('0' + b);
  return s;
}

// Holds board, plan and captures by reference, so they must outlive Run; result_ and shorts_ are
// never cleared, so each instance runs once.
class TDiagnoser {
 public:
  TDiagnoser(const TConnBoard& board, const TTestPlan& plan, const TCaptures& captures)
      : b_(board), plan_(plan), captures_(captures) {}
  TDiagnosis Run();

 private:
  void CheckShape() const;
  TBits Expected(size_t net) const;
  TBits Read(const TBoardPin& pin) const;
  std::string DriverOf(size_t net) const;
  void DiagnoseNet(size_t net);
  // Whether the reads are what pin p off the net would give.
  bool OpenExplains(size_t net, size_t p, const std::vector<TBits>& reads) const;
  bool DrivesSomewhere(size_t net, size_t pin) const;
  std::string OpenText(size_t net, const std::vector<size_t>& candidates) const;
  void FindShort(size_t net, size_t receiver, const TBits& read);
  void MergeComplementaryStucks();
  void FoldStucksIntoShorts();
  void EraseFindings(std::vector<size_t> indexes);
  void Add(TFinding finding);

  const TConnBoard& b_;
  const TTestPlan& plan_;
  const TCaptures& captures_;
  TDiagnosis result_;
  // Keyed by std::minmax of the two indexes, so the pair is the same from either side.
  std::set<std::pair<size_t, size_t>> shorts_;  // net pairs already named
};

// Read indexes captures [vector][device][cell] without bounds checks, so any mismatch in vector
// count, device count or a device's cell count is refused here.
void TDiagnoser::CheckShape() const {
  bool fits = captures_.size() == plan_.VectorCount();
  for (const auto& vector : captures_) {
    fits = fits && vector.size() == b_.Devices.size();
    for (size_t d = 0; fits && d < vector.size(); ++d)
      fits = vector[d].size() == b_.Devices[d].Cells.size();
  }
  if (!fits) throw EPinloomError("the captures do not fit the connection test's vectors");
}

TBits TDiagnoser::Expected(size_t net) const {
  TBits e(plan_.VectorCount());
  for (size_t v = 0; v < e.size(); ++v) e[v] = plan_.Expected[v][net];
  return e;
}

// Only bit 0 of the pin's input cell is used; callers pass only receiving pins, which have an
// input cell.
TBits TDiagnoser::Read(const TBoardPin& pin) const {
  TBits r(plan_.VectorCount());
  for (size_t v = 0; v < r.size(); ++v)
    r[v] = static_cast<int8_t>(captures_[v][pin.Device][static_cast<size_t>(pin.Cells.Input)] & 1);
  return r;
}

// The first driver in vector order; empty when no vector drives the net, and OpenText then leaves
// the driver out.
std::string TDiagnoser::DriverOf(size_t net) const {
  for (const auto& drivers : plan_.Driver)
    if (drivers[net] >= 0) return b_.Nets[net].Pins[static_cast<size_t>(drivers[net])].Describe();
  return {};
}

// Every net of the finding is failed, both nets of a short included, which is how DiagnoseNet sees
// a net already failed from the other side.
void TDiagnoser::Add(TFinding finding) {
  for (const size_t n : finding.Nets) result_.Verdict[n] = TNetVerdict::Failed;
  result_.Findings.push_back(std::move(finding));
}

// With pin p off the net, p alone reads its own drive in the vectors it drives and
// floats (fPin) in the others; the rest of the net floats (its pull, else fNet) in the
// vectors p drives and follows the other drivers elsewhere. Float levels are unknown:
// any constant fits.
bool TDiagnoser::OpenExplains(size_t net, size_t p, const std::vector<TBits>& reads) const {
  // Four trials, one per pair of float levels; one trial that predicts every receiver is enough.
  // Example: U1 as pin 0 drives in every vector and reads back, and U2 as pin 1 reads a constant 0
  // with no pull; p = 1 fits with fPin = 0, since the rest follows U1's expected level.
  const TBoardNet& n = b_.Nets[net];
  const TBits expected = Expected(net);
  const int8_t pull = n.Pull == TPull::None ? -1 : (n.Pull == TPull::Up ? 1 : 0);
  for (int8_t fPin = 0; fPin <= 1; ++fPin) {
    for (int8_t fNet = 0; fNet <= 1; ++fNet) {
      bool fits = true;
      for (size_t v = 0; v < expected.size() && fits; ++v) {
        const int32_t driver = plan_.Driver[v][net];
        const bool pDrives = driver == static_cast<int32_t>(p);
        // The rest follows only a driver other than p; where p drives or nobody does, it floats to
        // the pull, else to fNet.
        const int8_t rest = driver >= 0 && !pDrives ? expected[v] : (pull >= 0 ? pull : fNet);
        for (size_t r = 0; r < n.Pins.size() && fits; ++r) {
          if (!n.Pins[r].Receives()) continue;
          const int8_t predicted = r == p ? (pDrives ? expected[v] : fPin) : rest;
          // A negative prediction is an unknown level and matches any read.
          fits = predicted < 0 || reads[r][v] == predicted;
        }
      }
      if (fits) return true;
    }
  }
  return false;
}

bool TDiagnoser::DrivesSomewhere(size_t net, size_t pin) const {
  return std::any_of(plan_.Driver.begin(), plan_.Driver.end(),
                     [&](const auto& d) { return d[net] == static_cast<int32_t>(pin); });
}

// Several candidates mean the reads cannot tell which pin is cut off, so all are listed; a single
// one is worded as a driver nobody sees or as a pin not following the driver.
std::string TDiagnoser::OpenText(size_t net, const std::vector<size_t>& candidates) const {
  const TBoardNet& n = b_.Nets[net];
  if (candidates.size() > 1) {
    std::string pins;
    for (const size_t p : candidates) pins += (pins.empty() ? "" : " or ") + n.Pins[p].Describe();
    return "open on net " + n.Name + ": " + pins;
  }
  const TBoardPin& pin = n.Pins[candidates.front()];
  if (DrivesSomewhere(net, candidates.front()))
    return "open: " + pin.Describe() + " drives net " + n.Name + " but no receiver sees it";
  const std::string driver = DriverOf(net);
  return "open: " + pin.Describe() + " does not follow net " + n.Name +
         (driver.empty() ? "" : " driven by " + driver);
}

// Tries each other coded net (code 0 marks a net without one) over the vectors where both levels
// are known, and stops at the first fitting net in index order. Example: own 0101, theirs 0011,
// read 0001 is not theirs but own AND theirs, so it is wired-AND.
void TDiagnoser::FindShort(size_t net, size_t receiver, const TBits& read) {
  const TBits own = Expected(net);
  const std::string pin = b_.Nets[net].Pins[receiver].Describe();
  for (size_t other = 0; other < b_.Nets.size(); ++other) {
    if (other == net || plan_.Code[other] == 0) continue;
    const TBits theirs = Expected(other);
    bool dominant = true, wiredAnd = true, wiredOr = true;
    // Vectors where either level is unknown (a net left floating) tell nothing.
    size_t known = 0;
    for (size_t v = 0; v < read.size(); ++v) {
      if (own[v] < 0 || theirs[v] < 0) continue;
      ++known;
      dominant = dominant && theirs[v] == read[v];
      wiredAnd = wiredAnd && (own[v] & theirs[v]) == read[v];
      wiredOr = wiredOr && (own[v] | theirs[v]) == read[v];
    }
    // Without a shared known vector all three tests would hold vacuously.
    if (known == 0) continue;
    if (!dominant && !wiredAnd && !wiredOr) continue;
    const TShortKind kind = dominant   ? TShortKind::Dominant
                            : wiredAnd ? TShortKind::WiredAnd
                                       : TShortKind::WiredOr;
    const auto pair = std::minmax(net, other);
    // The pair was named while the other net was diagnosed; only that finding's pins grow, and the
    // verdict is set here because no finding is added.
    if (!shorts_.insert(pair).second) {
      // Named already from the other side: add this net's pin to it.
      for (TFinding& f : result_.Findings)
        if (f.Kind == TFindingKind::Short && std::minmax(f.Nets[0], f.Nets[1]) == pair)
          f.Pins.push_back(pin);
      result_.Verdict[net] = TNetVerdict::Failed;
      return;
    }
    // Named dominant first, else in netlist order.
    const size_t first = kind == TShortKind::Dominant ? other : pair.first;
    const std::string& a = b_.Nets[first].Name;
    const std::string& c = b_.Nets[first == net ? other : net].Name;
    const std::string how = kind == TShortKind::Dominant   ? a + " dominant"
                            : kind == TShortKind::WiredAnd ? "wired-AND"
                                                           : "wired-OR";
    Add({TFindingKind::Short,
         {first, first == net ? other : net},
         {pin},
         kind,
         "short: " + a + " and " + c + " (" + how + ")"});
    return;
  }
  // No other net fits; the text shows the bits read and this net's expected bits.
  Add({TFindingKind::Unexplained,
       {net},
       {pin},
       {},
       b_.Nets[net].Name + ": " + pin + " reads " + BitText(read) + " where " + BitText(own) +
           " is expected"});
}

// Marks a receiver bad if it misses the expected level in any vector that has one; reads of
// non-receiving pins stay empty, and every later use skips those pins.
void TDiagnoser::DiagnoseNet(size_t net) {
  const TBoardNet& n = b_.Nets[net];
  const TBits expected = Expected(net);
  std::vector<size_t> receivers, bad;
  std::vector<TBits> reads(n.Pins.size());
  for (size_t r = 0; r < n.Pins.size(); ++r) {
    if (!n.Pins[r].Receives()) continue;
    receivers.push_back(r);
    reads[r] = Read(n.Pins[r]);
    for (size_t v = 0; v < expected.size(); ++v)
      if (expected[v] >= 0 && reads[r][v] != expected[v]) {
        bad.push_back(r);
        break;
      }
  }
  // Only testable and observe-only nets with a receiver and some expected level are judged; others
  // stay NotTested unless a short from another net failed them.
  const bool judged = n.Class == TNetClass::Testable || n.Class == TNetClass::ObserveOnly;
  if (!judged || receivers.empty() ||
      std::all_of(expected.begin(), expected.end(), [](int8_t e) { return e < 0; }))
    return;
  // A short found from the other net's side has failed this one already.
  if (result_.Verdict[net] != TNetVerdict::Failed) result_.Verdict[net] = TNetVerdict::Passed;
  if (bad.empty()) return;

  // Every pin is tried as the one cut off, including drivers without input cells.
  std::vector<size_t> candidates;
  for (size_t p = 0; p < n.Pins.size(); ++p)
    if (OpenExplains(net, p, reads)) candidates.push_back(p);

  // Stuck: nobody follows, everybody reads one level.
  const int8_t level = ConstantLevel(reads[bad.front()], expected);
  const bool allAlike = std::all_of(
      bad.begin(), bad.end(), [&](size_t r) { return ConstantLevel(reads[r], expected) == level; });
  // Stuck needs every receiver bad at one shared constant level and a net expected at both levels;
  // other constant reads go on to the open and short tests.
  if (bad.size() == receivers.size() && level >= 0 && allAlike && BothLevels(expected)) {
    TFinding f{level != 0 ? TFindingKind::StuckAt1 : TFindingKind::StuckAt0,
               {net},
               {},
               {},
               n.Name + " stuck at " + std::to_string(level)};
    for (const size_t r : receivers) f.Pins.push_back(n.Pins[r].Describe());
    // A lone driver or receiver cut off the net can look the same.
    if (!candidates.empty()) f.Text += " (or " + OpenText(net, candidates) + ")";
    Add(std::move(f));
    return;
  }
  if (!candidates.empty()) {
    // An open driver is named only when the sole candidate drives in some vector.
    const bool driver = candidates.size() == 1 && DrivesSomewhere(net, candidates.front());
    TFinding f{driver ? TFindingKind::OpenDriver : TFindingKind::Open,
               {net},
               {},
               {},
               OpenText(net, candidates)};
    for (const size_t p : candidates) f.Pins.push_back(n.Pins[p].Describe());
    Add(std::move(f));
    return;
  }
  // Each bad receiver is judged alone: a constant read while some receiver follows is that pin cut
  // off; anything else goes to FindShort.
  for (const size_t r : bad) {
    if (ConstantLevel(reads[r], expected) >= 0 && bad.size() < receivers.size()) {
      Add({TFindingKind::Open, {net}, {n.Pins[r].Describe()}, {}, OpenText(net, {r})});
    } else {
      FindShort(net, r, reads[r]);
    }
  }
}

// Erasing from the highest index down keeps the indexes still to come valid.
void TDiagnoser::EraseFindings(std::vector<size_t> indexes) {
  std::sort(indexes.rbegin(), indexes.rend());
  for (const size_t i : indexes)
    result_.Findings.erase(result_.Findings.begin() + static_cast<ptrdiff_t>(i));
}

// A wired-AND of two complementary codes reads 0 throughout on both nets, a wired-OR 1:
// one short, not two nets stuck.
void TDiagnoser::MergeComplementaryStucks() {
  // Mask of CodeBits ones for complementing a code. Example: CodeBits 3 gives 7, and code 2 (010)
  // pairs with 5 (101); their AND is 000 in every vector, complemented half included, so both nets
  // read 0.
  const uint64_t all = (uint64_t{1} << plan_.CodeBits) - 1;
  std::map<std::pair<int, uint64_t>, size_t> stuckByCode;  // (level, code) -> finding
  for (size_t i = 0; i < result_.Findings.size(); ++i) {
    const TFinding& f = result_.Findings[i];
    if (f.Kind != TFindingKind::StuckAt0 && f.Kind != TFindingKind::StuckAt1) continue;
    const int level = f.Kind == TFindingKind::StuckAt1 ? 1 : 0;
    stuckByCode.emplace(std::pair{level, plan_.Code[f.Nets[0]]}, i);
  }
  std::vector<size_t> merged;
  for (const auto& [key, i] : stuckByCode) {
    const auto partner = stuckByCode.find({key.first, ~key.second & all});
    // Code 0 has no partner, and each pair is handled once, from its earlier finding, which
    // survives while the later one is erased.
    if (key.second == 0 || partner == stuckByCode.end() || i > partner->second) continue;
    TFinding& f = result_.Findings[i];
    const TFinding& g = result_.Findings[partner->second];
    f.Kind = TFindingKind::Short;
    f.Short = key.first == 0 ? TShortKind::WiredAnd : TShortKind::WiredOr;
    f.Nets.push_back(g.Nets[0]);
    f.Pins.insert(f.Pins.end(), g.Pins.begin(), g.Pins.end());
    f.Text = "short: " + b_.Nets[f.Nets[0]].Name + " and " + b_.Nets[f.Nets[1]].Name + " (" +
             (key.first == 0 ? "wired-AND" : "wired-OR") + ")";
    merged.push_back(partner->second);
  }
  EraseFindings(std::move(merged));
}

// The same short seen from one side only: where one net of a complementary pair breaks
// the wired level in a vector the other does not judge (its pull in the released
// vector), that net names the short while the other reads the wired level throughout
// and looks stuck. The stuck net is the short's other side.
void TDiagnoser::FoldStucksIntoShorts() {
  // Folds a stuck net only into a two-net short of the matching wired kind (stuck at 1 with
  // wired-OR, at 0 with wired-AND) whose other net has the complementary code. It merges the stuck
  // pins without duplicates and erases the stuck finding after the scan.
  const uint64_t all = (uint64_t{1} << plan_.CodeBits) - 1;
  std::vector<size_t> folded;
  for (size_t i = 0; i < result_.Findings.size(); ++i) {
    const TFinding& stuck = result_.Findings[i];
    if (stuck.Kind != TFindingKind::StuckAt0 && stuck.Kind != TFindingKind::StuckAt1) continue;
    const TShortKind wired =
        stuck.Kind == TFindingKind::StuckAt1 ? TShortKind::WiredOr : TShortKind::WiredAnd;
    const size_t net = stuck.Nets[0];
    for (TFinding& f : result_.Findings) {
      if (f.Kind != TFindingKind::Short || f.Short != wired || f.Nets.size() != 2) continue;
      if (f.Nets[0] != net && f.Nets[1] != net) continue;
      const size_t other = f.Nets[0] == net ? f.Nets[1] : f.Nets[0];
      if (plan_.Code[other] != (~plan_.Code[net] & all)) continue;
      for (const std::string& pin : stuck.Pins)
        if (std::find(f.Pins.begin(), f.Pins.end(), pin) == f.Pins.end()) f.Pins.push_back(pin);
      folded.push_back(i);
      break;
    }
  }
  EraseFindings(std::move(folded));
}

// Every net is diagnosed before the two passes, which need all stuck and short findings. Merging
// runs first, so a pair found stuck on both sides becomes one short before single stucks are
// folded.
TDiagnosis TDiagnoser::Run() {
  CheckShape();
  result_.Verdict.assign(b_.Nets.size(), TNetVerdict::NotTested);
  for (size_t n = 0; n < b_.Nets.size(); ++n) DiagnoseNet(n);
  MergeComplementaryStucks();
  FoldStucksIntoShorts();
  return std::move(result_);
}

}  // namespace

// A fresh diagnoser per call, so nothing carries over between calls.
TDiagnosis Diagnose(const TConnBoard& board, const TTestPlan& plan, const TCaptures& captures) {
  return TDiagnoser(board, plan, captures).Run();
}
