// Recordings of Pinloom jobs (pinloom-cli --record-svf) played back: by Pinloom's own
// player into a blank in-process board, and by OpenOCD, the independent player, into
// pinloom-sim over its remote_bitbang driver. Proven by what the simulated flash holds
// afterwards (and, for EXTEST, by the pins), never by the log.

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/paths.h"
#include "sim/sim_board.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/vcd_reader.h"
#include "svf/svf_rig.h"

namespace {

const std::string kDemo = std::string(PINLOOM_SOURCE_DIR) + "/demo/";
const std::string kSpi = "--bsdl " + kDemo + "pl_mcu100.bsd --sck SPI_SCK --mosi SPI_MOSI " +
                         "--miso SPI_MISO --cs SPI_CS";
// The images go to sector 1: 64 KiB in on the SPI flash, 128 KiB on the NOR flash.
constexpr size_t kSpiOffset = 0x10000;
constexpr size_t kNorOffset = 0x20000;

struct TJob {
  const char* Name;
  std::string Command;
  std::string Image;
  size_t Offset;
  bool Spi;
};

const TJob kJobs[] = {
    {"spi", "spi program " + kSpi + " --image " + kDemo + "spi_image.bin --start-sector 1",
     kDemo + "spi_image.bin", kSpiOffset, true},
    {"nor",
     "--project " + kDemo + "demo.bsc_prj nor program --image " + kDemo +
         "nor_image.bin --start-sector 1",
     kDemo + "nor_image.bin", kNorOffset, false},
    // Two chained scans per SPI bit, each ending in Update-DR: recorded as scans through
    // Run-Test/Idle, they clock the flash alike.
    {"spi_fast",
     "spi program " + kSpi + " --fast-spi --image " + kDemo + "spi_image.bin --start-sector 1",
     kDemo + "spi_image.bin", kSpiOffset, true},
};

class SvfRecordingTest : public ::testing::Test {
 protected:
  // Runs the job through pinloom-cli with its scans recorded; the recording's path.
  std::string Record(const TJob& job) {
    const std::string svf = dir / (std::string(job.Name) + ".svf");
    const TRun run = RunCli("--record-svf " + svf + " " + job.Command);
    EXPECT_EQ(run.status, 0) << job.Command;
    return svf;
  }
  static bool Holds(const std::vector<uint8_t>& flash, const TJob& job) {
    const std::vector<uint8_t> image = ReadBytes(job.Image);
    return !image.empty() && flash.size() >= job.Offset + image.size() &&
           std::equal(image.begin(), image.end(), flash.begin() + static_cast<long>(job.Offset));
  }
  TTempDir dir;
};

// Pinloom's player, into the flashes of a fresh board (blank: all 0xFF).
TEST_F(SvfRecordingTest, APlayedRecordingLeavesTheImageInABlankFlash) {
  for (const TJob& job : kJobs) {
    const std::string svf = Record(job);
    TSvfRig player;
    ASSERT_NO_FATAL_FAILURE(player.OpenDemoBoard());
    TSimBoard& board = player.Board();
    ASSERT_FALSE(Holds(job.Spi ? board.SpiFlash()->Memory() : board.NorFlash()->Memory(), job));
    const TSvfResult r = player.PlayFile(svf);
    EXPECT_TRUE(r.Ok) << job.Name << ": line " << r.ErrorLine << ": " << r.Error;
    // Every verify read, the identification and the IDCODEs were checked.
    EXPECT_GT(r.Checks, job.Spi ? 4096u * 8 : 4096u) << job.Name;
    EXPECT_TRUE(Holds(job.Spi ? board.SpiFlash()->Memory() : board.NorFlash()->Memory(), job))
        << job.Name;
  }
}

// A board whose SPI flash does not answer (MISO stuck at its pull-up): the recording's
// checks of the identification and the verify fail, and none of them passes.
TEST_F(SvfRecordingTest, AReplayOnABoardThatAnswersOtherwiseFailsItsChecks) {
  const std::string svf = Record(kJobs[0]);
  TSvfRig player;
  ASSERT_NO_FATAL_FAILURE(player.OpenDemoBoard());
  player.Board().StickNet("MCU.SPI_MISO", 1);
  TSvfPlayOptions options;
  options.KeepGoing = true;
  const TSvfResult r = player.PlayFile(svf, options);
  EXPECT_FALSE(r.Ok);
  // The identification's 0 bits and the verify's: each SPI bit is a check of its own.
  EXPECT_GT(r.MismatchCount, 1000u);
  EXPECT_LT(r.MismatchCount, r.Checks);  // the IDCODEs still pass
}

// ---- OpenOCD as the player ----

// OpenOCD's svf command into pinloom-sim; its output (the svf report among it).
std::string PlayWithOpenOcd(const std::string& svf, const TSimProcess& sim, bool chainAsOneTap) {
  const std::string taps = chainAsOneTap
                               // The whole chain as one TAP, not probed: its 17 bits of IR.
                               ? "-c 'jtag newtap demo chain -irlen 17' -c 'proc jtag_init {} {}'"
                               // The TAP nearest TDO first.
                               : "-c 'jtag newtap iox tap -irlen 5 -expected-id 0x0E6D256B' "
                                 "-c 'jtag newtap mcu tap -irlen 4 -expected-id 0x4F80156B' "
                                 "-c 'jtag newtap cpld tap -irlen 8 -expected-id 0x1C51A56B'";
  // OpenOCD 0.12's remote_bitbang writes to a non-blocking socket and gives up when it is
  // full, so a long RUNTEST it clocks out while the simulator waits for a core fails the
  // play; at the lowest priority OpenOCD only runs while the simulator keeps up.
  const std::string command =
      "nice -n 19 openocd -c 'gdb_port disabled; tcl_port disabled; telnet_port disabled' -c '" +
      sim.OpenOcdCommands() + "' -c 'transport select jtag' " + taps + " -c init -c 'svf -quiet " +
      svf + "' -c shutdown 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

class SvfOpenOcdTest : public SvfRecordingTest {
 protected:
  void SetUp() override {
    if (FindProgramOnPath("openocd").empty()) GTEST_SKIP() << "openocd is not installed";
  }
};

class SvfOpenOcdFlashTest : public SvfOpenOcdTest,
                            public ::testing::WithParamInterface<const TJob*> {};

// Each job on its own, so that the two (long: the flash's maximum erase times are
// waited out) run side by side.
TEST_P(SvfOpenOcdFlashTest, OpenOcdPlaysARecordedFlashJobIntoABlankSimulatedFlash) {
  const TJob& job = *GetParam();
  const std::string svf = Record(job);
  const std::string dump = dir / (std::string(job.Name) + ".bin");
  TSimProcess sim({"--port", "0", job.Spi ? "--dump-spi" : "--dump-nor", dump});
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const std::string output = PlayWithOpenOcd(svf, sim, false);
  EXPECT_NE(output.find("svf file programmed successfully"), std::string::npos)
      << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
  ASSERT_TRUE(sim.WaitServed(30000));  // OpenOCD does not wait for its last requests
  sim.Signal(SIGINT);                  // the dump is written at the end
  ASSERT_EQ(sim.WaitExit(10000), 0);
  EXPECT_TRUE(Holds(ReadBytes(dump), job));
}

INSTANTIATE_TEST_SUITE_P(Jobs, SvfOpenOcdFlashTest,
                         ::testing::Values(&kJobs[0], &kJobs[1], &kJobs[2]),
                         [](const auto& info) { return std::string(info.param->Name); });

TEST_F(SvfOpenOcdTest, OpenOcdPlaysARecordedExtestThatSetsPins) {
  const std::string svf = dir / "extest.svf";
  const TRun run =
      RunCli("--record-svf " + svf + " extest --bsdl " + kDemo +
             "pl_mcu100.bsd --set TOUT0=1 --enable TOUT0 --set TOUT3=1 --enable TOUT3");
  ASSERT_EQ(run.status, 0);
  const std::string vcd = dir / "pins.vcd";
  TSimProcess sim({"--port", "0", "--vcd", vcd, "--vcd-nets", "MCU.TOUT0,MCU.TOUT1,MCU.TOUT3"});
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const std::string output = PlayWithOpenOcd(svf, sim, true);
  EXPECT_NE(output.find("svf file programmed successfully"), std::string::npos) << output;
  ASSERT_TRUE(sim.WaitServed(30000));
  sim.Signal(SIGINT);
  ASSERT_EQ(sim.WaitExit(10000), 0);
  const TVcd pins = ReadVcd(vcd);
  auto last = [&pins](const std::string& net) {
    const auto& changes = pins.ChangesOf(net);
    return changes.empty() ? std::string("none") : changes.back().Value;
  };
  EXPECT_EQ(last("MCU.TOUT0"), "1");
  EXPECT_EQ(last("MCU.TOUT3"), "1");
  EXPECT_NE(last("MCU.TOUT1"), "1");
}

// The vendor-style files of the player's tests pass on OpenOCD as well: the two
// players read them alike.
TEST_F(SvfOpenOcdTest, VendorStyleFilesPassOnOpenOcdToo) {
  const std::string data = std::string(PINLOOM_SOURCE_DIR) + "/tests/svf/data/";
  for (const char* file : {"impact_style.svf", "ispvm_style.svf"}) {
    TSimProcess sim({"--port", "0"});
    ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
    const std::string output = PlayWithOpenOcd(data + file, sim, false);
    EXPECT_NE(output.find("svf file programmed successfully"), std::string::npos) << output;
  }
}

}  // namespace
