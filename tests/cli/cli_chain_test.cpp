// pinloom-cli detect, sample and extest on the built-in simulated demo board.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/cli_runner.h"

namespace {

// Built once at start-up from DemoDirectory(); the demo's microcontroller file.
const std::string kBsdl = DemoDirectory() + "pl_mcu100.bsd";

// Unlike RunClean, only the board and remote bitbang variables are removed, so these runs use the
// CLI's default adapter, which these tests expect to be the simulated demo chain.
TRun RunDemo(const std::string& args) {
  return RunCli(args, "env -u PINLOOM_BOARD -u PINLOOM_REMOTE_BITBANG ");
}

// Returns the first cell whose port matches, or a null JSON value when no cell has that port.
nlohmann::json CellOf(const nlohmann::json& doc, const std::string& port) {
  for (const auto& cell : doc["cells"]) {
    if (cell["port"] == port) return cell;
  }
  return {};
}

TEST(CliChainTest, DetectPrintsTheDemoChain) {
  const TRun run = RunDemo("detect --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = nlohmann::json::parse(run.out);
  const auto& devices = doc["devices"];
  // The demo chain has three devices; the microcontroller is at index 1, with a 4-bit IR.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1]["index"], 1);
  EXPECT_EQ(devices[1]["idcode"], "4F80156B");
  EXPECT_EQ(devices[1]["description"], "PL_MCU100 (Pinloom demo microcontroller)");
  EXPECT_EQ(devices[1]["ir_length"], 4);
  EXPECT_EQ(devices[1]["known"], true);
  EXPECT_FALSE(doc["log"].empty());
}

TEST(CliChainTest, DetectWithoutAConnectionFails) {
  const TRun run = RunDemo("--adapter no-such-adapter detect --json");
  EXPECT_EQ(run.status, 1);
  // Even on failure the output is a JSON document, with an empty devices array.
  EXPECT_TRUE(nlohmann::json::parse(run.out)["devices"].empty());
}

TEST(CliChainTest, SampleCapturesTheDeviceWhoseIRLengthMatches) {
  const TRun run = RunDemo("sample --bsdl " + kBsdl + " --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = nlohmann::json::parse(run.out);
  ASSERT_EQ(doc["cells"].size(), 122u);
  EXPECT_EQ(CellOf(doc, "USR_BTN0")["value"], "1");  // pulled up
  EXPECT_EQ(CellOf(doc, "USR_BTN1")["value"], "0");  // pulled down
  // Control cell 0 has safe value 1: at 1 its drivers are off.
  const auto& control = doc["cells"][0];
  // Control cell 0 must report "input" exactly when its value is 1, and "output" otherwise.
  EXPECT_EQ(control["direction"], control["value"] == "1" ? "input" : "output");
}

TEST(CliChainTest, ExtestDrivesALoopedBackOutput) {
  // Drives 1 and then 0, so a pin stuck at either level fails; TIN0 is wired back to TOUT0 and
  // must read the same level.
  for (const char* level : {"1", "0"}) {
    const TRun run =
        RunDemo("extest --bsdl " + kBsdl + " --set TOUT0=" + level + " --enable TOUT0 --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(CellOf(doc, "TOUT0")["value"], level);
    EXPECT_EQ(CellOf(doc, "TIN0")["value"], level);
  }
  // An unknown port and a level other than 0 or 1 both exit 1.
  EXPECT_EQ(RunDemo("extest --bsdl " + kBsdl + " --set NO_SUCH_PORT=1 --json").status, 1);
  EXPECT_EQ(RunDemo("extest --bsdl " + kBsdl + " --set TOUT0=2 --json").status, 1);
}

TEST(CliChainTest, SampleWithAMissingBsdlFileFails) {
  const TRun run = RunDemo("sample --bsdl /nonexistent/file.bsd --json");
  EXPECT_EQ(run.status, 1);
}

// The file is checked against the chain before anything is driven: a device it does not
// describe is refused unless --force says otherwise.
TEST(CliChainTest, DrivingCommandsRefuseADeviceTheFileDoesNotDescribe) {
  struct Case {
    std::string args;
    int status;
  };
  // The file describes the device at position 1, so positions 0 and 2 are refused, including by
  // counter; --force lets sample go ahead at position 0.
  for (const Case& c : std::vector<Case>{
           {"sample --bsdl " + kBsdl + " --position 0 --json", 1},
           {"extest --bsdl " + kBsdl + " --position 2 --set TOUT0=1 --json", 1},
           {"counter --bsdl " + kBsdl + " --position 0 --json", 1},
           {"sample --bsdl " + kBsdl + " --position 0 --force --json", 0},
       }) {
    const TRun run = RunDemo(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
    const auto doc = nlohmann::json::parse(run.out);
    bool refused = false;
    for (const auto& line : doc["log"]) {
      const std::string text = line["text"];
      // Counts a refusal only when a red line carries the mismatch text.
      refused |= line["colour"] == "red" && text.find("does not match the BSDL file") != text.npos;
    }
    // The red line must appear exactly in the runs that fail, and in none of the others.
    EXPECT_EQ(refused, c.status != 0) << c.args;
  }
}

TEST(CliChainTest, CheckMeasuresEachDemoDeviceAgainstItsFile) {
  const std::pair<const char*, int> files[] = {
      {"pl_cpld36.bsd", 0}, {"pl_mcu100.bsd", 1}, {"pl_iox16.bsd", 2}};
  // The CLI finds each file's device by its IDCODE, so each file must land at its own position and
  // pass all four checks.
  for (const auto& [file, position] : files) {
    const TRun run = RunDemo("check --bsdl " + DemoDirectory() + file + " --json");
    ASSERT_EQ(run.status, 0) << file << "\n" << run.out;
    const auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["position"], position) << file;  // found by its IDCODE
    ASSERT_EQ(doc["checks"].size(), 4u);
    for (const auto& check : doc["checks"]) EXPECT_EQ(check["outcome"], "match") << check;
  }
}

// A file whose capture pattern and boundary length are not the device's: both show.
TEST(CliChainTest, CheckReportsWhatTheChainContradicts) {
  std::string text = ReadRegularFile(kBsdl);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"is \"0101\"", "is \"1101\""},
                                 {"entity is 122;", "entity is 130;"}}) {
    // Each search must hit, so a change to the demo file fails here instead of silently testing an
    // unedited copy.
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  // Written to the test temp directory, so the demo file itself is left untouched.
  const std::string path = ::testing::TempDir() + "pinloom_check_mcu.bsd";
  std::ofstream(path, std::ios::binary) << text;
  const TRun run = RunDemo("check --bsdl " + path + " --json");
  EXPECT_EQ(run.status, 1);
  const auto checks = nlohmann::json::parse(run.out)["checks"];
  ASSERT_EQ(checks.size(), 4u);
  // The IDCODE still matches because only the capture pattern and the length were edited;
  // checks[1] is not examined.
  EXPECT_EQ(checks[0]["outcome"], "match");  // IDCODE
  EXPECT_EQ(
      checks[2],
      (nlohmann::json{
          {"what", "IR capture"}, {"device", "0101"}, {"file", "1101"}, {"outcome", "mismatch"}}));
  EXPECT_EQ(checks[3], (nlohmann::json{{"what", "Boundary length"},
                                       {"device", "122"},
                                       {"file", "130"},
                                       {"outcome", "mismatch"}}));
}

}  // namespace

namespace {

// The quick start's main job: the demo drives the counter outputs and reads them back
// on the inputs they are wired to; the pattern is not symmetric, so a swapped or
// shifted pin shows.
TEST(CliDemoTest, DemoDrivesTheLoopbackPinsAndReadsThemBack) {
  const TRun run = RunDemo("demo --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["project"], DemoDirectory() + "demo.bsc_prj");
  EXPECT_EQ(doc["chain"].size(), 3u);
  EXPECT_EQ(doc["position"], 1);
  EXPECT_EQ(doc["cells"], 122);
  // The driven pattern 101101 is not a palindrome, so reading it back reversed would differ from
  // it.
  EXPECT_EQ(doc["driven"], "101101");
  EXPECT_EQ(doc["read"], "101101");
  EXPECT_EQ(doc["ok"], true);
}

TEST(CliDemoTest, DemoFailsOnABoardWithoutTheDemoDevice) {
  const TRun run = RunDemo("--adapter no-such-adapter demo --json");
  EXPECT_EQ(run.status, 1);
  // Even on failure the output is a JSON document, with ok set to false.
  EXPECT_EQ(nlohmann::json::parse(run.out)["ok"], false);
}

}  // namespace
