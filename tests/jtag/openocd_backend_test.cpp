// The OpenOCD backend's own parts: the script and answer texts (against a plain
// shift-register model), the settings file, and the child process: a bad config, a
// config with TAPs of its own, a child killed in the middle of a batch, and the child
// ended on close.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "jtag/backend_rigs.h"
#include "jtag/backends/openocd/openocd_protocol.h"
#include "jtag/backends/openocd/openocd_settings.h"
#include "support/fake_jtag_chain.h"

namespace {

// Packs bits LSB first, bit k into bit k % 8 of byte k / 8, so {1, 0, 1} becomes 0x05.
std::vector<uint8_t> BitsOf(const std::vector<int>& bits) {
  std::vector<uint8_t> out(BytesForBits(static_cast<uint32_t>(bits.size())), 0);
  for (size_t k = 0; k < bits.size(); ++k) {
    if (bits[k]) out[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
  }
  return out;
}

TEST(OpenOcdProtocol, HexTextCarriesExactlyTheBitsOfAScan) {
  const std::vector<uint8_t> data = {0xA5, 0x3C, 0x01};
  // The bits are written as one hex number, most significant digit first, with ceil(bits / 4)
  // digits. For 17 bits of A5 3C 01 that is "13ca5".
  EXPECT_EQ(BitsToHex(data.data(), 17), "13ca5");
  EXPECT_EQ(BitsToHex(data.data(), 16), "3ca5");
  EXPECT_EQ(BitsToHex(data.data(), 1), "1");
  std::vector<uint8_t> back(3, 0xEE);
  // The 0x prefix and uppercase digits are accepted, and every byte of back is overwritten,
  // including the 0xEE filler.
  ASSERT_TRUE(HexToBits("0x13CA5", 17, back.data()));
  EXPECT_EQ(back, data);
  struct TCase {
    const char* text;
    uint32_t bits;
  } refused[] = {{"", 8}, {"0x", 8}, {"1g", 8}, {"100", 8}, {"3", 1}, {"-1", 8}};
  for (const TCase& c : refused) EXPECT_FALSE(HexToBits(c.text, c.bits, back.data())) << c.text;
}

TEST(OpenOcdProtocol, DrscanFieldsHoldAtMost32BitsAndReadBackInOrder) {
  std::vector<uint8_t> tdi(9);
  for (size_t i = 0; i < tdi.size(); ++i) tdi[i] = static_cast<uint8_t>(0x11 * (i + 1));
  // Bytes 0x11 to 0x99, with the last masked to 6 bits: 0x99 & 0x3F = 0x19, for 8 * 8 + 6 = 70
  // bits.
  tdi[8] &= 0x3F;  // 70 bits
  // Each 32-bit field reads its four bytes little-endian, so 11 22 33 44 becomes 0x44332211. The
  // remainder is a 6-bit field.
  EXPECT_EQ(DrscanFields(tdi.data(), 70), "32 0x44332211 32 0x88776655 6 0x19");
  EXPECT_EQ(DrscanFields(tdi.data(), 5), "5 0x11");

  // OpenOCD answers each field's TDO in its own hex word.
  std::vector<uint8_t> tdo(9, 0xEE);
  ASSERT_TRUE(ReadDrscanAnswer("44332211 88776655 19", 70, tdo.data()));
  EXPECT_EQ(tdo, tdi);
  for (const char* answer :
       {"44332211 88776655", "44332211 88776655 19 00", "44332211 88776655 7f", "error text"}) {
    EXPECT_FALSE(ReadDrscanAnswer(answer, 70, tdo.data())) << answer;
  }
}

TEST(OpenOcdProtocol, SvfReadsComeFromTheLineOpenOcdReported) {
  const std::string log =
      "svf processing file: \"b.svf\"\n"
      "tdo check error at line 1\n    READ = 0x0e6d256b\n    WANT = 0x00000000\n"
      "tdo check error at line 3\n    READ = 0x1f\n    WANT = 0x00\n";
  std::vector<uint8_t> tdo(4, 0xEE);
  ASSERT_TRUE(ReadSvfScan(log, 1, 32, tdo.data()));
  EXPECT_EQ(tdo, (std::vector<uint8_t>{0x6B, 0x25, 0x6D, 0x0E}));
  ASSERT_TRUE(ReadSvfScan(log, 2, 32, tdo.data()));  // not reported: all zeros
  EXPECT_EQ(tdo, std::vector<uint8_t>(4, 0));
  ASSERT_TRUE(ReadSvfScan(log, 3, 5, tdo.data()));
  EXPECT_EQ(tdo[0], 0x1F);
  // 0x1f needs 5 bits and cannot fit 4.
  EXPECT_FALSE(ReadSvfScan(log, 3, 4, tdo.data()));  // more bits than the scan has
  // A report header without its READ line is refused.
  EXPECT_FALSE(ReadSvfScan("tdo check error at line 1\n", 1, 8, tdo.data()));

  // Reads are compared with zeros over every bit, so that every 1 is reported.
  const std::vector<uint8_t> tdi = {0x05};
  // A 5-bit field takes two hex digits and a 3-bit one a single digit. Only a read gets TDO zeros
  // and a full mask.
  EXPECT_EQ(SvfScanLine(false, 5, tdi.data(), true), "SDR 5 TDI (05) TDO (00) MASK (1f);\n");
  EXPECT_EQ(SvfScanLine(true, 3, tdi.data(), false), "SIR 3 TDI (5);\n");
}

// What OpenOCD reports for the chain probe, for a chain whose registers capture
// `capture`, or whose TDO is stuck at `stuck` (0 or 1) when capture is empty.
std::string ProbeLog(const std::vector<int>& capture, int stuck = -1) {
  std::string log;
  for (int line : {1, 2}) {
    std::vector<int> tdo(2 * kChainTapIrBits);
    for (size_t k = 0; k < tdo.size(); ++k) {
      // For k below capture.size() this unsigned difference wraps to a huge value, but the capture
      // bit is used there instead.
      const size_t t = k - capture.size();  // the TDI bit that comes out at k
      const int tdi = line == 2 || t >= kChainTapIrBits ? 1 : 0;
      tdo[k] = stuck >= 0 ? stuck : k < capture.size() ? capture[k] : tdi;
    }
    const auto bits = BitsOf(tdo);
    log += "tdo check error at line " + std::to_string(line) + "\n    READ = 0x" +
           BitsToHex(bits.data(), 2 * kChainTapIrBits) + "\n";
  }
  return log;
}

TEST(OpenOcdProtocol, ChainProbeMeasuresTheRegistersOrSaysItCannot) {
  // The demo chain: 5 + 4 + 8 bits, each capturing ...01, one with a status bit.
  const std::vector<int> demo = {1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  // The demo's 17 captured bits must come back with their length and values.
  const TChainIr ir = ReadChainProbe(ProbeLog(demo));
  ASSERT_TRUE(ir.Known);
  EXPECT_EQ(ir.Length, 17u);
  EXPECT_EQ(ir.Capture, std::vector<uint8_t>(demo.begin(), demo.end()));

  // With no capture the TDI bits appear at once, which reads as a known chain of length 0.
  const TChainIr wire = ReadChainProbe(ProbeLog({}));  // TDI wired to TDO
  EXPECT_TRUE(wire.Known);
  EXPECT_EQ(wire.Length, 0u);

  // 64 captured bits can still be measured; 65 cannot.
  EXPECT_TRUE(ReadChainProbe(ProbeLog(std::vector<int>(64, 1))).Known);
  EXPECT_FALSE(ReadChainProbe(ProbeLog(std::vector<int>(65, 1))).Known);  // too long
  EXPECT_FALSE(ReadChainProbe(ProbeLog({}, 1)).Known);                    // TDO stuck
  EXPECT_FALSE(ReadChainProbe(ProbeLog({}, 0)).Known);
  // An empty log means TDO matched zero everywhere, which counts as stuck.
  EXPECT_FALSE(ReadChainProbe("").Known);  // nothing reported: TDO stuck at 0
}

// An IR scan of any length against a literal shift register: the 64-bit irscan value
// must leave the registers as the scan leaves them, and TDO must be what it shifts out.
TEST(OpenOcdProtocol, IrscanValueLeavesTheRegistersAsAScanOfAnyLength) {
  TChainIr ir;
  ir.Known = true;
  ir.Length = 17;
  ir.Capture = {1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t bits : {1u, 9u, 16u, 17u, 18u, 64u, 100u}) {
    std::vector<int> tdiBits(bits);
    // A fixed pseudo-random pattern: bit k is 1 when (7k + 3) mod 5 < 2. For example k = 1 gives
    // 10 mod 5 = 0, so 1.
    for (uint32_t k = 0; k < bits; ++k) tdiBits[k] = (k * 7 + 3) % 5 < 2;
    const auto tdi = BitsOf(tdiBits);
    // The register: index 0 next to TDO. Each clock shifts it one place towards TDO.
    std::vector<int> reg(ir.Capture.begin(), ir.Capture.end());
    std::vector<int> out;
    for (uint32_t k = 0; k < bits; ++k) {
      // Models one clock: the bit next to TDO leaves, and the TDI bit enters at the far end.
      out.push_back(reg.front());
      reg.erase(reg.begin());
      reg.push_back(tdiBits[k]);
    }
    std::vector<uint8_t> tdo(BytesForBits(bits), 0);
    // The call must both fill tdo as a real scan of `bits` would and return the 64-bit value.
    const uint64_t value = IrscanValueFor(ir, tdi.data(), bits, tdo.data());
    EXPECT_EQ(tdo, BitsOf(out)) << bits;
    // The irscan shifts all 64 bits; its last 17 stay.
    for (uint32_t j = 0; j < ir.Length; ++j) {
      // Register bit j must sit at value bit 64 - 17 + j, so j = 0 checks bit 47 and the top 17
      // bits hold the whole register.
      EXPECT_EQ(static_cast<int>(value >> (kChainTapIrBits - ir.Length + j) & 1), reg[j])
          << bits << "/" << j;
    }
  }
}

TEST(OpenOcdProtocol, ABatchIsOneGuardedScriptWhoseAnswerSplitsIntoPieces) {
  // A chain state fresh from the probe, with a 4-bit IR capturing 1000.
  TChainState fresh;
  fresh.Ir.Known = true;
  fresh.Ir.Length = 4;
  fresh.Ir.Capture = {1, 0, 0, 0};
  const std::vector<uint8_t> zeros(8, 0), ones(8, 0xFF);
  const std::vector<TScanRequest> scans = {{false, 32, zeros.data(), true},
                                           {false, 8, zeros.data(), false},
                                           {true, 4, ones.data(), true},
                                           {false, 40, ones.data(), true}};
  // "/tmp/x" is only the directory that the script names for its SVF files.
  const TBatchScript script = BuildBatchScript(scans, fresh, "/tmp/x");
  // The DR scans before the IR scan run as SVF, the rest as irscan and drscan.
  EXPECT_EQ(script.Svf, std::vector<std::string>{"STATE IDLE;\n"
                                                 "SDR 32 TDI (00000000) TDO (00000000) MASK "
                                                 "(ffffffff);\nSDR 8 TDI (00);\n"});
  // The IR scan makes the state leave fresh.
  EXPECT_FALSE(script.After.Fresh);
  const size_t svf = script.Tcl.find("capture {svf -quiet {/tmp/x/batch0.svf} ignore_error}");
  // The 4-bit instruction of ones lands in the top four bits of the 64-bit irscan value.
  const size_t irscan = script.Tcl.find("irscan pinloom.chain 0xf000000000000000");
  // The 40-bit DR scan is split into a 32-bit and an 8-bit field.
  const size_t drscan = script.Tcl.find("drscan pinloom.chain 32 0xffffffff 8 0xff");
  ASSERT_NE(svf, std::string::npos) << script.Tcl;
  ASSERT_NE(irscan, std::string::npos) << script.Tcl;
  ASSERT_NE(drscan, std::string::npos) << script.Tcl;
  EXPECT_LT(svf, irscan);
  EXPECT_LT(irscan, drscan);
  // Starting from a state that is no longer fresh, the same scans need no SVF part.
  EXPECT_TRUE(BuildBatchScript(scans, script.After, "/tmp/x").Svf.empty());

  bool ok = false;
  std::vector<std::string> pieces;
  // Pieces are delimited by 0x1f: the status, then the SVF log, then the drscan words.
  ASSERT_TRUE(
      SplitGuardedAnswer("OK\x1ftdo check error at line 2\n    READ = 0x2\n\x1f"
                         "0f0f0f0f 01\x1f",
                         &ok, &pieces));
  ASSERT_TRUE(ok);
  // The read scans are 32, 4 and 40 bits, so 4 + 1 + 5 = 10 bytes.
  std::vector<uint8_t> tdo(ReadBackBytes(scans), 0);
  ASSERT_TRUE(ReadBatchAnswer(script, pieces, tdo));
  EXPECT_EQ(tdo, (std::vector<uint8_t>{0x02, 0, 0, 0,  // the SVF read
                                       0x01,           // the captured 1000
                                       0x0F, 0x0F, 0x0F, 0x0F, 0x01}));
  pieces.pop_back();
  // Without the last drscan answer, the batch answer cannot be completed.
  EXPECT_FALSE(ReadBatchAnswer(script, pieces, tdo));  // a read without its answer

  ASSERT_TRUE(
      SplitGuardedAnswer("ERR\x1f"
                         "drscan: jtag execute failed",
                         &ok, &pieces));
  EXPECT_FALSE(ok);
  EXPECT_EQ(pieces, std::vector<std::string>{"drscan: jtag execute failed"});
  // Refused: an empty answer, a status without a delimiter, an unguarded OpenOCD error and an
  // unterminated piece.
  for (const char* answer : {"", "OK", "invalid command name",
                             "OK\x1f"
                             "unended"}) {
    EXPECT_FALSE(SplitGuardedAnswer(answer, &ok, &pieces)) << answer;
  }
}

TEST(OpenOcdSettings, OneAdapterPerSectionWithAConfigAndTheOptionsOwnName) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("pinloom_oocd_settings_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "adapters.ini").string();
  // CRLF lines. The middle section has no CONFIG, so it yields no entry; "Sim" has no SPEED, so
  // MaxKhz is 0.
  std::ofstream(path)
      << "[J-Link]\r\nCONFIG=interface/jlink.cfg\r\nSPEED=4000\r\n"
         "[No config]\r\nSPEED=100\r\n"
         "[Sim]\r\nCONFIG=\"adapter driver remote_bitbang; remote_bitbang port 9\"\r\n";
  const auto entries = ReadOpenOcdSettings(path);
  // The directory is removed straight away; the entries are checked afterwards.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "J-Link");
  EXPECT_EQ(entries[0].Config, "interface/jlink.cfg");
  EXPECT_EQ(entries[0].MaxKhz, 4000u);
  EXPECT_EQ(entries[1].Name, "Sim");
  EXPECT_EQ(entries[1].MaxKhz, 0u);
  EXPECT_TRUE(ReadOpenOcdSettings("/nonexistent/adapters.ini").empty());

  // A config file goes to -f, commands to -c; the chain declaration follows either.
  EXPECT_EQ(OpenOcdEntryFromOption("interface/cmsis-dap.cfg").Name, "cmsis-dap");
  EXPECT_EQ(OpenOcdEntryFromOption(entries[1].Config).Name, "commands");
  for (const TOpenOcdAdapterEntry& entry : entries) {
    const auto args = OpenOcdArguments(entry, 4444, 1000);
    const auto config = std::find(args.begin(), args.end(), entry.Config);
    ASSERT_NE(config, args.end());
    EXPECT_EQ(*(config - 1), IsOpenOcdCommandText(entry.Config) ? "-c" : "-f");
    // Each option must appear as one argument on its own.
    for (const char* command : {"tcl_port 4444", "gdb_port disabled", "adapter speed 1000",
                                "jtag newtap pinloom chain -irlen 64", "init"}) {
      EXPECT_NE(std::find(args.begin(), args.end(), command), args.end()) << command;
    }
  }
}

// The child process, with OpenOCD installed.
class OpenOcdBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests need a real openocd on PATH and are skipped without it.
    if (FindProgramOnPath("openocd").empty()) GTEST_SKIP() << "openocd is not installed";
  }
  // An adapter over one entry; reports collected.
  std::unique_ptr<TOpenOcdAdapter> Adapter(const std::string& config) {
    TOpenOcdOptions options;
    options.Report = [this](const std::string& text) { reports.push_back(text); };
    return std::make_unique<TOpenOcdAdapter>(std::vector{TOpenOcdAdapterEntry{"test", config, 0}},
                                             options);
  }
  FTC_STATUS Open(TOpenOcdAdapter& adapter, FTC_HANDLE* handle) {
    const auto listed = adapter.ListDevices();
    return adapter.OpenEx(listed[0].Description, listed[0].LocationID, handle);
  }
  std::vector<std::string> reports;
};

bool ProcessGone(pid_t pid) {
  // Signal 0 only probes for the process. A zombie still exists, so ESRCH also means the child was
  // reaped.
  return kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_F(OpenOcdBackend, ABadConfigFailsTheOpenWithOpenOcdsOwnError) {
  auto adapter = Adapter("adapter driver no_such_driver");
  FTC_HANDLE handle = 0;
  EXPECT_EQ(Open(*adapter, &handle), FTC_DEVICE_NOT_OPENED);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("OpenOCD test: cannot start: Error: The specified debug interface "
                            "was not found (no_such_driver)"),
            std::string::npos)
      << reports[0];
  // After the failed open no child process is left behind.
  EXPECT_EQ(adapter->ChildPid(1), -1);
}

TEST_F(OpenOcdBackend, AConfigWithTapsOfItsOwnIsRefused) {
  TFakeJtagChain chain({{4, 0x0BA00477}});
  TBitbangTestServer server(chain);
  const std::string endpoint = server.Endpoint();
  auto adapter =
      Adapter("adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
              endpoint.substr(endpoint.rfind(':') + 1) + "; jtag newtap cpu tap -irlen 4");
  FTC_HANDLE handle = 0;
  EXPECT_EQ(Open(*adapter, &handle), FTC_DEVICE_NOT_OPENED);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("declares TAPs of its own (cpu.tap pinloom.chain)"), std::string::npos)
      << reports[0];
}

