// pinloom-cli with --openocd: pinloom-sim driven through OpenOCD's remote_bitbang
// driver gives the same chain and the same cells as the built-in simulator; a config
// OpenOCD cannot start shows OpenOCD's own error; the settings file lists adapters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "jtag/backends/openocd/openocd_process.h"
#include "platform/paths.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"

namespace {

const std::string kBsdl = DemoDirectory() + "pl_mcu100.bsd";

// Without the adapter variables of the environment and with no settings file.
TRun RunClean(const std::string& args, const std::string& env = "") {
  // Removes the adapter variables and points XDG_CONFIG_HOME at a directory that does not exist,
  // so no settings file is read. Extra variables such as PATH=/nonexistent are added after these.
  return RunCli(args,
                "env -u PINLOOM_BOARD -u PINLOOM_REMOTE_BITBANG -u PINLOOM_OPENOCD "
                "XDG_CONFIG_HOME=/nonexistent " +
                    env + " ");
}

// The sim member starts pinloom-sim when the fixture is built. SetUp then skips if openocd is not
// on PATH or the simulator announced no endpoint.
class CliOpenOcdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindProgramOnPath("openocd").empty()) GTEST_SKIP() << "openocd is not installed";
    if (sim.Endpoint().empty()) GTEST_SKIP() << "pinloom-sim is not built";
  }
  // The command through OpenOCD and pinloom-sim, and through the built-in simulator.
  TRun ViaOpenOcd(const std::string& command) {
    // The single quotes keep OpenOCD's command text as one shell argument.
    return RunClean("--openocd '" + sim.OpenOcdCommands() + "' --adapter OpenOCD " + command);
  }
  TRun Builtin(const std::string& command) { return RunClean("--adapter simulated " + command); }
  // Port 0 lets the simulator choose a free port; its endpoint is read back afterwards.
  TSimProcess sim{{"--port", "0"}};
};

TEST_F(CliOpenOcdTest, DetectFindsTheThreeDemoDevices) {
  const TRun run = ViaOpenOcd("detect --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto devices = nlohmann::json::parse(run.out)["devices"];
  ASSERT_EQ(devices.size(), 3u);
  const char* idcodes[] = {"1C51A56B", "4F80156B", "0E6D256B"};
  // The IDCODEs are compared in chain order, one per index.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(devices[i]["idcode"], idcodes[i]) << i;
  EXPECT_EQ(devices[1]["ir_length"], 4);
}

TEST_F(CliOpenOcdTest, SampleAndExtestGiveTheCellsOfTheBuiltInSimulator) {
  // Both sample and extest with TOUT0 driven must give the same 122 cells on both paths.
  for (const std::string& command :
       {"sample --bsdl " + kBsdl + " --json",
        "extest --bsdl " + kBsdl + " --set TOUT0=1 --enable TOUT0 --json"}) {
    const TRun viaOpenOcd = ViaOpenOcd(command);
    const TRun builtin = Builtin(command);
    ASSERT_EQ(viaOpenOcd.status, 0) << viaOpenOcd.out;
    ASSERT_EQ(builtin.status, 0) << builtin.out;
    const auto cells = nlohmann::json::parse(viaOpenOcd.out)["cells"];
    EXPECT_EQ(cells.size(), 122u);
    EXPECT_EQ(cells, nlohmann::json::parse(builtin.out)["cells"]) << command;
  }
}

TEST_F(CliOpenOcdTest, AConfigOpenOcdCannotStartShowsItsErrorInRed) {
  // An adapter driver name OpenOCD does not know, so OpenOCD fails to start.
  const TRun run = RunClean(
      "--openocd 'adapter driver no_such_driver' --adapter OpenOCD "
      "detect --json");
  EXPECT_EQ(run.status, 1);
  bool shown = false;
  const auto doc = nlohmann::json::parse(run.out);
  for (const auto& line : doc["log"]) {
    const std::string text = line["text"];
    // Passes if any red log line contains OpenOCD's own error text.
    shown = shown || (line["colour"] == "red" &&
                      text.find("OpenOCD commands: cannot start: Error: The specified debug "
                                "interface was not found (no_such_driver)") != std::string::npos);
  }
  EXPECT_TRUE(shown) << run.out;
}

TEST(CliOpenOcdListTest, SettingsFileAdaptersAreListedWhereOpenOcdIsInstalled) {
  if (FindProgramOnPath("openocd").empty()) GTEST_SKIP() << "openocd is not installed";
  const auto home =
      std::filesystem::temp_directory_path() / ("pinloom_oocd_xdg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "pinloom");
  // A settings file with two OpenOCD adapters, written where XDG_CONFIG_HOME will point.
  std::ofstream(home / "pinloom" / "adapters.ini")
      << "[J-Link]\r\nCONFIG=interface/jlink.cfg\r\n[CMSIS-DAP]\r\nCONFIG=interface/"
         "cmsis-dap.cfg\r\n";
  const std::string xdg = "XDG_CONFIG_HOME=" + home.string();
  const TRun installed = RunClean("--remote-bitbang 127.0.0.1:9 list --json", xdg);
  // With PATH emptied, openocd cannot be found.
  const TRun missing = RunClean("list --json", xdg + " PATH=/nonexistent");
  const TRun fromEnvironment =
      RunClean("list --json", "PINLOOM_OPENOCD=interface/ftdi/olimex-arm-usb-ocd-h.cfg");
  // Removed before the assertions, so a failed ASSERT leaves no directory behind.
  std::filesystem::remove_all(home);

  ASSERT_EQ(installed.status, 0) << installed.out;
  std::vector<std::string> items;
  const auto listed = nlohmann::json::parse(installed.out);
  for (const auto& a : listed["adapters"]) items.push_back(a["item"]);
  // After the external remote_bitbang target, before the simulator.
  ASSERT_GE(items.size(), 4u);
  // The last four items: the remote_bitbang target, the two settings-file adapters in file order,
  // then the simulator.
  const size_t n = items.size();
  EXPECT_EQ(items[n - 4], "Remote Bitbang 127.0.0.1:9 A - RBB1A - 0x00000001");
  EXPECT_EQ(items[n - 3], "OpenOCD J-Link A - OOCD1A - 0x00000001");
  EXPECT_EQ(items[n - 2], "OpenOCD CMSIS-DAP A - OOCD2A - 0x00000002");
  EXPECT_EQ(items[n - 1], "Pinloom Simulated Board A - PLSIM1A - 0x00000001");

  // PINLOOM_OPENOCD names one more, called after its file.
  const auto fromVariable = nlohmann::json::parse(fromEnvironment.out)["adapters"];
  // The entry from PINLOOM_OPENOCD comes just before the simulator and is named after its file
  // without .cfg.
  ASSERT_GE(fromVariable.size(), 2u);
  EXPECT_EQ(fromVariable[fromVariable.size() - 2]["item"],
            "OpenOCD olimex-arm-usb-ocd-h A - OOCD1A - 0x00000001");

  ASSERT_EQ(missing.status, 0) << missing.out;
  const auto listedWithout = nlohmann::json::parse(missing.out);
  ASSERT_FALSE(listedWithout["adapters"].empty());
  for (const auto& a : listedWithout["adapters"]) {
    // Without openocd on PATH, no openocd kind is listed, though other adapters still are.
    EXPECT_NE(a["kind"], "openocd") << a;
  }
}

}  // namespace
