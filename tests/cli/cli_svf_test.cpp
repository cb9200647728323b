// pinloom-cli svf play: the outcome as exit status and JSON document, files that are no
// SVF or no regular file, the wait limit the user raises, a link cut mid-file, and a
// play recorded with --record-svf.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/bitbang_proxy.h"
#include "support/cli_runner.h"
#include "support/fifo.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

const std::string kIdcodes = "SDR 96 TDI (0) TDO (1C51A56B4F80156B0E6D256B);\n";

class CliSvfTest : public ::testing::Test {
 protected:
  // `svf play` on the in-process demo board: its exit status and JSON document.
  std::pair<int, nlohmann::json> Play(const std::string& file, const std::string& options = "",
                                      const std::string& global = "") {
    const TRun run = RunCli(global + " svf play " + file + " " + options + " --json");
    return {run.status, nlohmann::json::parse(run.out, nullptr, false)};
  }
  TTempDir dir;
};

TEST_F(CliSvfTest, TheOutcomeIsTheExitStatusAndTheDocument) {
  auto [status, doc] = Play(dir.Write("ok.svf", kIdcodes + kIdcodes));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["statements"], 2);
  EXPECT_EQ(doc["checks"], 2);

  const std::string bad =
      dir.Write("bad.svf", "SDR 96 TDI (0) TDO (0);\n" + kIdcodes + "SDR 8 TDI (0) TDO (1);\n");
  std::tie(status, doc) = Play(bad);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(doc["ok"], false);
  ASSERT_EQ(doc["mismatches"].size(), 1u);
  EXPECT_EQ(doc["mismatches"][0]["line"], 1);
  EXPECT_EQ(doc["mismatches"][0]["statement"], "SDR 96");
  EXPECT_EQ(doc["mismatches"][0]["expected"], "000000000000000000000000");
  EXPECT_EQ(doc["mismatches"][0]["actual"], "1C51A56B4F80156B0E6D256B");
  EXPECT_EQ(doc["mismatches"][0]["mask"], "FFFFFFFFFFFFFFFFFFFFFFFF");

  std::tie(status, doc) = Play(bad, "--keep-going");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(doc["mismatch_count"], 2);
  EXPECT_EQ(doc["mismatches"][1]["line"], 3);
}

TEST_F(CliSvfTest, WhatIsNoSvfFileFailsAtOnceWithItsReason) {
  const std::string fifo = dir / "fifo.svf";
  ASSERT_TRUE(MakeFifo(fifo));
  std::string binary(4096, '\0');
  for (size_t k = 0; k < binary.size(); ++k) binary[k] = static_cast<char>(k * 131);
  struct TCase {
    std::string File;
    const char* Error;
  } cases[] = {{fifo, "Not a regular file"},
               {dir / "missing.svf", "No such file or directory"},
               {dir.Write("binary.svf", binary), "no SVF text"},
               {dir.Write("truncated.svf", kIdcodes + "SDR 96 TDI (0"), "ends inside a hex string"},
               {dir.Write("wait.svf", "RUNTEST 2000 SEC;\n"), "more than the limit of 1000 s"}};
  const THangGuard guard;
  for (const TCase& c : cases) {
    auto [status, doc] = Play(c.File);
    EXPECT_EQ(status, 1) << c.File;
    EXPECT_NE(doc["error"].get<std::string>().find(c.Error), std::string::npos)
        << c.File << ": " << doc["error"];
  }
  // The limit the user raises lets the wait through (the in-process board's time is
  // simulated: no real wait).
  auto [status, doc] = Play(dir / "wait.svf", "--max-wait 3000");
  EXPECT_EQ(status, 0) << doc["error"];
}

TEST_F(CliSvfTest, ALinkCutMidFileStopsNamingTheLineWithExitOne) {
  TSimProcess sim({"--port", "0"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  TBitbangProxy proxy(static_cast<uint16_t>(std::stoi(sim.Endpoint().substr(10))));
  // 20000 write-only scans of 96 bits (about 4 MB of requests), cut after 1 MB.
  std::string text;
  for (int k = 0; k < 20000; ++k) text += "SDR 96 TDI (0123456789ABCDEF01234567);\n";
  proxy.CutAfterClientBytes(1'000'000);
  auto [status, doc] = Play(dir.Write("long.svf", text), "",
                            "--remote-bitbang " + proxy.Endpoint() + " --adapter Remote");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_GT(doc["error_line"].get<int>(), 0);
  EXPECT_NE(doc["error"].get<std::string>().find("the adapter failed"), std::string::npos)
      << doc["error"];
}

// A play recorded: the recording replays, its TAP walks as the file made them.
TEST_F(CliSvfTest, APlayRecordedReplays) {
  const std::string vendor = std::string(PINLOOM_SOURCE_DIR) + "/tests/svf/data/ispvm_style.svf";
  const std::string recorded = dir / "recorded.svf";
  auto [status, doc] = Play(vendor, "", "--record-svf " + recorded);
  ASSERT_EQ(status, 0) << doc["error"];
  const std::string text = TTempDir::Read(recorded);
  EXPECT_NE(text.find("ENDDR DRPAUSE;"), std::string::npos) << text;
  EXPECT_NE(text.find("RUNTEST IDLE 2 TCK 1.000000E-03 SEC ENDSTATE IDLE;"), std::string::npos)
      << text;
  std::tie(status, doc) = Play(recorded);
  EXPECT_EQ(status, 0) << doc["error"];
}

}  // namespace
