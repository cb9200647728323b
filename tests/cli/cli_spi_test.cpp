// pinloom-cli spi against the simulated demo board: through pinloom-sim over
// remote_bitbang, the flash's dump after programming; in process, identification and
// reads; a link cut in the middle of a run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>

#include "platform/paths.h"
#include "support/bitbang_proxy.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFlashBytes = 2u << 20;
constexpr size_t kSector = 0x10000;

std::vector<uint8_t> Random(size_t n, unsigned seed) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xFE);
  return bytes;
}

// A scratch directory with the demo board's file at a thousandth of the flash's busy
// times, its SPI flash starting with `contents`.
class CliSpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir);
    WriteBytes(Path("before.bin"), contents);
    std::ifstream in(DemoDirectory() + "board.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; (at = text.find("BSDL=", at)) != std::string::npos; at += 5) {
      text.insert(at + 5, DemoDirectory());
    }
    text.replace(text.find("BUSY_TIME_SCALE=1"), 17, "BUSY_TIME_SCALE=0.001");
    const size_t image = text.find("IMAGE=", text.find("[SPI_FLASH]"));
    text.insert(image + 6, Path("before.bin"));
    std::ofstream(Path("board.ini")) << text;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // The adapter at 100 kHz as the host counts it, so that the waits on the flash
  // take few scans.
  static std::string SpiArgs(const std::string& command) {
    return "--clock 59 spi " + command + " --bsdl " + DemoDirectory() +
           "pl_mcu100.bsd --sck SPI_SCK --mosi SPI_MOSI --miso SPI_MISO --cs SPI_CS --json";
  }

  fs::path dir = fs::temp_directory_path() / ("pinloom_cli_spi_" + std::to_string(getpid()));
  std::vector<uint8_t> contents = Random(kFlashBytes, 5);
};

TEST_F(CliSpiTest, ProgramThroughPinloomSimThenTheDumpHoldsTheImage) {
  std::vector<uint8_t> image = Random(600, 6);
  std::fill_n(image.begin() + 256, 256, uint8_t{0xFF});
  WriteBytes(Path("image.bin"), image);
  TSimProcess sim({"--port", "0", "--board", Path("board.ini"), "--dump-spi", Path("after.bin")});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const std::string remote = "--remote-bitbang " + sim.Endpoint() + " --adapter Remote ";

  // Programmed and verified with two scans per bit; the other verify below reads with
  // three.
  const TRun run = RunCli(remote + SpiArgs("program") + " --fast-spi --image " + Path("image.bin") +
                          " --start-sector 1");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["identification"], "FF 20 71 15");
  EXPECT_EQ(doc["sectors_erased"], 1);
  EXPECT_EQ(doc["pages_programmed"], 2);
  EXPECT_EQ(doc["pages_skipped"], 1);
  EXPECT_EQ(doc["verify"]["ok"], true);
  std::vector<std::string> phases;
  for (const nlohmann::json& phase : doc["phases"]) {
    phases.push_back(phase["name"]);
    EXPECT_EQ(phase["percent"], 100) << phase;
    EXPECT_GT(phase["rate"].get<double>(), 0.0) << phase;
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"erase", "program", "verify"}));
  EXPECT_EQ(doc["outcome"].get<std::string>().rfind("SPI program: 600 bytes, verify OK, ", 0), 0)
      << doc["outcome"];
  const std::string last = doc["log"].back()["text"];
  EXPECT_EQ(last.substr(last.find(" - ") + 3), "Verify OK");

  // The flash differs from another image in one byte: verify fails.
  std::vector<uint8_t> other = image;
  other[300] = 0x00;
  WriteBytes(Path("other.bin"), other);
  const TRun verify =
      RunCli(remote + SpiArgs("verify") + " --image " + Path("other.bin") + " --start-sector 1");
  EXPECT_EQ(verify.status, 1) << verify.out;
  const nlohmann::json failed = nlohmann::json::parse(verify.out);
  EXPECT_EQ(failed["verify"]["differences"], 1);
  EXPECT_EQ(failed["verify"]["first_difference"], kSector + 300);

  sim.Signal(SIGTERM);
  ASSERT_EQ(sim.WaitExit(5000), 0);
  std::vector<uint8_t> expected = contents;
  std::fill_n(expected.begin() + kSector, kSector, uint8_t{0xFF});
  for (size_t i = 0; i < image.size(); ++i) expected[kSector + i] = image[i];
  EXPECT_TRUE(ReadBytes(Path("after.bin")) == expected);
}

