// pinloom-cli nor against the simulated demo board: what the flash holds after
// `program` (pinloom-sim over remote_bitbang, its NOR flash dumped on exit), `verify`
// failing with exit 1 on a planted difference, `id` with the CFI's second opinion.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "platform/paths.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// 128 KiB sectors, so start sector 1 begins at byte 0x20000.
constexpr size_t kSectorBytes = 128u << 10;

std::string TempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("pinloom_cli_nor_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// The fixed seed makes the image the same on every run. Bytes 64 to 95 form one blank 32-byte
// page. A 1000-byte image spans 32 pages of 32 bytes; the blank one is skipped, leaving 31 to
// program.
std::vector<uint8_t> Image(size_t bytes) {
  std::mt19937 random(5);
  std::vector<uint8_t> image(bytes);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random());
  std::fill_n(image.begin() + 64, 32, 0xFF);  // a blank page
  return image;
}

// The demo board with its NOR flash loaded from `image`, as a board file of its own.
std::string BoardWithNorImage(const std::string& image) {
  std::ifstream in(DemoDirectory() + "board.ini");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The copy is written to the temp directory, so the demo's relative BSDL names are made
  // absolute.
  text = std::regex_replace(text, std::regex("BSDL=pl_"), "BSDL=" + DemoDirectory() + "pl_");
  // Sets the IMAGE line that directly follows the TYPE=S29GL128N line. $1 keeps that TYPE line,
  // with its optional carriage return.
  text = std::regex_replace(text, std::regex("(TYPE=S29GL128N\\r?\\n)IMAGE="), "$1IMAGE=" + image);
  const std::string path = TempPath("board.ini");
  std::ofstream(path) << text;
  return path;
}

// Starts with a space so it can be appended to a command directly.
const std::string kBsdl = " --bsdl " + DemoDirectory() + "pl_mcu100.bsd";

TEST(CliNor, ProgramOverRemoteBitbangLeavesTheImageInTheFlashFromTheStartSector) {
  const std::string image = TempPath("image.bin"), dump = TempPath("dump.bin");
  const std::vector<uint8_t> bytes = Image(1000);
  WriteBytes(image, bytes);
  // --dump-nor makes the simulator write its whole flash to this file when it exits.
  TSimProcess sim({"--port", "0", "--dump-nor", dump});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();

  const TRun run = RunCli("--remote-bitbang " + sim.Endpoint() + " --adapter Remote nor program" +
                          kBsdl + " --image " + image + " --start-sector 1 --json");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["verified"], true);
  // Only the blank 32-byte page is skipped; the other 31 pages of the 1000 bytes are programmed.
  EXPECT_EQ(doc["pages_skipped"], 1);
  EXPECT_EQ(doc["pages_programmed"], 31);

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitExit(5000), 0);
  const std::vector<uint8_t> flash = ReadBytes(dump);
  ASSERT_EQ(flash.size(), 16u << 20);
  // The image starts at sector 1, and all of sector 0 stays erased (0xFF).
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), flash.begin() + kSectorBytes));
  EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + kSectorBytes,
                          [](uint8_t b) { return b == 0xFF; }));
  fs::remove(image);
  fs::remove(dump);
}

TEST(CliNor, VerifyFailsWithExitOneOnAPlantedDifference) {
  const std::string image = TempPath("verify.bin"), planted = TempPath("planted.bin");
  std::vector<uint8_t> bytes = Image(600);
  WriteBytes(image, bytes);
  // Flips bit 6 of byte 0x123, so the board's flash differs from the image in exactly one place.
  bytes[0x123] ^= 0x40;
  WriteBytes(planted, bytes);
  const std::string board = BoardWithNorImage(planted);

  const TRun bad =
      RunCli("--board " + board + " nor verify" + kBsdl + " --image " + image + " --json");
  EXPECT_EQ(bad.status, 1) << bad.out;
  const nlohmann::json doc = nlohmann::json::parse(bad.out);
  EXPECT_EQ(doc["different_words"], 1);
  // The difference is reported as a 16-bit word address: byte 0x123 / 2 = word 0x91.
  EXPECT_EQ(doc["first_difference"], "00000091");

  // Against the file actually loaded into the flash, verify passes.
  const TRun good =
      RunCli("--board " + board + " nor verify" + kBsdl + " --image " + planted + " --json");
  EXPECT_EQ(good.status, 0) << good.out;
  for (const std::string& file : {image, planted, board}) fs::remove(file);
}

