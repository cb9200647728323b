// pinloom-cli counter and init against the simulated demo board: the counter's values as
// the board's nets show them in a waveform, and an Init script's effect on the pins.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>

#include "platform/paths.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"
#include "support/vcd_reader.h"

namespace {

namespace fs = std::filesystem;

// The six nets in the order the tests pass them to BusValues, first net as bit 0. With this order
// the test expects the bus to read 0, 1, … 63 as the counter steps.
const std::vector<std::string> kCounterNets = {"MCU.TOUT0", "MCU.TOUT1", "MCU.TOUT2",
                                               "MCU.TOUT3", "MCU.TOUT4", "MCU.TOUT5"};

// The process id in the name keeps test processes that run at the same time from sharing a file in
// the common temp directory. For example, pid 4242 and "counter.vcd" give
// pinloom_cli_4242_counter.vcd.
std::string TempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("pinloom_cli_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// Six bits named TOUT0 to TOUT5, TOUT0 first, so a full count is 2^6 = 64 steps.
std::string CounterArgs() {
  return "counter --bsdl " + DemoDirectory() +
         "pl_mcu100.bsd --bits TOUT0,TOUT1,TOUT2,TOUT3,TOUT4,TOUT5";
}

TEST(CliCounter, PinloomSimsWaveformShowsTheSixtyFourValuesInOrder) {
  const std::string file = TempPath("counter.vcd");
  std::string nets;
  // Joins the nets with a comma after each one, including the last: "MCU.TOUT0,…,MCU.TOUT5,".
  for (const std::string& n : kCounterNets) nets += n + ",";
  TSimProcess sim({"--port", "0", "--vcd", file, "--vcd-nets", nets});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  // An empty endpoint means the simulator announced no port; its first line of output shows why.
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();

  const TRun run = RunCli("--remote-bitbang " + sim.Endpoint() + " --adapter Remote " +
                          CounterArgs() + " --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["steps"], 64);
  EXPECT_EQ(doc["bits"], nlohmann::json({"TOUT0", "TOUT1", "TOUT2", "TOUT3", "TOUT4", "TOUT5"}));

  // The waveform is read only after the simulator has been stopped and has exited with 0, so the
  // file is complete.
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitExit(5000), 0);
  std::vector<uint32_t> count(64);
  // Fills the expected values 0 to 63 in counting order.
  std::iota(count.begin(), count.end(), 0u);
  EXPECT_EQ(BusValues(ReadVcd(file), kCounterNets), count);
  fs::remove(file);
}

TEST(CliCounter, APortWithoutOutputCellStopsTheRunWithExitOne) {
  // The same board and options with valid bits must succeed first, so the exit 1 below can only
  // come from TIN0. PINLOOM_BOARD is removed from the environment of each run.
  const TRun run = RunCli(CounterArgs() + " --json", "env -u PINLOOM_BOARD ");
  ASSERT_EQ(run.status, 0) << run.out;
  const TRun bad =
      RunCli("counter --bsdl " + DemoDirectory() + "pl_mcu100.bsd --bits TIN0,TOUT1 --json",
             "env -u PINLOOM_BOARD ");
  // The error comes before any step runs.
  EXPECT_EQ(bad.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(bad.out);
  EXPECT_EQ(doc["steps"], 0);
  EXPECT_EQ(doc["messages"], nlohmann::json({"Output PinIndex not found for TIN0"}));
}

// --bits names the pins that count, bit 0 first; the others are left alone. The built-in
// board's waveform shows it.
TEST(CliCounter, OnlyThePinsNamedCount) {
  const std::string file = TempPath("three.vcd");
  std::string nets;
  for (const std::string& n : kCounterNets) nets += n + ",";
  // PINLOOM_SIM_VCD and PINLOOM_SIM_VCD_NETS ask the built-in simulator for the waveform, since no
  // separate pinloom-sim runs here.
  const TRun run = RunCli(
      "counter --bsdl " + DemoDirectory() + "pl_mcu100.bsd --bits TOUT5,TOUT4,TOUT3 --json",
      "env -u PINLOOM_BOARD PINLOOM_SIM_VCD=" + file + " PINLOOM_SIM_VCD_NETS=" + nets + " ");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(nlohmann::json::parse(run.out)["bits"], nlohmann::json({"TOUT5", "TOUT4", "TOUT3"}));
  const TVcd vcd = ReadVcd(file);
  fs::remove(file);
  std::vector<uint32_t> count;
  // Three bits wrap every 8 steps: 64 entries cycling 0 to 7, so step 9 expects 1 and step 63
  // expects 7.
  for (uint32_t i = 0; i < 64; ++i) count.push_back(i % 8);
  EXPECT_EQ(BusValues(vcd, {"MCU.TOUT5", "MCU.TOUT4", "MCU.TOUT3"}), count);
  // Pins outside --bits show at most one value, their level from the start, and never change.
  EXPECT_LE(BusValues(vcd, {"MCU.TOUT0", "MCU.TOUT1", "MCU.TOUT2"}).size(), 1u);
}

TEST(CliCounter, APinNamedTwiceOrAPauseThatIsNoNumberIsRefusedBeforeAnythingRuns) {
  // Three option sets: a pin given twice, a pause with a unit suffix, and a negative pause.
  for (const std::string options : {"--bits TOUT5,TOUT4,TOUT5", "--pause 10ms", "--pause -1"}) {
    SCOPED_TRACE(options);
    const TRun run =
        RunCli("counter --bsdl " + DemoDirectory() + "pl_mcu100.bsd " + options + " --json",
               "env -u PINLOOM_BOARD ");
    EXPECT_EQ(run.status, 1);
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["steps"], 0);
    EXPECT_EQ(doc["log"].size(), 1u) << doc["log"];  // the refusal alone: nothing connected
  }
}

// The value the script leaves in TOUT2's control cell (row 73, safe 0).
std::string ControlCellAfter(const std::string& lines) {
  const std::string script = TempPath("init.txt");
  // The temporary stream is closed at the end of the statement, so the script is on disk before
  // the CLI reads it.
  std::ofstream(script) << lines;
  const TRun run =
      RunCli("init --bsdl " + DemoDirectory() + "pl_mcu100.bsd --script " + script + " --json",
             "env -u PINLOOM_BOARD ");
  fs::remove(script);
  // A failed run returns "exit N" instead of a cell value, so the assertion shows the exit code,
  // e.g. "exit 1" against "1".
  if (run.status != 0) return "exit " + std::to_string(run.status);
  // Cell 73 is TOUT2's control cell; its value comes back as a string such as "0" or "1".
  return nlohmann::json::parse(run.out)["cells"][73]["value"];
}

TEST(CliInit, TheScriptsLinesLeaveTheControlCellOneAfterTheOther) {
  // After Sample the driver is off: the control cell holds its safe value.
  EXPECT_EQ(ControlCellAfter("// nothing to do\r\n"), "0");
  // CRLF line endings and comment lines are accepted; OUT turns the driver on.
  EXPECT_EQ(ControlCellAfter("// enable TOUT2\r\nOUT,TOUT2\r\n"), "1");
  // A later line overrides an earlier one: OUT sets 1, then 0 on the same port sets it back.
  EXPECT_EQ(ControlCellAfter("OUT,TOUT2\n0,TOUT2\n"), "0");
  // A script file that does not exist fails with exit 1.
  EXPECT_EQ(RunCli("init --bsdl " + DemoDirectory() + "pl_mcu100.bsd --script /nonexistent --json",
                   "env -u PINLOOM_BOARD ")
                .status,
            1);
}

// A line naming a port the device lacks, or a command that is no number, is an error
// (exit 1); a port without a control cell a warning (exit 0); both counted and named.
TEST(CliInit, ErrorsFailTheRunAndWarningsAreCounted) {
  // Each case gives a script line, the expected exit code, the expected error and warning counts,
  // and the expected problem text.
  const struct {
    const char* lines;
    int status;
    int errors;
    int warnings;
    const char* text;
  } cases[] = {
      {"OUT,NOSUCHPORT\n", 1, 1, 0, "the device has no port NOSUCHPORT"},
      {"ON,TOUT2\n", 1, 1, 0, "ON is neither IN, OUT nor a number: ON,TOUT2"},
      {"OUT,TIN0\n", 0, 0, 1, "TIN0 has no control cell: nothing changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string script = TempPath("problem.txt");
    std::ofstream(script) << "// first line\n" << c.lines;
    const TRun run =
        RunCli("init --bsdl " + DemoDirectory() + "pl_mcu100.bsd --script " + script + " --json",
               "env -u PINLOOM_BOARD ");
    fs::remove(script);
    EXPECT_EQ(run.status, c.status);
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["errors"], c.errors);
    EXPECT_EQ(doc["warnings"], c.warnings);
    // Exactly one problem is reported for the one bad line.
    ASSERT_EQ(doc["problems"].size(), 1u);
    EXPECT_EQ(doc["problems"][0]["line"], 2);
    EXPECT_EQ(doc["problems"][0]["text"], c.text);
  }
}

}  // namespace
