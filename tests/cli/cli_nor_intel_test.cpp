// pinloom-cli nor on the third demo board's 28F640P30B, a part of the Intel/Sharp extended
// command set: `nor info` says what its query describes, and `nor program --flash auto`
// through pinloom-sim over remote_bitbang leaves the image in the flash (dumped on exit).

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/paths.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

const std::string kBsdl = " --bsdl " + DemoDirectory() + "pl_mcu100.bsd";
const std::string kBoard = DemoDirectory() + "board3.ini";

TEST(CliNorIntel, InfoNamesTheCommandSet) {
  const TRun run =
      RunCli("--board " + kBoard + " nor info" + kBsdl + " --json", "env -u PINLOOM_BOARD ");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["device_id"], "0089881A");
  EXPECT_EQ(doc["part"], "Intel 28F640P30B");
  const nlohmann::json& g = doc["geometry"];
  EXPECT_EQ(g["command_set"], 1);
  EXPECT_EQ(g["command_set_name"], "Intel/Sharp extended (0001h)");
  EXPECT_EQ(g["block_locking"], true);
  EXPECT_EQ(g["boot"], "bottom");
  EXPECT_EQ(g["write_buffer"], 64);
  EXPECT_DOUBLE_EQ(g["sector_erase_max_s"].get<double>(), 4.096);
}

TEST(CliNorIntel, AutoProgramsThroughPinloomSim) {
  const TTempDir dir;
  const std::string image = dir / "fw.bin", dump = dir / "dump.bin";
  std::mt19937 random(31);
  std::vector<uint8_t> bytes(5000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  WriteBytes(image, bytes);
  TSimProcess sim({"--port", "0", "--board", kBoard, "--dump-nor", dump});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();

  // Across the last parameter block's end into the first main block.
  const TRun run = RunCli("--remote-bitbang " + sim.Endpoint() + " --adapter Remote nor program" +
                          kBsdl + " --flash auto --image " + image + " --offset 0x1F000 --json");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(nlohmann::json::parse(run.out)["verified"], true);

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitExit(5000), 0);
  const std::vector<uint8_t> flash = ReadBytes(dump);
  ASSERT_EQ(flash.size(), 8u << 20);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), flash.begin() + 0x1F000));
  EXPECT_TRUE(
      std::all_of(flash.begin(), flash.begin() + 0x1F000, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(flash.begin() + 0x1F000 + 5000, flash.end(),
                          [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
