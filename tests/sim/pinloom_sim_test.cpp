// pinloom-sim as a program: what it refuses before serving, how it keeps going when a
// dump fails, and that no client can hold it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "jtag/FT2232CJTAGUnit.h"
#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"
#include "platform/paths.h"
#include "sim_board.h"
#include "support/loopback.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
class TScratch {
 public:
  // The folder name carries the process id, so test runs in parallel processes get separate
  // folders; remove_all first clears one left behind by an earlier process with the same id.
  TScratch() : dir_(fs::temp_directory_path() / ("pinloom_sim_test_" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TScratch() { fs::remove_all(dir_); }
  // Joins a name under the folder; `scratch / ""` yields the folder's own path with a trailing
  // separator, which is how the tests name a directory as a dump or waveform target.
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The IDCODE of the device nearest TDO, read through the remote_bitbang client; 0 when
// any call fails.
uint32_t ReadFirstIdcode(const std::string& endpoint, int timeoutMs) {
  TJtagLibrary lib;
  TRemoteBitbangOptions options;
  options.TimeoutMs = timeoutMs;
  // The library gets only this one backend, so the first listed entry is taken to be the
  // simulator's endpoint; front() needs the listing to hold at least one entry.
  lib.AddBackend(std::make_unique<TRemoteBitbangAdapter>(std::vector{endpoint}, options));
  const auto& listed = lib.RefreshListing().front().Info;
  FTC_HANDLE h = 0;
  uint8_t tdi[4] = {}, tdo[4] = {};
  uint32_t returned = 0;
  // The calls short-circuit, so the first failure returns 0 before any later call. The 32-bit data
  // register scan shifts in zeros, and the first 32 bits out are taken as the IDCODE of the device
  // nearest TDO.
  if (lib.JTAG_OpenEx(listed.Description, listed.LocationID, &h) != FTC_SUCCESS ||
      lib.JTAG_InitDevice(h, 0) != FTC_SUCCESS ||
      lib.JTAG_WriteRead(h, kDataRegister, 32, tdi, 4, tdo, &returned, 2) != FTC_SUCCESS)
    return 0;
  // TDO arrives least significant byte first: 6B 25 6D 0E becomes 0x0E6D256B. The cast on tdo[3]
  // keeps the shift by 24 unsigned, because a uint8_t is promoted to int.
  return tdo[0] | tdo[1] << 8 | tdo[2] << 16 | static_cast<uint32_t>(tdo[3]) << 24;
}

// The demo board, its SPI flash loaded with `image`, written to `path`.
void WriteDemoBoardWithSpiImage(const std::string& path, const std::string& image) {
  std::ifstream in(DemoBoardPath());
  std::ofstream out(path);
  const std::string demo = DemoDirectory();
  std::string line, section;
  while (std::getline(in, line)) {
    // Strips a CR so that a board file with CRLF endings still matches the exact comparisons
    // below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) section = line;
    // BSDL paths are relative to the demo folder, but the copy lives in the scratch folder, so the
    // demo directory is put in front of the text after "BSDL=".
    if (line.starts_with("BSDL=")) line = "BSDL=" + demo + line.substr(5);
    // Only an IMAGE line that is empty and inside [SPI_FLASH] gets the image path; other flash
    // sections keep theirs.
    if (line == "IMAGE=" && section == "[SPI_FLASH]") line += image;
    out << line << "\n";
  }
}

constexpr uint32_t kIoxIdcode = 0x0E6D256B;  // the demo device nearest TDO

// A client that asks for TDO over and over and never reads an answer, until the server
// takes no more requests.
int ConnectStuckClient(const std::string& endpoint) {
  const int fd = ConnectToLoopback(PortOf(endpoint), 4096);
  if (fd < 0) return -1;
  // Non-blocking, so send returns at once instead of blocking the test when the socket buffers are
  // full.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  const std::string reads(64 * 1024, 'R');
  auto lastProgress = std::chrono::steady_clock::now();
  // Ends once 500 ms pass without any byte accepted. At that point both the client's and the
  // server's buffers are full and the server is taking no more requests. MSG_NOSIGNAL keeps a
  // closed server from raising SIGPIPE in the test.
  while (std::chrono::steady_clock::now() - lastProgress < std::chrono::milliseconds(500)) {
    if (send(fd, reads.data(), reads.size(), MSG_NOSIGNAL) > 0) {
      lastProgress = std::chrono::steady_clock::now();
    } else {
      usleep(10000);
    }
  }
  return fd;
}

TEST(PinloomSim, RefusesWhatItCannotServeBeforeListening) {
  TScratch scratch;
  // The FIFO and the folder exist but are not regular files, so they test the refusals that must
  // come before anything opens them.
  const std::string fifo = scratch / "pipe", folder = scratch / "";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(scratch / "nocells.bsd") << "entity NO_CELLS is\n"
                                            "  attribute INSTRUCTION_LENGTH of NO_CELLS : entity "
                                            "is 2;\n"
                                            "  attribute INSTRUCTION_OPCODE of NO_CELLS : entity "
                                            "is \"EXTEST (00), SAMPLE (01), BYPASS (11)\";\n"
                                            "end NO_CELLS;\n";
  std::ofstream(scratch / "nocells.ini")
      << "[BOARD]\nDEVICES=1\n[DEVICE0]\nNAME=X\nBSDL=nocells.bsd\nIDCODE=1\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--board", scratch / "nocells.ini"}, "no boundary register"},
      {{"--dump-spi", scratch / "missing/spi.bin"}, "cannot write the SPI flash dump"},
      {{"--dump-nor", fifo}, "not a regular file"},
      {{"--dump-nor", folder}, "not a regular file"},
      {{"--vcd", folder}, "not a regular file"},
      {{"--vcd", scratch / "missing/w.vcd"}, "cannot write the waveform file"},
      {{"--vcd", scratch / "w.vcd", "--vcd-nets", "MCU.TOUT0,MCU.NOPE"}, "no net named MCU.NOPE"},
      {{"--fault", "OPEN=MCU.NOPE"}, "no net named MCU.NOPE"},
      {{"--fault", "STUCK=MCU.TIN0,1", "--fault", "SHORT=MCU.TIN0"}, "the fault must be"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Port 0 lets the system choose the port, so no case fails for a busy port.
    args.insert(args.end(), {"--port", "0"});
    TSimProcess sim(args);
    if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
    // Exit code 1, together with no announced endpoint, shows that the option was rejected before
    // the simulator started listening.
    EXPECT_EQ(sim.WaitExit(5000), 1) << c.message;
    EXPECT_TRUE(sim.Endpoint().empty()) << sim.FirstLine();
    EXPECT_NE(sim.FirstLine().find(c.message), std::string::npos) << sim.FirstLine();
  }
}

TEST(PinloomSim, AFailedDumpIsALineAndTheContentsStay) {
  TScratch scratch;
  const std::string image = DemoDirectory() + "spi_image.bin";
  WriteDemoBoardWithSpiImage(scratch / "board.ini", image);
  fs::create_directories(scratch / "out");
  const std::string dump = scratch / "out/spi.bin";
  TSimProcess sim({"--board", scratch / "board.ini", "--port", "0", "--dump-spi", dump});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();

  // Removing the folder makes the dump path unwritable while the simulator keeps running.
  fs::remove_all(scratch / "out");
  sim.Signal(SIGUSR1);
  EXPECT_NE(sim.ReadLine(5000).find("cannot write the SPI flash dump"), std::string::npos);
  // -1 means the process was still running after 300 ms; the failed dump must not end it.
  EXPECT_EQ(sim.WaitExit(300), -1) << "the simulator ended";
  EXPECT_EQ(ReadFirstIdcode(sim.Endpoint(), 3000), kIoxIdcode);

  fs::create_directories(scratch / "out");
  sim.Signal(SIGUSR1);
  EXPECT_EQ(sim.ReadLine(5000), "pinloom-sim: flash contents dumped");
  const std::string dumped = ReadFile(dump), loaded = ReadFile(image);
  // 2 << 20 is 2 MiB, the size of the whole flash. The loaded image may be shorter, so only its
  // length is compared as a prefix.
  ASSERT_EQ(dumped.size(), 2u << 20);
  EXPECT_EQ(dumped.substr(0, loaded.size()), loaded);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitExit(5000), 0);
}

