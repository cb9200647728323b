// The demo board behind every backend: the in-process simulator, the FT2232 through
// the MPSSE emulator, the remote_bitbang client against a server in a thread and
// against pinloom-sim (when built), and OpenOCD driving pinloom-sim through its own
// remote_bitbang driver (when installed). The same scans must shift the same bits.

#include <gtest/gtest.h>

#include "jtag/backend_rigs.h"
#include "sim/sim_board.h"
#include "support/sim_process.h"

namespace {

// Runs the script on the first listed adapter; returns every read-back, in order.
std::vector<uint8_t> RunScript(TJtagLibrary& lib) {
  std::vector<uint8_t> out;
  const auto& listing = lib.RefreshListing();
  if (listing.empty()) return out;
  FTC_HANDLE h = 0;
  EXPECT_EQ(lib.JTAG_OpenEx(listing[0].Info.Description, listing[0].Info.LocationID, &h),
            FTC_SUCCESS);
  EXPECT_EQ(lib.JTAG_InitDevice(h, 0), FTC_SUCCESS);
  auto read = [&](int32_t reg, uint32_t bits, uint8_t fill) {
    std::vector<uint8_t> tdi(BytesForBits(bits), fill), tdo(tdi.size());
    uint32_t n = 0;
    EXPECT_EQ(lib.JTAG_WriteRead(h, reg, bits, tdi.data(), static_cast<uint32_t>(tdi.size()),
                                 tdo.data(), &n, 2),
              FTC_SUCCESS);
    out.insert(out.end(), tdo.begin(), tdo.end());
  };
  read(kDataRegister, 96, 0x00);         // the three IDCODEs
  read(kInstructionRegister, 64, 0xFF);  // the captured IRs, then BYPASS everywhere
  const std::vector<uint8_t> zeros(8, 0), ones(8, 0xFF);
  EXPECT_EQ(lib.JTAG_AddDeviceWriteCmd(h, kDataRegister, 64, zeros.data(), 8, 2), FTC_SUCCESS);
  EXPECT_EQ(lib.JTAG_AddDeviceWriteReadCmd(h, kDataRegister, 64, ones.data(), 8, 2), FTC_SUCCESS);
  std::vector<uint8_t> queued(8);
  uint32_t n = 0;
  EXPECT_EQ(lib.JTAG_ExecuteCmdSequence(h, queued.data(), 8, &n), FTC_SUCCESS);
  EXPECT_EQ(n, 8u);
  out.insert(out.end(), queued.begin(), queued.end());
  EXPECT_EQ(lib.JTAG_Close(h), FTC_SUCCESS);
  return out;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(DemoBoardBackends, EveryBackendShiftsTheSameBits) {
  const std::string board = DemoBoardPath();
  const std::vector<uint8_t> reference = RunScript(SimulatorRig(LoadSimBoard(board))->library);
  ASSERT_EQ(reference.size(), 12u + 8u + 8u);
  // The device nearest TDO answers first.
  EXPECT_EQ(Word(reference, 0), 0x0E6D256Bu);
  EXPECT_EQ(Word(reference, 4), 0x4F80156Bu);
  EXPECT_EQ(Word(reference, 8), 0x1C51A56Bu);
  EXPECT_EQ(reference[20], 0xF8);  // three devices in BYPASS: three zeros first

  EXPECT_EQ(RunScript(FtdiRig(LoadSimBoard(board), TFtdiChip::FT2232H)->library), reference);
  EXPECT_EQ(RunScript(FtdiRig(LoadSimBoard(board), TFtdiChip::FT2232C)->library), reference);
  EXPECT_EQ(RunScript(RemoteBitbangRig(LoadSimBoard(board))->library), reference);

  TSimProcess sim({"--board", board, "--port", "0"});
  if (!sim.Started()) GTEST_SKIP() << "pinloom-sim is not built";
  ASSERT_FALSE(sim.Endpoint().empty()) << sim.FirstLine();
  TJtagLibrary lib;
  lib.AddBackend(std::make_unique<TRemoteBitbangAdapter>(std::vector{sim.Endpoint()}));
  EXPECT_EQ(RunScript(lib), reference);

  if (FindProgramOnPath("openocd").empty()) GTEST_SKIP() << "openocd is not installed";
  TJtagLibrary viaOpenOcd;  // the same pinloom-sim, its next client
  viaOpenOcd.AddBackend(std::make_unique<TOpenOcdAdapter>(
      std::vector{TOpenOcdAdapterEntry{"sim", sim.OpenOcdCommands(), 0}}));
  EXPECT_EQ(RunScript(viaOpenOcd), reference);
}

}  // namespace
