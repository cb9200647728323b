// Waveforms of the simulated board: pinloom-sim's --vcd while a host drives pins over
// remote_bitbang, and the built-in board's PINLOOM_SIM_VCD under pinloom-cli. The files
// are read back with the tests' own VCD reader and, when GTKWave's tools are
// installed, as GTKWave reads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <optional>

#include "jtag/FT2232CJTAGUnit.h"
#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"
#include "platform/paths.h"
#include "sim_board.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"
#include "support/vcd_reader.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kCounterNets = {"MCU.TOUT0", "MCU.TOUT1", "MCU.TOUT2",
                                               "MCU.TOUT3", "MCU.TOUT4", "MCU.TOUT5"};

std::string TempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("pinloom_vcd_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// Every variable's changes alternate: nothing is written that did not change.
void ExpectOnlyChanges(const TVcd& vcd) {
  for (const auto& [code, changes] : vcd.Changes)
    for (size_t i = 1; i < changes.size(); ++i)
      EXPECT_NE(changes[i].Value, changes[i - 1].Value) << code << " at " << changes[i].Time;
}

// The demo chain's data-register scans with the MCU in EXTEST and the CPLD and the IOX
// in BYPASS: bit 0 is the IOX's bypass bit, bits 1 ... 122 the MCU's cells. Every
// driver is off (its control cell at its safe value) but those of the counter's pins.
class TCounterImage {
 public:
  explicit TCounterImage(const TSimDevice& mcu) : mcu_(mcu), bits_(mcu.BoundaryLength() + 2) {
    image_.assign(BytesForBits(bits_), 0);
    for (uint32_t k = 0; k < mcu.BoundaryLength(); ++k)
      if (mcu.Spec().Cells[k].Kind == TSimCellKind::Control) Set(k, mcu.Spec().Cells[k].Safe != 0);
    for (size_t b = 0; b < kCounterNets.size(); ++b) {
      const TSimCell& out = mcu.Spec().Cells[OutputCell(b)];
      if (out.ControlCell >= 0) Set(static_cast<uint32_t>(out.ControlCell), out.Disval == 0);
    }
  }
  uint32_t Bits() const { return bits_; }
  const std::vector<uint8_t>& With(uint32_t value) {
    for (size_t b = 0; b < kCounterNets.size(); ++b) Set(OutputCell(b), ((value >> b) & 1) != 0);
    return image_;
  }

 private:
  uint32_t OutputCell(size_t bit) const {
    const int32_t port = mcu_.PortIndex(kCounterNets[bit].substr(4));
    for (uint32_t k = 0; k < mcu_.BoundaryLength(); ++k) {
      const TSimCell& c = mcu_.Spec().Cells[k];
      if (c.Port == port && (c.Kind == TSimCellKind::Output || c.Kind == TSimCellKind::Bidir))
        return k;
    }
    ADD_FAILURE() << "no output cell for " << kCounterNets[bit];
    return 0;
  }
  void Set(uint32_t cell, bool level) {
    const uint32_t bit = 1 + cell;
    if (level) {
      image_[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    } else {
      image_[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
    }
  }
  const TSimDevice& mcu_;
  uint32_t bits_;
  std::vector<uint8_t> image_;
};

// Drives the counter's pins through 0 ... 63 with EXTEST scans over remote_bitbang.
void DriveCount(const std::string& endpoint) {
  const auto board = LoadSimBoard(DemoBoardPath());
  TCounterImage image(board->Device(1));
  TJtagLibrary lib;
  lib.AddBackend(std::make_unique<TRemoteBitbangAdapter>(std::vector{endpoint}));
  const auto& listed = lib.RefreshListing().front().Info;
  FTC_HANDLE h = 0;
  ASSERT_EQ(lib.JTAG_OpenEx(listed.Description, listed.LocationID, &h), FTC_SUCCESS);
  ASSERT_EQ(lib.JTAG_InitDevice(h, 0), FTC_SUCCESS);
  // IOX BYPASS (5 bits, nearest TDO), MCU EXTEST (4 bits), CPLD BYPASS (8 bits).
  const uint32_t ir = 0x1F | 0x0 << 5 | 0xFF << 9;
  const uint8_t irBytes[3] = {static_cast<uint8_t>(ir), static_cast<uint8_t>(ir >> 8),
                              static_cast<uint8_t>(ir >> 16)};
  ASSERT_EQ(lib.JTAG_Write(h, kInstructionRegister, 17, irBytes, 3, 2), FTC_SUCCESS);
  for (uint32_t value = 0; value < 64; ++value) {
    const std::vector<uint8_t>& dr = image.With(value);
    ASSERT_EQ(lib.JTAG_Write(h, kDataRegister, image.Bits(), dr.data(),
                             static_cast<uint32_t>(dr.size()), 2),
              FTC_SUCCESS);
  }
  EXPECT_EQ(lib.JTAG_Close(h), FTC_SUCCESS);
}

// The file as GTKWave's own tools read it: converted to GTKWave's FST format and back
// (vcd2fst, fst2vcd); nothing when they are not installed.
std::optional<TVcd> ThroughGtkWave(const std::string& vcd) {
  if (std::system("command -v vcd2fst >/dev/null 2>&1 && command -v fst2vcd >/dev/null 2>&1") != 0)
    return std::nullopt;
  const std::string fst = vcd + ".fst", back = vcd + ".back.vcd";
  EXPECT_EQ(std::system(("vcd2fst '" + vcd + "' '" + fst + "' >/dev/null 2>&1 && fst2vcd '" + fst +
                         "' > '" + back + "' 2>/dev/null")
                            .c_str()),
            0);
  TVcd read = ReadVcd(back);
  fs::remove(fst);
  fs::remove(back);
  return read;
}

TEST(Waveform, PinloomSimRecordsTheValuesAHostDrivesOverRemoteBitbang) {
  const std::string file = TempPath("count.vcd");
  std::string nets;
  for (const std::string& n : kCounterNets) nets += n + ",";
  TSimProcess sim({"--port", "0", "--vcd", file, "--vcd-nets", nets + "JTAG.TCK,JTAG.TDI"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  DriveCount(sim.Endpoint());

  std::vector<uint32_t> count(64);
  std::iota(count.begin(), count.end(), 0u);
  // Complete on SIGUSR1, while the simulator goes on ...
  sim.Signal(SIGUSR1);
  std::string line;
  do line = sim.ReadLine(5000);
  while (!line.empty() && line != "pinloom-sim: waveform written");
  ASSERT_EQ(line, "pinloom-sim: waveform written");
  TVcd vcd = ReadVcd(file);
  EXPECT_EQ(vcd.Timescale, "1ps");
  EXPECT_EQ(BusValues(vcd, kCounterNets), count);
  // The JTAG pins as the host clocked them: at least two edges per scanned bit.
  EXPECT_GT(vcd.ChangesOf("JTAG.TCK").size(), 2u * 64 * 124);
  EXPECT_GT(vcd.ChangesOf("JTAG.TDI").size(), 1u);
  ExpectOnlyChanges(vcd);
  if (const auto gtkwave = ThroughGtkWave(file)) {
    EXPECT_EQ(BusValues(*gtkwave, kCounterNets), count);
    EXPECT_EQ(gtkwave->ChangesOf("JTAG.TCK").size(), vcd.ChangesOf("JTAG.TCK").size());
  }
  const uint64_t flushedAt = vcd.EndTime;

  // ... and at the end.
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.WaitExit(5000), 0);
  vcd = ReadVcd(file);
  EXPECT_EQ(BusValues(vcd, kCounterNets), count);
  EXPECT_GE(vcd.EndTime, flushedAt);
  if (const auto gtkwave = ThroughGtkWave(file)) {
    EXPECT_EQ(BusValues(*gtkwave, kCounterNets), count);
  }
  fs::remove(file);
}

TEST(Waveform, TheBuiltInBoardTakesTheFileFromTheEnvironment) {
  const std::string file = TempPath("cli.vcd");
  const std::string env = "env -u PINLOOM_BOARD -u PINLOOM_REMOTE_BITBANG PINLOOM_SIM_VCD=" + file;
  const std::string extest =
      "extest --bsdl " + DemoDirectory() + "pl_mcu100.bsd --set TOUT0=1 --enable TOUT0 --json";
  ASSERT_EQ(RunCli(extest, env + " PINLOOM_SIM_VCD_NETS=MCU.TOUT0,MCU.TIN0,MCU.TOUT1 ").status, 0);
  TVcd vcd = ReadVcd(file);
  EXPECT_EQ(vcd.CodeOf.size(), 3u);
  EXPECT_EQ(vcd.Code("MCU.TOUT0"), vcd.Code("MCU.TIN0"));  // wired: one net
  ASSERT_FALSE(vcd.ChangesOf("MCU.TOUT0").empty());
  EXPECT_EQ(vcd.ChangesOf("MCU.TOUT0").back().Value, "1");
  EXPECT_EQ(vcd.ChangesOf("MCU.TOUT1").size(), 1u);  // its value at the start only
  ExpectOnlyChanges(vcd);
  if (const auto gtkwave = ThroughGtkWave(file)) {
    EXPECT_EQ(gtkwave->Code("MCU.TOUT0"), gtkwave->Code("MCU.TIN0"));
    EXPECT_EQ(gtkwave->ChangesOf("MCU.TOUT0").back().Value, "1");
  }

  // Without a list every port is recorded; an unknown net is a warning in the log.
  ASSERT_EQ(RunCli(extest, env + " ").status, 0);
  vcd = ReadVcd(file);
  const auto board = LoadSimBoard(DemoBoardPath());
  size_t ports = 0;
  for (size_t d = 0; d < board->DeviceCount(); ++d) ports += board->Device(d).Spec().Ports.size();
  EXPECT_EQ(vcd.CodeOf.size(), ports);
  EXPECT_EQ(vcd.ChangesOf("MCU.TOUT0").back().Value, "1");
  const TRun bad = RunCli("list --json", env + " PINLOOM_SIM_VCD_NETS=MCU.NOPE ");
  EXPECT_NE(bad.out.find("no waveform: no net named MCU.NOPE"), std::string::npos) << bad.out;
  fs::remove(file);
}

}  // namespace
