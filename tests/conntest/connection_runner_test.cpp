// The connection test run through the session on the simulated demo board: the whole
// chain in EXTEST over the simulator backend, faults injected into the simulated board,
// and what the report names against what was injected. A runner over a chain that
// fails shows that a lost link gives no verdict.

#include <gtest/gtest.h>

#include <algorithm>

#include "conntest/report.h"
#include "platform/paths.h"
#include "sim_board.h"
#include "support/demo_chain.h"
#include "support/demo_session.h"

namespace {

std::string FindingTexts(const TConnRun& run) {
  std::string texts;
  for (const TFinding& f : run.Diagnosis.Findings) texts += f.Text + "\n";
  return texts;
}

TEST(ConnRunner, TheCleanDemoBoardPassesWithoutContention) {
  TDemoSession demo;
  ASSERT_TRUE(demo.Ready());
  const uint64_t contentions = demo.Board().ContentionCount();
  const TConnTestResult result = demo.Session().RunConnectionTest(DemoConnTestSettings());
  ASSERT_TRUE(result.Prepared) << result.Error;
  ASSERT_TRUE(result.Run.Completed) << result.Run.Error;
  EXPECT_TRUE(result.Passed()) << FindingTexts(result.Run);
  EXPECT_EQ(demo.Board().ContentionCount(), contentions);
  size_t passed = 0;
  for (const TNetVerdict v : result.Run.Diagnosis.Verdict) passed += v == TNetVerdict::Passed;
  EXPECT_GE(passed, result.Board.Coverage()[static_cast<size_t>(TNetClass::Testable)].Nets);
  // Each position took its own file by IDCODE, from the netlist's directory.
  ASSERT_EQ(result.Board.Devices.size(), 3u);
  EXPECT_EQ(result.Board.Devices[0].Ref, "U1");
  EXPECT_EQ(result.Board.Devices[1].Ref, "U2");
  EXPECT_EQ(result.Board.Devices[2].Ref, "U3");
}

TEST(ConnRunner, TakesTheChainsReferencesAndFiles) {
  TDemoSession demo;
  ASSERT_TRUE(demo.Ready());
  // The chain's references win over the netlist's values: swapped, the CPLD's pins are
  // looked for on the I/O expander's package and the other way round.
  ASSERT_TRUE(demo.Session().SetDeviceRef(0, "U3"));
  ASSERT_TRUE(demo.Session().SetDeviceRef(2, "U1"));
  const TConnTestResult swapped = demo.Session().RunConnectionTest(DemoConnTestSettings());
  ASSERT_TRUE(swapped.Prepared) << swapped.Error;
  EXPECT_EQ(swapped.Board.Devices[0].Ref, "U3");
  EXPECT_EQ(swapped.Board.Devices[2].Ref, "U1");
  EXPECT_FALSE(swapped.Passed());
  // The device without a file stays in BYPASS: its nets lose their boundary-scan pins.
  ASSERT_TRUE(demo.Session().SetDeviceRef(0, "U1"));
  ASSERT_TRUE(demo.Session().SetDeviceRef(2, "U3"));
  ASSERT_TRUE(demo.Session().SetDeviceBsdl(2, ""));
  const TConnTestResult bypassed = demo.Session().RunConnectionTest(DemoConnTestSettings());
  ASSERT_TRUE(bypassed.Prepared) << bypassed.Error;
  EXPECT_TRUE(bypassed.Board.Devices[1].HasBSDL());
  EXPECT_FALSE(bypassed.Board.Devices[2].HasBSDL());
  EXPECT_EQ(demo.Session().ChainDevices()[0].File->Path, DemoDirectory() + "pl_cpld36.bsd");
}

TEST(ConnRunner, InjectedFaultsAreNamedByNetAndPin) {
  struct TCase {
    const char* Fault;
    TFindingKind Kind;
    std::vector<std::string> Nets;
    std::string Text;  // a part of the finding's text
  };
  const std::vector<TCase> cases = {
      // The two ends of a two-pin net look alike: either may have left it.
      {"OPEN=IOX.P03",
       TFindingKind::Open,
       {"/IO03"},
       "open on net /IO03: U1 pin 4 (IO03) or U3 pin 4 (P03)"},
      // TIN0 alone leaves /TOUT0 (pulled down): it reads its own float level.
      {"OPEN=MCU.TIN0", TFindingKind::StuckAt1, {"/TOUT0"}, "U2 pin 65 (TIN0)"},
      {"STUCK=MCU.TIN2,1", TFindingKind::StuckAt1, {"/TOUT2"}, "/TOUT2 stuck at 1"},
      {"STUCK=CPLD.IO05,0", TFindingKind::StuckAt0, {"/IO05"}, "/IO05 stuck at 0"},
      {"SHORT=CPLD.IO01,CPLD.IO02,AND", TFindingKind::Short, {"/IO01", "/IO02"}, "(wired-AND)"},
      {"SHORT=MCU.TOUT0,MCU.D03,OR", TFindingKind::Short, {"/TOUT0", "/D03"}, "(wired-OR)"},
      {"SHORT=MCU.TOUT4,CPLD.IO06,A",
       TFindingKind::Short,
       {"/TOUT4", "/IO06"},
       "(/TOUT4 dominant)"},
      // Complementary codes: /UART_TX reads 1 throughout, /TOUT5 falls to its pull-down
      // with the drivers released. One short, seen from both sides.
      {"SHORT=MCU.TOUT5,CPLD.GCK0,OR", TFindingKind::Short, {"/TOUT5", "/UART_TX"}, "(wired-OR)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fault);
    TDemoSession demo;
    ASSERT_TRUE(demo.Ready());
    ApplySimFault(demo.Board(), c.Fault);
    const TConnTestResult result = demo.Session().RunConnectionTest(DemoConnTestSettings());
    ASSERT_TRUE(result.Run.Completed) << result.Error << result.Run.Error;
    EXPECT_FALSE(result.Passed());
    ASSERT_EQ(result.Run.Diagnosis.Findings.size(), 1u) << FindingTexts(result.Run);
    const TFinding& f = result.Run.Diagnosis.Findings.front();
    EXPECT_EQ(f.Kind, c.Kind) << f.Text;
    std::vector<std::string> nets;
    for (const size_t n : f.Nets) nets.push_back(result.Board.Nets[n].Name);
    std::sort(nets.begin(), nets.end());
    std::vector<std::string> want = c.Nets;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(nets, want) << f.Text;
    EXPECT_NE(f.Text.find(c.Text), std::string::npos) << f.Text;
    // The report puts the failing nets first, both nets of a short.
    const std::vector<TNetRow> rows = NetRows(result.Board, result.Run);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(rows[k].Verdict, TNetVerdict::Failed);
  }
}

// Fails the Nth Apply (or entry) like a link that is lost.
class TLosingChain : public TExtestChain {
 public:
  explicit TLosingChain(const TConnBoard& board) : board_(board) {}
  bool FailEntry = false;
  std::optional<TChainCells> EnterExtest() override {
    if (FailEntry) return std::nullopt;
    TChainCells cells;
    for (const TConnDevice& d : board_.Devices) cells.emplace_back(d.Cells.size(), 0);
    return cells;
  }
  std::optional<std::vector<TChainCells>> Apply(const std::vector<TChainCells>&,
                                                const TChainCells&) override {
    return std::nullopt;
  }

 private:
  const TConnBoard& board_;
};

TEST(ConnRunner, ALostLinkGivesNoVerdict) {
  TDemoSession demo;
  ASSERT_TRUE(demo.Ready());
  std::vector<std::string> notes;
  const TConnTestSettings settings = DemoConnTestSettings();
  const TConnBoard board = LoadConnBoard(settings, FileDevices(settings, {}, notes));
  const TTestPlan plan = GeneratePatterns(board);
  for (const bool failEntry : {true, false}) {
    TLosingChain chain(board);
    chain.FailEntry = failEntry;
    const TConnRun run = RunConnectionTest(board, plan, chain);
    EXPECT_FALSE(run.Completed);
    EXPECT_FALSE(run.Passed());
    EXPECT_FALSE(run.Error.empty());
    for (const TNetRow& row : NetRows(board, run)) EXPECT_EQ(row.Verdict, TNetVerdict::NotTested);
    const std::string xml = JUnitXml(board, run);
    EXPECT_NE(xml.find("errors=\"1\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<testcase classname=\"testable\""), std::string::npos);
  }
}

}  // namespace
