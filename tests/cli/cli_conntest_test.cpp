// pinloom-cli connection-test on the simulated demo board: the clean board passes (exit
// 0, the JUnit report all passed), a fault injected into pinloom-sim is named by net and
// pin (exit 1), the dry run needs no adapter, bad input is refused without a verdict, and
// a link cut in the middle of the vectors is a red line and no verdict.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/bitbang_proxy.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

std::string Netlist() {
  return DemoDirectory() + "board.net";
}

// The demo board's constraints: the flashes' chip selects held inactive.
std::string Constraints() {
  return " --constraints " + DemoDirectory() + "board.constraints";
}

// Bytes of remote_bitbang requests past the detection (about 72 000) and the entry into
// EXTEST, and short of the end of the vectors (about 86 000).
constexpr long kCutAfter = 80'000;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CliConnectionTest, TheCleanDemoBoardPasses) {
  TTempDir dir;
  const TRun run = RunCli(
      "connection-test " + Netlist() + Constraints() + " --json --junit " + dir / "junit.xml",
      "env -u PINLOOM_BOARD ");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_TRUE(doc["findings"].empty());
  EXPECT_EQ(doc["coverage"]["testable"]["nets"], 31);
  const std::string xml = TTempDir::Read(dir / "junit.xml");
  EXPECT_EQ(Count(xml, "<testcase "), doc["nets"].size());
  EXPECT_NE(xml.find("failures=\"0\""), std::string::npos);
  EXPECT_EQ(Count(xml, "<failure"), 0u);
}

TEST(CliConnectionTest, AnInjectedFaultIsNamedAndFailsTheRun) {
  TTempDir dir;
  TSimProcess sim({"--port", "0", "--fault", "OPEN=IOX.P03"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const TRun run =
      RunCli("--remote-bitbang " + sim.Endpoint() + " --adapter Remote connection-test --netlist " +
             Netlist() + Constraints() + " --json --junit " + dir / "junit.xml");
  ASSERT_EQ(run.status, 1) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["completed"], true);
  ASSERT_EQ(doc["findings"].size(), 1u) << doc["findings"];
  EXPECT_EQ(doc["findings"][0]["text"], "open on net /IO03: U1 pin 4 (IO03) or U3 pin 4 (P03)");
  EXPECT_EQ(doc["nets"][0]["name"], "/IO03");  // failing nets first
  EXPECT_EQ(doc["nets"][0]["status"], "failed");
  const std::string xml = TTempDir::Read(dir / "junit.xml");
  EXPECT_EQ(Count(xml, "<failure"), 1u);
  EXPECT_NE(
      xml.find("<testcase classname=\"testable\" name=\"/IO03\">\n    <failure message=\"open on "
               "net /IO03: U1 pin 4 (IO03) or U3 pin 4 (P03)"),
      std::string::npos)
      << xml;
}

TEST(CliConnectionTest, TheDryRunPrintsClassesAndVectorsWithoutAnAdapter) {
  const TRun run =
      RunCli("--adapter nothing-of-that-name connection-test " + Netlist() + " --dry-run --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["coverage"]["testable"]["nets"], 31);
  const size_t vectors = doc["plan"]["vectors"];
  EXPECT_EQ(doc["patterns"].size(), vectors);
  EXPECT_GE(vectors, 2u * 6);  // 36 coded nets need 6 bits
  for (const nlohmann::json& net : doc["nets"]) EXPECT_EQ(net["status"], "not tested");
}

TEST(CliConnectionTest, BadInputIsRefusedWithoutAVerdict) {
  TTempDir dir;
  const std::string net = Netlist();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not s-expressions", "(export (nets (net (name \"/A\") (node (ref \"U1\") )))) )"},
      {"truncated", "(export (components (comp (ref \"U1\")"},
      {"binary", std::string("\x7f"
                             "ELF\x01\x02",
                             6)},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    const TRun run = RunCli("connection-test " + dir.Write("bad.net", text) + " --json");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(nlohmann::json::parse(run.out)["ok"], false);
  }
  for (const std::string& options : std::vector<std::string>{
           "--constraint /NO_SUCH_NET=hold0", "--constraint /IO00=sometimes", "--ref 1=U9",
           "--ref x=U1", "--constraints " + dir / "missing.txt"}) {
    SCOPED_TRACE(options);
    const TRun run = RunCli("connection-test " + net + " --json " + options);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(nlohmann::json::parse(run.out)["ok"], false);
  }
  EXPECT_EQ(RunCli("connection-test " + dir / "missing.net").status, 1);
}

TEST(CliConnectionTest, ALinkCutMidTestIsARedLineAndNoVerdict) {
  TSimProcess sim({"--port", "0"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const auto port = static_cast<uint16_t>(std::stoi(sim.Endpoint().substr(10)));
  TBitbangProxy proxy(port);
  // Past the detection and the entry into EXTEST, into the vectors.
  proxy.CutAfterClientBytes(kCutAfter);
  const TRun run =
      RunCli("--remote-bitbang " + proxy.Endpoint() + " --adapter Remote connection-test " +
             Netlist() + Constraints() + " --json");
  EXPECT_EQ(run.status, 1) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["completed"], false);
  for (const nlohmann::json& net : doc["nets"]) EXPECT_EQ(net["status"], "not tested");
  const nlohmann::json& last = doc["log"].back();
  EXPECT_EQ(last["colour"], "red");
  EXPECT_NE(last["text"].get<std::string>().find("no net has a verdict"), std::string::npos)
      << last;
}

}  // namespace