TEST_F(CliSpiTest, IdentifyAndReadInProcess) {
  const std::string board = "--board " + Path("board.ini") + " ";
  const TRun id = RunCli(board + SpiArgs("id"), "env -u PINLOOM_BOARD ");
  ASSERT_EQ(id.status, 0) << id.out;
  EXPECT_EQ(nlohmann::json::parse(id.out)["identification"], "FF 20 71 15");

  const TRun read =
      RunCli(board + SpiArgs("read") + " --address 0x1FFF0 --length 40 --out " + Path("read.bin"),
             "env -u PINLOOM_BOARD ");
  ASSERT_EQ(read.status, 0) << read.out;
  EXPECT_EQ(ReadBytes(Path("read.bin")),
            std::vector<uint8_t>(contents.begin() + 0x1FFF0, contents.begin() + 0x1FFF0 + 40));

  const TRun beyond = RunCli(
      board + SpiArgs("read") + " --address 0x1FFFF0 --length 17 --out " + Path("beyond.bin"),
      "env -u PINLOOM_BOARD ");
  EXPECT_EQ(beyond.status, 1);
  EXPECT_FALSE(fs::exists(Path("beyond.bin")));
}

// "Identify by SFDP" on the second demo board's W25Q256JV: the JEDEC ID, the part's name
// and what its tables describe.
TEST_F(CliSpiTest, InfoSaysWhatTheSfdpTablesDescribe) {
  const TRun run = RunCli("--board " + DemoDirectory() + "board2.ini " + SpiArgs("info"),
                          "env -u PINLOOM_BOARD ");
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["identification"], "FF EF 40 19");
  EXPECT_EQ(doc["part"], "Winbond W25Q256JV");
  EXPECT_EQ(doc["geometry"]["description"], "32 MiB, SFDP rev B, 4 KiB/32 KiB/64 KiB erase");
  EXPECT_EQ(doc["geometry"]["addressing"], "4-byte instructions");
  // The part's own name, never the type list's (whose M25PX16 expects another ID).
  EXPECT_EQ(doc["outcome"], "SPI identification: Winbond W25Q256JV, IDCode FF EF 40 19");
}

// A read whose file cannot be written fails, also when it is smaller than any buffer.
TEST_F(CliSpiTest, AReadThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const TRun run = RunCli(
      "--board " + Path("board.ini") + " " + SpiArgs("read") + " --length 40 --out /dev/full",
      "env -u PINLOOM_BOARD ");
  EXPECT_EQ(run.status, 1) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["log"].back()["colour"], "red");
  EXPECT_NE(doc["log"].back()["text"].get<std::string>().find("Cannot write /dev/full"),
            std::string::npos)
      << doc["log"].back();
}

// Names that the system took for absolute ("a", "~fw.bin") are the project's own files,
// not files of the working directory.
TEST_F(CliSpiTest, AProjectsImageIsTakenFromTheProjectWhateverItsName) {
  fs::create_directories(dir / "board");
  fs::copy_file(DemoDirectory() + "pl_mcu100.bsd", dir / "board" / "pl_mcu100.bsd");
  const std::string project = TTempDir::Read(DemoDirectory() + "demo.bsc_prj");
  for (const std::string name : {"a", "~fw.bin"}) {
    SCOPED_TRACE(name);
    std::string text = project;
    text.replace(text.find("spi_image.bin"), 13, name);
    std::ofstream(Path("board/demo.bsc_prj"), std::ios::binary) << text;
    WriteBytes(Path("board/" + name), Random(500, 8));
    WriteBytes(Path(name), Random(300, 9));  // the wrong one, in the working directory
    const TRun run = RunCli("--board " + Path("board.ini") +
                                " --clock 59 --project board/demo.bsc_prj spi program --json",
                            "cd " + dir.string() + " && env -u PINLOOM_BOARD ");
    ASSERT_EQ(run.status, 0) << run.out;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["image"], Path("board/" + name));
    EXPECT_EQ(doc["image_bytes"], 500);
  }
}

// The CLI's own answers: an empty image is no success, a start sector must be a number.
TEST_F(CliSpiTest, AnEmptyImageAndAStartSectorThatIsNoNumberFail) {
  WriteBytes(Path("empty.bin"), {});
  const std::string board = "--board " + Path("board.ini") + " ";
  const TRun empty =
      RunCli(board + SpiArgs("program") + " --image " + Path("empty.bin"), "env -u PINLOOM_BOARD ");
  EXPECT_EQ(empty.status, 1) << empty.out;
  const nlohmann::json doc = nlohmann::json::parse(empty.out);
  const std::string last = doc["log"].back()["text"];
  EXPECT_EQ(last.substr(last.find(" - ") + 3), "image is empty: " + Path("empty.bin"));
  EXPECT_EQ(doc["sectors_erased"], 0);

  const TRun abc =
      RunCli(board + SpiArgs("verify") + " --start-sector abc 2>&1", "env -u PINLOOM_BOARD ");
  EXPECT_NE(abc.status, 0);
  EXPECT_EQ(abc.out.find("1.797"), std::string::npos) << abc.out;
}

