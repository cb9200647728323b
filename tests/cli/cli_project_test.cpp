// pinloom-cli --project, project show and project save against the demo project.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace {

// The env prefix unsets PINLOOM_BOARD and PINLOOM_REMOTE_BITBANG, so the command runs on the
// built-in demo board whatever the test's own environment names.
TRun RunOnDemoBoard(const std::string& args) {
  return RunCli(args, "env -u PINLOOM_BOARD -u PINLOOM_REMOTE_BITBANG ");
}

std::string DemoProject() {
  return DemoDirectory() + "demo.bsc_prj";
}

TEST(CliProjectTest, ShowListsEverySettingOfTheProject) {
  const TRun run = RunCli("--project " + DemoProject() + " project show --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["file"], DemoProject());
  const nlohmann::json& s = doc["settings"];
  EXPECT_EQ(s["MAIN"].size(), 3u);
  EXPECT_EQ(s["BINARY_COUNTER"].size(), 7u);
  EXPECT_EQ(s["SPI_FLASHER"].size(), 7u);
  EXPECT_EQ(s["NOR_FLASHER"].size(), 58u);
  EXPECT_EQ(s["INIT"].size(), 5u);
  // The BSDL setting is reported as a path in the demo directory.
  EXPECT_EQ(s["MAIN"]["BSDL_FILE"], DemoDirectory() + "pl_mcu100.bsd");
  EXPECT_EQ(s["BINARY_COUNTER"]["BIT5"], "TOUT5");
  EXPECT_EQ(s["SPI_FLASHER"]["CS"], "SPI_CS");
  EXPECT_EQ(s["SPI_FLASHER"]["FILENAME"], DemoDirectory() + "spi_image.bin");
  EXPECT_EQ(s["NOR_FLASHER"]["ADDRESS"], "0. 00000000");
  EXPECT_EQ(s["NOR_FLASHER"]["DATA15"], "D15");
  // An empty setting stays in the document as a key with an empty string; it is not dropped.
  EXPECT_EQ(s["NOR_FLASHER"]["ADR23"], "");
  EXPECT_EQ(s["NOR_FLASHER"]["RST_Q"], "NRST");
  EXPECT_EQ(s["INIT"]["LINE3"], "OUT,NWP");
}

// The demo project is written exactly as the program writes it: saving it over itself
// (beside its BSDL file) gives the same bytes.
TEST(CliProjectTest, SavingTheDemoProjectGivesTheSameBytes) {
  const TTempDir dir;
  dir.Write("pl_mcu100.bsd", TTempDir::Read(DemoDirectory() + "pl_mcu100.bsd"));
  const std::string copy = dir.Write("demo.bsc_prj", TTempDir::Read(DemoProject()));
  // The same path is both --from and --out, so the copy is read and then written over itself; the
  // document's "file" names the path that was written.
  const TRun run = RunCli("project save --from " + copy + " --out " + copy + " --json");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(nlohmann::json::parse(run.out)["file"], copy);
  // A byte comparison, so section order, key order and line ends must all come out as in the demo
  // file.
  EXPECT_EQ(TTempDir::Read(copy), TTempDir::Read(DemoProject()));
}

TEST(CliProjectTest, AProjectThatCannotBeLoadedOrSavedFailsTheCommand) {
  const TTempDir dir;
  // A file whose only content is a MAIN section with TYPE=bsc_project is rejected with "No BSC
  // project file", both when show loads it through --project and when save reads it through
  // --from.
  const std::string other = dir.Write("other.bsc_prj", "[MAIN]\r\nTYPE=bsc_project\r\n");
  // Each case pairs the arguments with the exact messages array expected; an absent project file
  // gives an empty array, and the last case writes beneath a regular file used as a directory, so
  // the file cannot be created.
  const std::pair<std::string, nlohmann::json> cases[] = {
      {"--project " + (dir / "absent.bsc_prj") + " project show --json", nlohmann::json::array()},
      {"--project " + other + " project show --json", {"No BSC project file"}},
      {"project save --from " + other + " --out " + (dir / "x.bsc_prj") + " --json",
       {"No BSC project file"}},
      {"project save --out " + other + "/x.bsc_prj --json", {"Exception on creating project file"}},
  };
  for (const auto& [args, messages] : cases) {
    const TRun run = RunCli(args);
    EXPECT_EQ(run.status, 1) << args;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["ok"], false) << args;
    EXPECT_EQ(doc["messages"], messages) << args;
  }
  // The failed save from the incomplete project left no x.bsc_prj behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bsc_prj"));
}

TEST(CliProjectTest, CommandsTakeTheProjectsSettingsAndTheirOptionsOverrideThem) {
  // Without --bits, the counter takes its bits from the project; six bits, TOUT0 to TOUT5, give
  // 2^6 = 64 steps.
  const TRun run = RunOnDemoBoard("--project " + DemoProject() + " counter --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["steps"], 64);
  EXPECT_EQ(doc["bits"], nlohmann::json({"TOUT0", "TOUT1", "TOUT2", "TOUT3", "TOUT4", "TOUT5"}));

  // --bits replaces the project's list, and the order given on the command line is kept.
  const TRun bits =
      RunOnDemoBoard("--project " + DemoProject() + " counter --bits TOUT5,TOUT4 --json");
  ASSERT_EQ(bits.status, 0) << bits.out;
  EXPECT_EQ(nlohmann::json::parse(bits.out)["bits"], nlohmann::json({"TOUT5", "TOUT4"}));

  EXPECT_EQ(RunOnDemoBoard("counter --json").status, 1);  // neither --bsdl nor --project
}

}  // namespace
