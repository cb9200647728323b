// pinloom-cli list and connect, and the global adapter options, run as a program.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/cli_runner.h"

namespace {

// Without the adapter variables of the environment and the user's adapter settings, so
// the options alone decide.
TRun RunClean(const std::string& args) {
  // RunCli's second argument is put in front of the command: `env -u` removes the three adapter
  // variables for this run, and XDG_CONFIG_HOME points at a directory that does not exist so that
  // no saved adapter settings are found.
  return RunCli(args,
                "env -u PINLOOM_BOARD -u PINLOOM_REMOTE_BITBANG -u PINLOOM_OPENOCD "
                "XDG_CONFIG_HOME=/nonexistent ");
}

// Turns each log entry into "colour|message": the colour field, a bar, then the text after its
// first " - ", so that tests can match whole lines without the leading part of the text.
std::vector<std::string> Messages(const nlohmann::json& doc) {
  std::vector<std::string> out;
  for (const auto& line : doc["log"]) {
    const std::string text = line["text"];
    out.push_back(line["colour"].get<std::string>() + "|" + text.substr(text.find(" - ") + 3));
  }
  return out;
}

// Matches a whole line exactly, not a substring, so the colour and any leading space must agree
// too.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(CliAdapterTest, ListShowsTheSelectorItemsWithTheirBackends) {
  // --remote-bitbang adds a Remote Bitbang item to the selector next to the always-present
  // simulator.
  const TRun run = RunClean("--remote-bitbang 127.0.0.1:9 list --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = nlohmann::json::parse(run.out);
  const auto& adapters = doc["adapters"];
  // At least two items are needed so that size() - 2 below cannot wrap around.
  ASSERT_GE(adapters.size(), 2u);
  // Hardware and external targets first, the built-in simulator last.
  const auto& remote = adapters[adapters.size() - 2];
  EXPECT_EQ(remote["item"], "Remote Bitbang 127.0.0.1:9 A - RBB1A - 0x00000001");
  EXPECT_EQ(remote["kind"], "remote_bitbang");
  const auto& sim = adapters.back();
  EXPECT_EQ(sim["item"], "Pinloom Simulated Board A - PLSIM1A - 0x00000001");
  EXPECT_EQ(sim["kind"], "simulator");
  EXPECT_EQ(sim["location_id"], "0x00000001");
  // The index of an item is its position in the array, so the last item's index is size() - 1.
  EXPECT_EQ(sim["index"], adapters.size() - 1);
}

TEST(CliAdapterTest, ConnectsToTheDemoBoardAtTheGivenClockAndDisconnects) {
  // --clock 5 is expected to show in the log as "CLK Divisor 5", while the frequency line reads
  // 1000000Hz.
  const TRun run = RunClean("--adapter simulated --clock 5 connect --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["connected"], true);
  EXPECT_EQ(doc["status"], "connected at Pinloom Simulated Board A 0x00000001");
  const auto log = Messages(doc);
  // The "Close FTDI device" line shows that connect also disconnects before the program exits.
  for (const char* line :
       {"green| JTAG Frequency: 1000000Hz", "gray| Open Pinloom Simulated Board A at 0x00000001",
        "gray| CLK Divisor 5", "gray| Close FTDI device"}) {
    EXPECT_TRUE(Contains(log, line)) << line;
  }
}

TEST(CliAdapterTest, HighSpeedSaysOnceThatItChangesNothingOnAnAdapterThatIsNotHSeries) {
  const std::string warning =
      "orange|High-speed clock: no effect on Pinloom Simulated Board A (not an H-series chip)";
  // Each pair is an argument string and the number of warning lines expected: one with
  // --high-speed and none without it.
  for (const auto& [args, warnings] :
       {std::pair{"--high-speed --adapter simulated --clock 5 connect --json", 1},
        std::pair{"--adapter simulated --clock 5 connect --json", 0}}) {
    const TRun run = RunClean(args);
    ASSERT_EQ(run.status, 0) << run.out;
    const auto log = Messages(nlohmann::json::parse(run.out));
    // std::count rather than Contains, so a warning logged twice fails the "once" rule.
    EXPECT_EQ(std::count(log.begin(), log.end(), warning), warnings) << args;
    // The frequency must be the same with or without --high-speed, since the option has no effect
    // here.
    EXPECT_TRUE(Contains(log, "green| JTAG Frequency: 1000000Hz")) << args;
  }
}

TEST(CliAdapterTest, FailuresToChooseOrReachAnAdapterExitNonZero) {
  // An index with no item, a name that matches nothing, a remote endpoint that refuses the
  // connection, and a board file that does not exist: each must exit 1.
  for (const char* args : {
           "--adapter 9 connect --json",
           "--adapter nosuchthing connect --json",
           // Nothing listens on port 1: the open fails.
           "--remote-bitbang 127.0.0.1:1 --adapter Remote connect --json",
           "--board /nonexistent/board.ini --adapter simulated connect --json",
       }) {
    const TRun run = RunClean(args);
    EXPECT_EQ(run.status, 1) << args;
    const auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["connected"], false) << args;
    // No close is logged, because no device was opened.
    EXPECT_FALSE(Contains(Messages(doc), "gray| Close FTDI device")) << args;
  }
  // The refused connection is logged with its reason.
  const auto refused = nlohmann::json::parse(
      RunClean("--remote-bitbang 127.0.0.1:1 --adapter Remote connect --json").out);
  // The refusal is logged in red with the endpoint and the reason.
  EXPECT_TRUE(Contains(Messages(refused),
                       "red|Remote Bitbang 127.0.0.1:1: cannot connect: Connection refused"));
  // A missing board file on list only needs to warn: the exit status is not checked, only that
  // some line is orange.
  const auto doc =
      nlohmann::json::parse(RunClean("--board /nonexistent/board.ini list --json").out);
  bool warned = false;
  // rfind(prefix, 0) == 0 tests whether the line starts with "orange|".
  for (const std::string& line : Messages(doc)) warned = warned || line.rfind("orange|", 0) == 0;
  EXPECT_TRUE(warned);
}

}  // namespace