// With --project the page's settings come from the project (its image beside it); an
// option overrides its one setting, and an --image named on the command line is taken
// from the working directory.
TEST_F(CliSpiTest, TheProjectGivesTheSettingsAndOptionsOverrideThem) {
  fs::create_directories(dir / "board");
  fs::copy_file(DemoDirectory() + "demo.bsc_prj", dir / "board" / "demo.bsc_prj");
  fs::copy_file(DemoDirectory() + "pl_mcu100.bsd", dir / "board" / "pl_mcu100.bsd");
  const std::vector<uint8_t> projectImage = Random(500, 8);
  WriteBytes(Path("board/spi_image.bin"), projectImage);
  WriteBytes(Path("other.bin"), Random(300, 9));
  const struct {
    std::string Options;
    std::string Image;
    std::string Erase;
  } cases[] = {
      {"", Path("board/spi_image.bin"), "Erase Sector: 0x00000000"},
      {" --image other.bin --start-sector 2", Path("other.bin"), "Erase Sector: 0x00020000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const TRun run =
        RunCli("--board " + Path("board.ini") +
                   " --clock 59 --project board/demo.bsc_prj spi program --json" + c.Options,
               "cd " + dir.string() + " && env -u PINLOOM_BOARD ");
    ASSERT_EQ(run.status, 0) << run.out;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["image"], c.Image);
    EXPECT_EQ(doc["verify"]["ok"], true);
    std::vector<std::string> erases;
    for (const nlohmann::json& entry : doc["log"]) {
      const std::string text = entry["text"];
      const std::string line = text.substr(text.find(" - ") + 3);
      if (line.rfind("Erase Sector", 0) == 0) erases.push_back(line);
    }
    EXPECT_EQ(erases, std::vector<std::string>{c.Erase});
  }
}

// SIGINT stops a run as the cancel button does: at the next page, exit 130, and the
// summary says what the flash holds, which a read afterwards finds (the built-in board
// keeps its flash between runs).
TEST_F(CliSpiTest, SigintStopsTheProgramRunAndTheSummarySaysWhatTheFlashHolds) {
  const std::vector<uint8_t> image = Random(kSector * 16, 10);
  WriteBytes(Path("image.bin"), image);
  ::setenv("XDG_STATE_HOME", CliStateHome().c_str(), 1);
  const std::string cli = std::string(PINLOOM_BINARY_DIR) + "/src/cli/pinloom-cli";
  std::vector<std::string> args = {
      "--board", Path("board.ini"), "--clock",        "59",
      "spi",     "program",         "--bsdl",         DemoDirectory() + "pl_mcu100.bsd",
      "--sck",   "SPI_SCK",         "--mosi",         "SPI_MOSI",
      "--miso",  "SPI_MISO",        "--cs",           "SPI_CS",
      "--image", Path("image.bin"), "--start-sector", "1"};
  TSimProcess run(args, 10000, cli);
  ASSERT_TRUE(run.Started());
  // Without a terminal each phase ends with its line: the pages are being written now.
  std::string line = run.FirstLine();
  while (line.rfind("erase:", 0) != 0) {
    line = run.ReadLine(60000);
    ASSERT_FALSE(line.empty()) << "no erase line";
  }
  run.Signal(SIGINT);
  const std::string rest = run.RestOfOutput();
  ASSERT_EQ(run.WaitExit(10000), 130) << rest;
  std::smatch stopped;
  ASSERT_TRUE(std::regex_search(rest, stopped,
                                std::regex("SPI program stopped: sectors 1\xE2\x80\x93"
                                           "16 erased, ([0-9]+) of 4096 pages "
                                           "written")))
      << rest;
  // The program phase's own line says it did not finish.
  EXPECT_TRUE(std::regex_search(rest, std::regex("\nprogram: .* stopped at [0-9]+%"))) << rest;
  const size_t written = std::stoul(stopped[1]) * 256;
  ASSERT_LT(written, image.size());

  const TRun read = RunCli("--board " + Path("board.ini") + " " + SpiArgs("read") +
                           " --address 0x10000 --length " + std::to_string(written + 256) +
                           " --out " + Path("read.bin"));
  ASSERT_EQ(read.status, 0) << read.out;
  std::vector<uint8_t> expected(image.begin(), image.begin() + static_cast<long>(written));
  expected.resize(written + 256, 0xFF);
  EXPECT_TRUE(ReadBytes(Path("read.bin")) == expected);
}

TEST_F(CliSpiTest, ALinkCutMidRunEndsItWithARedLineAndExitOne) {
  WriteBytes(Path("image.bin"), Random(2048, 7));
  TSimProcess sim({"--port", "0", "--board", Path("board.ini")});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const auto port = static_cast<uint16_t>(std::stoi(sim.Endpoint().substr(10)));
  TBitbangProxy proxy(port);
  // Past the detection and the identification, into the pages.
  proxy.CutAfterClientBytes(3'000'000);
  const TRun run = RunCli("--remote-bitbang " + proxy.Endpoint() + " --adapter Remote " +
                          SpiArgs("program") + " --image " + Path("image.bin"));
  EXPECT_EQ(run.status, 1) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["identification"], "FF 20 71 15");
  EXPECT_GT(doc["sectors_erased"].get<int>(), 0);
  const nlohmann::json& last = doc["log"].back();
  EXPECT_EQ(last["colour"], "red");
  EXPECT_NE(last["text"].get<std::string>().find("SPI flash: transfer failed"), std::string::npos)
      << last;
}

}  // namespace
