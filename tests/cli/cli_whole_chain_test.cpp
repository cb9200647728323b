// pinloom-cli chain, chain sample, chain extest and chain check on the built-in demo
// board: every device with the BSDL file the library gives it, pins as DEVICE.PORT.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/paths.h"
#include "support/cli_runner.h"

namespace {

TRun RunDemo(const std::string& args) {
  return RunCli(args, "env -u PINLOOM_BOARD -u PINLOOM_REMOTE_BITBANG ");
}

nlohmann::json Parse(const TRun& run) {
  EXPECT_FALSE(run.out.empty());
  return nlohmann::json::parse(run.out.empty() ? "{}" : run.out);
}

// The captured value of a pin by its full name; -1 when the document has no such pin.
int PinValue(const nlohmann::json& doc, const std::string& pin) {
  for (const auto& p : doc["pins"]) {
    if (p["pin"] == pin) return p["value"].get<int>();
  }
  return -1;
}

bool HasRedLine(const nlohmann::json& doc, const std::string& part) {
  for (const auto& line : doc["log"]) {
    if (line["colour"] == "red" && line["text"].get<std::string>().find(part) != std::string::npos)
      return true;
  }
  return false;
}

TEST(CliWholeChainTest, ListsEveryDeviceWithItsBsdlFile) {
  const TRun run = RunDemo("chain --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = Parse(run);
  ASSERT_EQ(doc["devices"].size(), 3u);
  const char* entities[] = {"PL_CPLD36", "PL_MCU100", "PL_IOX16"};
  const int irLengths[] = {8, 4, 5};
  for (size_t k = 0; k < 3; ++k) {
    const auto& d = doc["devices"][k];
    EXPECT_EQ(d["position"], k);
    EXPECT_EQ(d["entity"], entities[k]);
    EXPECT_EQ(d["name"], entities[k]);
    EXPECT_EQ(d["ir_length"], irLengths[k]);
    EXPECT_EQ(d["instruction"], "BYPASS");
    EXPECT_NE(d["bsdl_file"].get<std::string>().find(".bsd"), std::string::npos);
  }
  EXPECT_EQ(doc["devices"][1]["idcode"], "4F80156B");
}

// A device given no file stays in BYPASS, whatever the library holds for it.
TEST(CliWholeChainTest, ADeviceWithoutItsFileIsLeftOutOfTheSample) {
  const TRun run = RunDemo("chain sample --no-bsdl 1 --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = Parse(run);
  EXPECT_EQ(doc["devices"][1]["bsdl_file"], "");
  EXPECT_EQ(doc["devices"][1]["instruction"], "BYPASS");
  EXPECT_EQ(PinValue(doc, "PL_MCU100.USR_BTN0"), -1);  // nothing read
  EXPECT_EQ(PinValue(doc, "PL_IOX16.INT_N"), 1);
}

TEST(CliWholeChainTest, SampleListsThePinsOfAllThreeDevices) {
  const TRun run = RunDemo("chain sample --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = Parse(run);
  EXPECT_GT(doc["pins"].size(), 100u);
  // Levels the board's pulls give.
  EXPECT_EQ(PinValue(doc, "PL_MCU100.USR_BTN0"), 1);
  EXPECT_EQ(PinValue(doc, "PL_MCU100.TIN0"), 0);
  EXPECT_EQ(PinValue(doc, "PL_IOX16.INT_N"), 1);
  EXPECT_EQ(PinValue(doc, "PL_IOX16.OE_N"), 0);
  EXPECT_GE(PinValue(doc, "PL_CPLD36.IO00"), 0);
}

// CPLD.IO00 and IOX.P00 share a net: what the CPLD drives, the expander reads in the
// same run.
TEST(CliWholeChainTest, ExtestDrivesTheCpldAndReadsTheExpander) {
  for (const char* level : {"1", "0"}) {
    const TRun run = RunDemo(std::string("chain extest --ref 0=U1 --ref 2=U3 --set U1.IO00=") +
                             level + " --enable U1.IO00 --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto doc = Parse(run);
    EXPECT_EQ(doc["devices"][0]["instruction"], "EXTEST");
    EXPECT_EQ(doc["devices"][2]["instruction"], "SAMPLE");
    EXPECT_EQ(PinValue(doc, "U3.P00"), std::stoi(level)) << level;
  }
}

TEST(CliWholeChainTest, HoldsADeviceInTheInstructionNamed) {
  const TRun run = RunDemo(
      "chain extest --set PL_CPLD36.IO01=1 --enable PL_CPLD36.IO01 --hold PL_IOX16=highz --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = Parse(run);
  EXPECT_EQ(doc["devices"][2]["instruction"], "HIGHZ");
  EXPECT_EQ(PinValue(doc, "PL_IOX16.P01"), -1);  // its register is BYPASS: nothing read
}

TEST(CliWholeChainTest, RefusesWhatDoesNotFit) {
  const std::string mcu = DemoDirectory() + "pl_mcu100.bsd";
  struct TCase {
    std::string args;
    std::string red;  // part of the red line
  } cases[] = {
      {"chain --device-bsdl 0=" + mcu, "does not fit device 0"},
      {"chain extest --set NOPE.IO00=1", "no device NOPE"},
      {"chain extest --set PL_CPLD36.IO00=2", "0 or 1"},
      {"chain extest --hold PL_IOX16=USERCODE", "no instruction USERCODE"},
      {"chain --ref 7=U9", "no device 7"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunDemo(c.args + " --json");
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_TRUE(HasRedLine(Parse(run), c.red)) << c.args << "\n" << run.out;
  }
  // --force takes the file anyway.
  const TRun forced = RunDemo("chain --device-bsdl 0=" + mcu + " --force --json");
  ASSERT_EQ(forced.status, 0) << forced.out;
  EXPECT_EQ(Parse(forced)["devices"][0]["entity"], "PL_MCU100");
}

TEST(CliWholeChainTest, ChecksEveryDeviceWithAFile) {
  const TRun run = RunDemo("chain check --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = Parse(run);
  ASSERT_EQ(doc["devices"].size(), 3u);
  for (const auto& d : doc["devices"]) {
    EXPECT_EQ(d["ok"], true) << d.dump();
    EXPECT_EQ(d["checks"].size(), 4u) << d.dump();
  }
}

}  // namespace
