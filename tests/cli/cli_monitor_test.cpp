// pinloom-cli monitor: against pinloom-sim, the square wave on the demo board's USR_BTN1
// shows as many edges as the simulator's own waveform holds, and a pin driven in EXTEST
// shows its new level; bad options and waveform paths are refused before sampling;
// Ctrl-C ends a run with the waveform complete.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/cli_runner.h"
#include "support/fifo.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/vcd_reader.h"

namespace {

std::string MonitorArgs(const std::string& pins) {
  return "monitor --bsdl " + DemoDirectory() + "pl_mcu100.bsd --pins " + pins;
}

// The level of a pin in a monitor's JSON result, empty when it has none.
std::string Level(const nlohmann::json& doc, const std::string& name) {
  for (const nlohmann::json& pin : doc["pins"]) {
    if (pin["name"] == name) return pin["level"];
  }
  return "";
}

}  // namespace

TEST(CliMonitor, RecordsTheSquareWaveOfPinloomSimWithTheEdgesItsOwnWaveformHolds) {
  TTempDir dir;
  const std::string simVcd = dir / "sim.vcd";
  TSimProcess sim({"--port", "0", "--vcd", simVcd, "--vcd-nets", "MCU.USR_BTN1"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const std::string remote = "--remote-bitbang " + sim.Endpoint() + " --adapter Remote ";

  const TRun run = RunCli(remote + MonitorArgs("USR_BTN1,TIN0") + " --samples 4000 --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["samples"], 4000);
  EXPECT_EQ(doc["tck_hz"], 6000000);
  const nlohmann::json& button = doc["pins"][0];
  ASSERT_EQ(button["name"], "PL_MCU100.USR_BTN1");
  const int seen = button["rising"].get<int>() + button["falling"].get<int>();

  sim.Signal(SIGTERM);
  ASSERT_EQ(sim.WaitExit(5000), 0);
  // Every edge the board made (the first entry is the initial level), including any
  // before the first capture or after the last.
  const int made = static_cast<int>(ReadVcd(simVcd).ChangesOf("MCU.USR_BTN1").size()) - 1;
  ASSERT_GE(made, 3) << "the run must span several half periods";
  EXPECT_LE(seen, made);
  EXPECT_GE(seen + 1, made);
}

TEST(CliMonitor, APinDrivenInExtestBetweenTwoRunsShowsTheNewLevel) {
  TSimProcess sim({"--port", "0"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const std::string remote = "--remote-bitbang " + sim.Endpoint() + " --adapter Remote ";

  const TRun sampled = RunCli(remote + MonitorArgs("TOUT0,TIN0") + " --samples 5 --json");
  ASSERT_EQ(sampled.status, 0) << sampled.out;
  const nlohmann::json before = nlohmann::json::parse(sampled.out);
  EXPECT_EQ(Level(before, "PL_MCU100.TIN0"), "0");
  EXPECT_EQ(Level(before, "PL_MCU100.TOUT0"), "z");

  const TRun driven = RunCli(remote + MonitorArgs("TOUT0,TIN0") +
                             " --set TOUT0=1 --enable TOUT0 --samples 5 --json");
  ASSERT_EQ(driven.status, 0) << driven.out;
  const nlohmann::json after = nlohmann::json::parse(driven.out);
  EXPECT_EQ(Level(after, "PL_MCU100.TOUT0"), "1");
  EXPECT_EQ(Level(after, "PL_MCU100.TIN0"), "1") << "TOUT0 is wired to TIN0";
}

TEST(CliMonitor, BadOptionsAndWaveformPathsAreRefusedBeforeSampling) {
  TTempDir dir;
  ASSERT_TRUE(MakeFifo(dir / "fifo.vcd"));
  THangGuard guard;
  const std::string cases[] = {
      "--duration 0",
      "--duration -1s",
      "--duration 1000h",
      "--duration soon",
      "--samples 0",
      "--samples -3",
      "--samples 5 --duration 1s",
      "--samples 5 --vcd " + (dir / "fifo.vcd"),
      "--samples 5 --vcd " + (dir / "no/such/dir/x.vcd"),
      "--samples 5 --vcd " + dir.Path().string(),
  };
  for (const std::string& options : cases) {
    const TRun run = RunCli(MonitorArgs("TIN0") + " " + options + " --json");
    EXPECT_NE(run.status, 0) << options;
    // A refused waveform path ends the command with its JSON document, before a sample.
    if (!run.out.empty()) {
      const nlohmann::json doc = nlohmann::json::parse(run.out);
      EXPECT_FALSE(doc["ok"]) << options;
      EXPECT_FALSE(doc.contains("samples")) << options;
    }
  }
  EXPECT_NE(RunCli(MonitorArgs("NO_SUCH_PIN") + " --samples 5").status, 0);
  EXPECT_NE(RunCli(MonitorArgs("7.TIN0") + " --samples 5").status, 0) << "not the device";
  EXPECT_EQ(RunCli(MonitorArgs("1.TIN0,PL_MCU100.tin1,65") + " --samples 5").status, 0);
}

TEST(CliMonitor, CtrlCEndsARunWithoutLimitsWithTheWaveformComplete) {
  TTempDir dir;
  const std::string vcd = dir / "run.vcd";
  // --foreground: timeout then signals the command alone, not also its process group,
  // where the same signal would come twice (and a second one ends the program at once).
  const TRun run = RunCli(MonitorArgs("USR_BTN1") + " --vcd " + vcd + " --json",
                          "timeout --foreground --preserve-status -s INT 2 ");
  // Exits as every interrupted command does, with its document.
  ASSERT_EQ(run.status, 130) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_TRUE(doc["cancelled"]);
  EXPECT_FALSE(doc["ok"]);
  EXPECT_GT(doc["samples"].get<int>(), 10);
  const TVcd waveform = ReadVcd(vcd);
  EXPECT_GE(waveform.ChangesOf("PL_MCU100.USR_BTN1").size(), 2u);
  std::stringstream text;
  text << std::ifstream(vcd).rdbuf();
  EXPECT_NE(text.str().find("samples/s; TCK 6000000 Hz $end"), std::string::npos);
}

TEST(CliMonitor, WithoutABsdlFileTheWholeChainIsWatchedUnderTheChainsNames) {
  THangGuard guard;
  const TRun run = RunCli(
      "monitor --pins PL_MCU100.USR_BTN1,U7.P00,TIN0 --ref 2=U7 --set PL_CPLD36.IO00=1 "
      "--enable PL_CPLD36.IO00 --samples 5 --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["samples"], 5);
  EXPECT_EQ(Level(doc, "U7.P00"), "1") << "the CPLD's IO00 drives the expander's P00";
  EXPECT_EQ(Level(doc, "PL_MCU100.TIN0"), "0") << "a port only one device has";
  EXPECT_NE(Level(doc, "PL_MCU100.USR_BTN1"), "");

  for (const char* pins : {"NO_DEVICE.P00", "PL_IOX16.NO_PORT", "NO_PORT"}) {
    EXPECT_NE(RunCli("monitor --pins " + std::string(pins) + " --samples 5").status, 0) << pins;
  }
}