TEST_F(OpenOcdBackend, KillingOpenOcdMidBatchFailsTheBatchAndCloseStillWorks) {
  auto rig = OnFakeChain(OpenOcdRig, TChainSpec{{10, 0x0BA00477}});
  ASSERT_NE(rig, nullptr);
  TJtagLibrary& lib = rig->library;
  const auto& listed = lib.RefreshListing().front().Info;
  FTC_HANDLE h = 0;
  ASSERT_EQ(lib.JTAG_OpenEx(listed.Description, listed.LocationID, &h), FTC_SUCCESS);
  ASSERT_EQ(lib.JTAG_InitDevice(h, 0), FTC_SUCCESS);
  const auto* adapter = static_cast<const TOpenOcdAdapter*>(lib.BackendOf(h));
  const pid_t child = adapter->ChildPid(1);
  ASSERT_GT(child, 0);
  // A batch that keeps OpenOCD busy for a while (16 scans of 500000 bits).
  const std::vector<uint8_t> data(62500, 0xA5);
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(lib.JTAG_AddDeviceWriteReadCmd(h, kDataRegister, 500000, data.data(), 62500, 2),
              FTC_SUCCESS);
  }
  std::thread killer([child] {
    // The 300 ms delay is meant to land the SIGKILL while the batch is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGKILL);
  });
  std::vector<uint8_t> readBack(16 * 62500);
  uint32_t returned = 0;
  const FTC_STATUS status = lib.JTAG_ExecuteCmdSequence(
      h, readBack.data(), static_cast<uint32_t>(readBack.size()), &returned);
  // Joined before the checks, so the kill has been sent by the time they run.
  killer.join();
  EXPECT_NE(status, FTC_SUCCESS);
  // A failed batch hands back no partial data.
  EXPECT_EQ(returned, 0u);
  ASSERT_FALSE(rig->reports.empty());
  EXPECT_NE(rig->reports.back().find("OpenOCD ended (signal 9)"), std::string::npos)
      << rig->reports.back();
  // With the child gone a new init fails, yet closing the handle still succeeds.
  EXPECT_NE(lib.JTAG_InitDevice(h, 0), FTC_SUCCESS);
  EXPECT_EQ(lib.JTAG_Close(h), FTC_SUCCESS);
}

TEST_F(OpenOcdBackend, TheChildEndsWithTheCloseAndWithTheBackend) {
  TFakeJtagChain chain({{4, 0x0BA00477}});
  TBitbangTestServer server(chain);
  const std::string endpoint = server.Endpoint();
  const std::string config =
      "adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
      endpoint.substr(endpoint.rfind(':') + 1);
  auto adapter = Adapter(config);
  FTC_HANDLE handle = 0;
  ASSERT_EQ(Open(*adapter, &handle), FTC_SUCCESS) << (reports.empty() ? "" : reports[0]);
  pid_t child = adapter->ChildPid(handle);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(ProcessGone(child));
  EXPECT_EQ(adapter->Close(handle), FTC_SUCCESS);
  // Close both ends the child and reaps it.
  EXPECT_TRUE(ProcessGone(child));  // ended and reaped

  ASSERT_EQ(Open(*adapter, &handle), FTC_SUCCESS);
  child = adapter->ChildPid(handle);
  // Destroying the adapter with a handle still open also ends the child.
  adapter.reset();
  EXPECT_TRUE(ProcessGone(child));
}

}  // namespace