TEST(PinloomSim, SigusrWithoutDumpFilesSaysNoneWasDumped) {
  TSimProcess sim({"--port", "0"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  sim.Signal(SIGUSR1);
  EXPECT_EQ(ReadFirstIdcode(sim.Endpoint(), 3000), kIoxIdcode);  // the signal has been seen
  sim.Signal(SIGTERM);
  // rfind at position 0 only matches at the start, so this checks that the line begins with the
  // stop message.
  EXPECT_EQ(sim.ReadLine(5000).rfind("pinloom-sim: stopped", 0), 0u);
  EXPECT_EQ(sim.WaitExit(5000), 0);
}

TEST(PinloomSim, SigtermEndsItWhileAClientTakesNoAnswers) {
  TSimProcess sim({"--port", "0", "--idle-timeout", "0"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const int stuck = ConnectStuckClient(sim.Endpoint());
  ASSERT_GE(stuck, 0);
  sim.Signal(SIGTERM);
  // The stuck client still has unread answers and unsent requests when SIGTERM arrives; a clean
  // exit within 5 s shows that it does not hold the server.
  EXPECT_EQ(sim.WaitExit(5000), 0);
  close(stuck);
}

TEST(PinloomSim, StuckAndIdleClientsGiveWayToTheNext) {
  TSimProcess sim({"--port", "0", "--idle-timeout", "1"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  const int stuck = ConnectStuckClient(sim.Endpoint());
  ASSERT_GE(stuck, 0);
  // The stuck client stays connected while this second client is served. Its IDCODE coming back
  // shows the server gave up on the stuck one.
  EXPECT_EQ(ReadFirstIdcode(sim.Endpoint(), 5000), kIoxIdcode);
  EXPECT_NE(sim.ReadLine(1000).find("took none of its answers"), std::string::npos);
  close(stuck);

  // An idle client keeps the board only until another one comes.
  const int idle = ConnectToLoopback(PortOf(sim.Endpoint()));
  ASSERT_GE(idle, 0);
  usleep(200000);  // accepted by now
  // Another client arrives while the idle one holds the board, so the idle one must give way for
  // this read to succeed.
  EXPECT_EQ(ReadFirstIdcode(sim.Endpoint(), 5000), kIoxIdcode);
  EXPECT_NE(sim.ReadLine(1000).find("idle while another client waits"), std::string::npos);
  close(idle);
}

}  // namespace