TEST(CliNor, IdReportsTheIdentificationAndTheCfisSecondOpinion) {
  const TRun run = RunCli("nor id" + kBsdl + " --json", "env -u PINLOOM_BOARD ");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["device_id"], "007E2101");
  EXPECT_EQ(doc["cfi"]["size"], 16u << 20);
  EXPECT_EQ(doc["cfi"]["agrees"], true);

  // Naming a different part makes the CFI disagree, and the command exits 1.
  const TRun wrong =
      RunCli("nor id" + kBsdl + " --flash S29GL256N --json", "env -u PINLOOM_BOARD ");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(nlohmann::json::parse(wrong.out)["cfi"]["agrees"], false);
}

// "Identify by CFI" on the second demo board's top-boot part: the autoselect ID, the part
// and what its query describes.
TEST(CliNor, InfoSaysWhatTheQueryDescribes) {
  const TRun run = RunCli("--board " + DemoDirectory() + "board2.ini nor info" + kBsdl + " --json",
                          "env -u PINLOOM_BOARD ");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["flash"], "auto");
  EXPECT_EQ(doc["device_id"], "007E1001");
  EXPECT_EQ(doc["part"], "Cypress/Spansion S29GL064N (top boot)");
  EXPECT_EQ(doc["geometry"]["boot"], "top");
  EXPECT_EQ(doc["geometry"]["size"], 8u << 20);
  ASSERT_EQ(doc["geometry"]["regions"].size(), 2u);
  EXPECT_EQ(doc["geometry"]["regions"][1]["bytes"], 8u << 10);
  EXPECT_EQ(doc["outcome"],
            "NOR identification: Cypress/Spansion S29GL064N (top boot), device ID 0x007E1001");
}

// A read without --length on a part that describes itself goes to the part's end; the
// document and the summary count what was read.
TEST(CliNor, AReadToTheEndOfAnIdentifiedPartCountsItsBytes) {
  const TTempDir dir;
  const std::string out = dir / "tail.bin";
  // Without --length the read runs to the end of the 8 MiB part: 0x800000 - 0x7FFED4 = 0x12C = 300
  // bytes.
  const TRun run = RunCli("--board " + DemoDirectory() + "board2.ini nor read" + kBsdl +
                              " --flash auto --address 0x7FFED4 --out " + out + " --json",
                          "env -u PINLOOM_BOARD ");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["length"], 300);
  EXPECT_EQ(fs::file_size(out), 300u);
  // rfind at position 0 tests for a prefix.
  EXPECT_EQ(doc["outcome"].get<std::string>().rfind("NOR read: 300 bytes, ", 0), 0)
      << doc["outcome"];
}

// A read whose file cannot be written fails; a project whose start sector is not in the
// list programs nothing (sector 0 is often a boot loader).
TEST(CliNor, AnUnwritableReadAndAStartSectorNobodyChoseFail) {
  const std::string demo = "--project " + DemoDirectory() + "demo.bsc_prj ";
  // Writing to /dev/full fails; this part runs only where that device exists.
  if (fs::exists("/dev/full")) {
    const TRun read =
        RunCli(demo + "nor read --length 64 --out /dev/full --json", "env -u PINLOOM_BOARD ");
    EXPECT_EQ(read.status, 1) << read.out;
    const std::string last = nlohmann::json::parse(read.out)["log"].back()["text"];
    EXPECT_NE(last.find("Cannot write /dev/full"), std::string::npos) << last;
  }

  const TTempDir dir;
  std::string project = TTempDir::Read(DemoDirectory() + "demo.bsc_prj");
  // Replaces the 19-character sector 0 entry with one for sector 999, so the project's start
  // sector is not in the list.
  project.replace(project.find("ADDRESS=0. 00000000"), 19, "ADDRESS=999. 07CE0000");
  // Copies the BSDL and image next to the project copy in the temp directory.
  for (const char* name : {"pl_mcu100.bsd", "nor_image.bin"}) {
    dir.Write(name, TTempDir::Read(DemoDirectory() + name));
  }
  const std::string file = dir.Write("board.bsc_prj", project);
  const TRun run = RunCli("--project " + file + " nor program --json", "env -u PINLOOM_BOARD ");
  EXPECT_EQ(run.status, 1) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  // A missing key counts as 0 erased sectors.
  EXPECT_EQ(doc.value("sectors_erased", 0), 0);
  bool refused = false;
  for (const nlohmann::json& entry : doc["log"]) {
    const std::string text = entry["text"];
    // Each log text carries a prefix before " - "; only the rest is compared with the refusal
    // message.
    refused = refused || (entry["colour"] == "red" &&
                          text.substr(text.find(" - ") + 3) == "No start sector selected");
  }
  EXPECT_TRUE(refused) << doc["log"];
}

}  // namespace
