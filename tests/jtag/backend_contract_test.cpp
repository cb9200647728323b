// The contract every adapter backend keeps, run against each of them through the
// adapter library: the same bits shifted for the same scans, queued or not, on
// chains of one and three devices; arguments refused at the edge; failures reported
// as statuses within a deadline.

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "jtag/My_D2XXUnit.h"
#include "jtag/backend_rigs.h"

namespace {

const TChainSpec kOneDevice = {{10, 0x0BA00477}};
const TChainSpec kThreeDevices = {{6, 0x16D4A093}, {10, 0x0BA00477}, {8, 0x2A56C0DD}};

struct TBackendCase {
  const char* Name;
  TRigFactory Make;
  uint32_t BaseHz = kBaseClockHz;  // TCK at divisor 0
};

void PrintTo(const TBackendCase& c, std::ostream* os) {
  *os << c.Name;
}

std::unique_ptr<TBackendRig> HighSpeed(std::unique_ptr<TBackendRig> rig) {
  rig->library.SetHighSpeedClock(true);
  return rig;
}

const TBackendCase kBackends[] = {
    {"Simulator", [](const TChainSpec& s) { return OnFakeChain(SimulatorRig, s); }},
    {"FT2232H",
     [](const TChainSpec& s) { return OnFakeChain(FtdiRigWithTrst, s, TFtdiChip::FT2232H); }},
    {"FT2232C", [](const TChainSpec& s) { return OnFakeChain(FtdiRig, s, TFtdiChip::FT2232C); }},
    {"FT4232H", [](const TChainSpec& s) { return OnFakeChain(FtdiRig, s, TFtdiChip::FT4232H); }},
    // H-series chips with the high-speed clock: the same bits at 30 MHz / (1 + n).
    {"FT2232H_HighSpeed",
     [](const TChainSpec& s) { return HighSpeed(OnFakeChain(FtdiRig, s, TFtdiChip::FT2232H)); },
     kHighSpeedBaseClockHz},
    {"FT232H_HighSpeed",
     [](const TChainSpec& s) { return HighSpeed(OnFakeChain(FtdiRig, s, TFtdiChip::FT232H)); },
     kHighSpeedBaseClockHz},
    {"RemoteBitbang", [](const TChainSpec& s) { return OnFakeChain(RemoteBitbangRig, s); }},
    {"OpenOCD", [](const TChainSpec& s) { return OnFakeChain(OpenOcdRig, s); }},
};

uint32_t TotalIrLength(const TChainSpec& spec) {
  uint32_t n = 0;
  for (const auto& d : spec) n += d.IRLength;
  return n;
}

// One scan of a script.
struct TStep {
  bool Instruction;
  std::vector<uint8_t> Tdi;
  uint32_t Bits;
  bool Read;
};

std::vector<uint8_t> Pattern(uint32_t bits, uint8_t seed) {
  std::vector<uint8_t> v(BytesForBits(bits));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed * 37 + i * 101 + 7);
  if (bits % 8) v.back() &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
  return v;
}

// The IR bits that select every device's loop-back register, behind `lead` other bits.
std::vector<uint8_t> LoopSelect(const TChainSpec& spec, uint32_t lead) {
  std::vector<uint8_t> select = Pattern(lead + TotalIrLength(spec), 3);
  uint32_t pos = lead;
  for (auto it = spec.rbegin(); it != spec.rend(); ++it) {  // nearest TDO first
    for (uint32_t b = 0; b < it->IRLength; ++b, ++pos) {
      const auto mask = static_cast<uint8_t>(1u << (pos % 8));
      // The loop-back opcode is binary 10.
      select[pos / 8] = b == 1 ? select[pos / 8] | mask : select[pos / 8] & ~mask;
    }
  }
  return select;
}

// Selects the loop-back register of every device, then writes and reads it back, with
// lengths that exercise byte runs, odd bit tails and single bits.
std::vector<TStep> LoopScript(const TChainSpec& spec) {
  const uint32_t ir = TotalIrLength(spec);
  const uint32_t dr = 20 * static_cast<uint32_t>(spec.size());
  std::vector<TStep> steps = {{true, LoopSelect(spec, 0), ir, true}};
  uint8_t seed = 1;
  for (uint32_t bits : {dr, dr, 1u, dr, 9u, dr}) {
    steps.push_back({false, Pattern(bits, seed++), bits, seed % 2 == 0});
  }
  steps.push_back({false, Pattern(dr, 99), dr, true});
  return steps;
}

std::vector<uint8_t> ReferencePass(TFakeJtagChain& chain, const std::vector<TStep>& steps);

// What the reference (the chain driven through its scan-level path) reads in each of
// `passes` runs of the script, each after a reset.
std::vector<std::vector<uint8_t>> Reference(const TChainSpec& spec, const std::vector<TStep>& steps,
                                            int passes) {
  TFakeJtagChain chain(spec);
  std::vector<std::vector<uint8_t>> runs;
  for (int pass = 0; pass < passes; ++pass) {
    chain.ResetToIdle();
    runs.push_back(ReferencePass(chain, steps));
  }
  return runs;
}

std::vector<uint8_t> ReferencePass(TFakeJtagChain& chain, const std::vector<TStep>& steps) {
  std::vector<uint8_t> out;
  for (const TStep& s : steps) {
    std::vector<uint8_t> tdo(s.Tdi.size(), 0);
    chain.ScanFromIdle(s.Instruction, s.Tdi.data(), tdo.data(), s.Bits);
    if (s.Bits % 8) tdo.back() &= static_cast<uint8_t>((1u << (s.Bits % 8)) - 1);
    if (s.Read) out.insert(out.end(), tdo.begin(), tdo.end());
  }
  return out;
}

class BackendContract
    : public ::testing::TestWithParam<std::tuple<TBackendCase, const TChainSpec*>> {
 protected:
  void SetUp() override {
    spec = *std::get<1>(GetParam());
    rig = std::get<0>(GetParam()).Make(spec);
    if (!rig) GTEST_SKIP() << "openocd is not installed";
    lib = &rig->library;
    uint32_t count = 0;
    ASSERT_EQ(
        FT_ListDevices(*lib, reinterpret_cast<uintptr_t>(&count), nullptr, FT_LIST_NUMBER_ONLY),
        FT_OK);
    ASSERT_GE(count, 1u);
    char description[64] = {};
    ASSERT_EQ(FT_ListDevices(*lib, 0, description, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_OK);
    uint32_t location = 0;
    ASSERT_EQ(FT_ListDevices(*lib, 0, &location, FT_LIST_BY_INDEX | FT_OPEN_BY_LOCATION), FT_OK);
    std::string d = description;
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(d.substr(d.size() - 2), " A");
    ASSERT_EQ(lib->JTAG_OpenEx(d, location, &handle), FTC_SUCCESS);
    ASSERT_EQ(lib->JTAG_InitDevice(handle, 0), FTC_SUCCESS);
  }
  void TearDown() override {
    if (rig && rig->emulator) {
      EXPECT_EQ(rig->emulator->Error(), "");
    }
  }

  FTC_STATUS WriteRead(bool instruction, const std::vector<uint8_t>& tdi, uint32_t bits,
                       std::vector<uint8_t>* tdo) {
    tdo->assign(tdi.size(), 0xEE);
    uint32_t returned = 0;
    const FTC_STATUS s = lib->JTAG_WriteRead(
        handle, instruction ? kInstructionRegister : kDataRegister, bits, tdi.data(),
        static_cast<uint32_t>(tdi.size()), tdo->data(), &returned, kEndStateRunTestIdle);
    if (s == FTC_SUCCESS) {
      EXPECT_EQ(returned, tdi.size());
    }
    return s;
  }

  TChainSpec spec;
  std::unique_ptr<TBackendRig> rig;
  TJtagLibrary* lib = nullptr;
  FTC_HANDLE handle = 0;
};

TEST_P(BackendContract, InitSelectsIdcodesAndTheIrCapturesOneZero) {
  const uint32_t n = static_cast<uint32_t>(spec.size());
  std::vector<uint8_t> tdo;
  ASSERT_EQ(WriteRead(false, std::vector<uint8_t>(4 * n, 0), 32 * n, &tdo), FTC_SUCCESS);
  for (uint32_t h = 0; h < n; ++h) {  // the device nearest TDO comes out first
    const uint32_t id = tdo[4 * h] | tdo[4 * h + 1] << 8 | tdo[4 * h + 2] << 16 |
                        static_cast<uint32_t>(tdo[4 * h + 3]) << 24;
    EXPECT_EQ(id, spec[n - 1 - h].IdCode) << h;
  }
  // All ones into every IR: each captured ...01, read nearest TDO first.
  const uint32_t ir = TotalIrLength(spec);
  ASSERT_EQ(WriteRead(true, std::vector<uint8_t>(BytesForBits(ir), 0xFF), ir, &tdo), FTC_SUCCESS);
  uint32_t pos = 0;
  for (auto it = spec.rbegin(); it != spec.rend(); ++it) {
    for (uint32_t b = 0; b < it->IRLength; ++b, ++pos) {
      EXPECT_EQ((tdo[pos / 8] >> (pos % 8)) & 1, b == 0 ? 1 : 0) << pos;
    }
  }
  // Now every device is in BYPASS: zeros then ones show one bit of delay per device.
  ASSERT_EQ(lib->JTAG_Write(handle, kDataRegister, 64, std::vector<uint8_t>(8, 0).data(), 8,
                            kEndStateRunTestIdle),
            FTC_SUCCESS);
  ASSERT_EQ(WriteRead(false, std::vector<uint8_t>(8, 0xFF), 64, &tdo), FTC_SUCCESS);
  uint32_t first = 0;
  while (first < 64 && ((tdo[first / 8] >> (first % 8)) & 1) == 0) ++first;
  EXPECT_EQ(first, n);
  // Init again: back to IDCODE, at the frequency the library reports.
  ASSERT_EQ(lib->JTAG_InitDevice(handle, 5), FTC_SUCCESS);
  uint32_t hz = 0;
  ASSERT_EQ(lib->JTAG_GetClock(5, &hz), FTC_SUCCESS);
  EXPECT_EQ(hz, std::get<0>(GetParam()).BaseHz / 6);
  if (rig->chain->clockHz != 0) {  // a backend that clocks its target (not remote_bitbang)
    EXPECT_EQ(rig->chain->clockHz, hz);
  }
  ASSERT_EQ(WriteRead(false, std::vector<uint8_t>(4, 0), 32, &tdo), FTC_SUCCESS);
  EXPECT_EQ(tdo[0] | tdo[1] << 8, static_cast<int>(spec.back().IdCode & 0xFFFF));
}

TEST_P(BackendContract, ImmediateAndQueuedScansShiftTheReferenceBits) {
  const std::vector<TStep> steps = LoopScript(spec);
  // The second run starts with what the first left in the loop-back registers.
  const auto runs = Reference(spec, steps, 2);
  const std::vector<uint8_t>& expected = runs[0];

  std::vector<uint8_t> immediate;
  for (const TStep& s : steps) {
    if (s.Read) {
      std::vector<uint8_t> tdo;
      ASSERT_EQ(WriteRead(s.Instruction, s.Tdi, s.Bits, &tdo), FTC_SUCCESS);
      immediate.insert(immediate.end(), tdo.begin(), tdo.end());
    } else {
      ASSERT_EQ(
          lib->JTAG_Write(handle, s.Instruction ? kInstructionRegister : kDataRegister, s.Bits,
                          s.Tdi.data(), static_cast<uint32_t>(s.Tdi.size()), kEndStateRunTestIdle),
          FTC_SUCCESS);
    }
  }
  EXPECT_EQ(immediate, expected);

  // The same scans queued; the data is copied at the call, so the caller's buffer may
  // change at once.
  ASSERT_EQ(lib->JTAG_InitDevice(handle, 0), FTC_SUCCESS);
  for (const TStep& s : steps) {
    std::vector<uint8_t> data = s.Tdi;
    const int32_t reg = s.Instruction ? kInstructionRegister : kDataRegister;
    const auto bytes = static_cast<uint32_t>(data.size());
    ASSERT_EQ(s.Read ? lib->JTAG_AddDeviceWriteReadCmd(handle, reg, s.Bits, data.data(), bytes,
                                                       kEndStateRunTestIdle)
                     : lib->JTAG_AddDeviceWriteCmd(handle, reg, s.Bits, data.data(), bytes,
                                                   kEndStateRunTestIdle),
              FTC_SUCCESS);
    std::fill(data.begin(), data.end(), 0x5A);
  }
  std::vector<uint8_t> queued(runs[1].size() + 16, 0xEE);
  uint32_t returned = 0;
  ASSERT_EQ(lib->JTAG_ExecuteCmdSequence(handle, queued.data(),
                                         static_cast<uint32_t>(queued.size()), &returned),
            FTC_SUCCESS);
  ASSERT_EQ(returned, runs[1].size());
  queued.resize(returned);
  EXPECT_EQ(queued, runs[1]);
  // The queue is empty afterwards.
  ASSERT_EQ(lib->JTAG_ExecuteCmdSequence(handle, queued.data(), 0, &returned), FTC_SUCCESS);
  EXPECT_EQ(returned, 0u);
}

// Chained scans (each ending in Update-DR, the next going straight on) that read back
// a window of their bits: the windows of the reference bits, each in its own bytes;
// an ordinary scan after them starts from Update-DR as from Run-Test/Idle.
TEST_P(BackendContract, ChainedScansReadTheirWindowsOfTheReferenceBits) {
  const std::vector<TStep> steps = LoopScript(spec);
  const std::vector<uint8_t> whole = Reference(spec, steps, 1)[0];
  std::vector<uint8_t> expected;
  size_t at = 0;  // the step's read-back in `whole`
  std::vector<std::pair<uint32_t, uint32_t>> windows;
  for (const TStep& s : steps) {
    if (!s.Read) continue;
    // A single bit in the middle, the last bit, and everything but the first and last.
    const uint32_t k = windows.size() % 3;
    const std::pair<uint32_t, uint32_t> w = k == 0 || s.Bits < 3 ? std::pair{s.Bits / 2, 1u}
                                            : k == 1             ? std::pair{s.Bits - 1, 1u}
                                                                 : std::pair{1u, s.Bits - 2};
    windows.push_back(w);
    std::vector<uint8_t> part(BytesForBits(w.second), 0);
    CopyBits(whole.data() + at, w.first, part.data(), 0, w.second);
    expected.insert(expected.end(), part.begin(), part.end());
    at += BytesForBits(s.Bits);
  }
  size_t read = 0;
  for (const TStep& s : steps) {
    const int32_t reg = s.Instruction ? kInstructionRegister : kDataRegister;
    const auto bytes = static_cast<uint32_t>(s.Tdi.size());
    const uint32_t end = s.Instruction ? kEndStateRunTestIdle : kEndStateUpdate;
    ASSERT_EQ(
        s.Read ? lib->JTAG_AddDeviceWriteReadPartCmd(handle, reg, s.Bits, s.Tdi.data(), bytes, end,
                                                     windows[read].first, windows[read].second)
               : lib->JTAG_AddDeviceWriteCmd(handle, reg, s.Bits, s.Tdi.data(), bytes, end),
        FTC_SUCCESS);
    read += s.Read ? 1 : 0;
  }
  std::vector<uint8_t> got(expected.size() + 8, 0xEE);
  uint32_t returned = 0;
  ASSERT_EQ(lib->JTAG_ExecuteCmdSequence(handle, got.data(), static_cast<uint32_t>(got.size()),
                                         &returned),
            FTC_SUCCESS);
  got.resize(returned);
  EXPECT_EQ(got, expected);
  // The loop-back registers hold the last step's bits, read by an ordinary scan.
  const TStep& last = steps.back();
  std::vector<uint8_t> tdo;
  ASSERT_EQ(WriteRead(false, std::vector<uint8_t>(last.Tdi.size(), 0), last.Bits, &tdo),
            FTC_SUCCESS);
  EXPECT_EQ(tdo, last.Tdi);
  // A window outside the scan is refused where it enters.
  EXPECT_EQ(lib->JTAG_AddDeviceWriteReadPartCmd(handle, kDataRegister, 8, last.Tdi.data(), 1,
                                                kEndStateUpdate, 8, 1),
            FTC_INVALID_NUMBER_BITS);
}

// IR scans longer and shorter than the chain's registers: the bits shifted last stay
// in them (the earlier ones pass through to TDO), the captured bits fill the rest.
TEST_P(BackendContract, IrScansOfAnyLengthLoadWhatTheReferenceLoads) {
  const uint32_t ir = TotalIrLength(spec);
  const uint32_t dr = 20 * static_cast<uint32_t>(spec.size());
  const std::vector<TStep> steps = {
      {true, LoopSelect(spec, 13), ir + 13, true},     {false, Pattern(dr, 5), dr, true},
      {false, Pattern(dr + 3, 6), dr + 3, true},       {true, Pattern(ir - 2, 7), ir - 2, true},
      {false, Pattern(dr + 5, 8), dr + 5, true},       {true, Pattern(100, 9), 100, true},
      {false, std::vector<uint8_t>(5, 0xFF), 40, true}};
  const std::vector<uint8_t> expected = Reference(spec, steps, 1)[0];
  std::vector<uint8_t> got;
  for (const TStep& s : steps) {
    std::vector<uint8_t> tdo;
    ASSERT_EQ(WriteRead(s.Instruction, s.Tdi, s.Bits, &tdo), FTC_SUCCESS);
    got.insert(got.end(), tdo.begin(), tdo.end());
  }
  EXPECT_EQ(got, expected);
}

// A queued batch straight after init that reads IDCODEs more than once, loads the IRs
// and reads on: each scan's read-back from its own place.
TEST_P(BackendContract, AQueuedBatchRightAfterInitReadsEachScanInPlace) {
  const auto n = static_cast<uint32_t>(spec.size());
  const uint32_t ir = TotalIrLength(spec);
  const std::vector<TStep> steps = {{false, std::vector<uint8_t>(4 * n, 0), 32 * n, true},
                                    {false, Pattern(n + 3, 1), n + 3, false},
                                    {false, Pattern(70, 2), 70, true},
                                    {true, LoopSelect(spec, 0), ir, true},
                                    {false, Pattern(20 * n, 3), 20 * n, false},
                                    {false, Pattern(20 * n, 4), 20 * n, true}};
  const std::vector<uint8_t> expected = Reference(spec, steps, 1)[0];
  for (const TStep& s : steps) {
    const int32_t reg = s.Instruction ? kInstructionRegister : kDataRegister;
    const auto bytes = static_cast<uint32_t>(s.Tdi.size());
    ASSERT_EQ(s.Read ? lib->JTAG_AddDeviceWriteReadCmd(handle, reg, s.Bits, s.Tdi.data(), bytes, 2)
                     : lib->JTAG_AddDeviceWriteCmd(handle, reg, s.Bits, s.Tdi.data(), bytes, 2),
              FTC_SUCCESS);
  }
  std::vector<uint8_t> got(expected.size());
  uint32_t returned = 0;
  ASSERT_EQ(lib->JTAG_ExecuteCmdSequence(handle, got.data(), static_cast<uint32_t>(got.size()),
                                         &returned),
            FTC_SUCCESS);
  EXPECT_EQ(returned, expected.size());
  EXPECT_EQ(got, expected);
}

// The TAP commands of scan-file players, on the reference: the fake chain clocked pin
// by pin along the standard's default paths.
class TTapReference {
 public:
  explicit TTapReference(const TChainSpec& spec) : chain_(spec) { Reset(); }
  void Reset() { chain_.ResetToIdle(); }

  // Runs a command; a read scan's bits are appended to `out`, each scan from a byte.
  void Run(const TTapCommand& c, std::vector<uint8_t>& out) {
    switch (c.Op) {
      case TTapOp::Scan: {
        const TTapState shift = c.Instruction ? TTapState::ShiftIR : TTapState::ShiftDR;
        const TTapState exit1 = c.Instruction ? TTapState::Exit1IR : TTapState::Exit1DR;
        Path(*DefaultTapPath(c.From, shift));
        std::vector<uint8_t> tdo(BytesForBits(c.Bits), 0);
        for (uint32_t k = 0; k < c.Bits; ++k)
          PutBit(tdo.data(), k, Clock(k + 1 == c.Bits, GetBit(c.Data, k)));
        Path(*DefaultTapPath(exit1, c.To));
        if (c.Read) out.insert(out.end(), tdo.begin(), tdo.end());
        return;
      }
      case TTapOp::Walk:
        for (uint32_t k = 0; k < c.Bits; ++k) Clock(GetBit(c.Data, k), false);
        return;
      case TTapOp::Clocks:
        for (uint64_t k = 0; k < c.Cycles; ++k) Clock(HoldingTms(c.From), false);
        return;
      case TTapOp::Trst:
        chain_.SetTrst(c.Assert);
        return;
    }
  }

 private:
  void Path(TTmsPath path) {
    for (uint32_t k = 0; k < path.Count; ++k) Clock(((path.Tms >> k) & 1) != 0, false);
  }
  bool Clock(bool tms, bool tdi) {
    chain_.SetPins(false, tms, tdi);
    const bool out = chain_.Tdo();
    chain_.SetPins(true, tms, tdi);
    return out;
  }
  TFakeJtagChain chain_;
};

// Scans that end and start in Pause states (the shift goes on without a capture),
// walks, clocks with a minimum time and a scan into Test-Logic-Reset: every backend
// reads what the reference reads, queued in one batch and one command per batch.
TEST_P(BackendContract, TapCommandsWalkTheChainAsTheReferenceDoes) {
  using S = TTapState;
  const auto n = static_cast<uint32_t>(spec.size());
  const uint32_t ir = TotalIrLength(spec);
  const uint32_t dr = 20 * n;
  const std::vector<uint8_t> select = LoopSelect(spec, 0);
  const std::vector<uint8_t> first = Pattern(ir - 3, 1), rest = Pattern(5, 2);
  const std::vector<uint8_t> data1 = Pattern(dr - 7, 3), data2 = Pattern(dr + 9, 4);
  const std::vector<uint8_t> ids(4 * n, 0);
  const uint8_t toDrPause = 0x05;    // Run-Test/Idle: 1, 0, 1, 0 to Pause-DR
  const uint8_t pauseToIdle = 0x03;  // 1 (Exit2), 1 (Update), 0
  auto scan = [](bool instruction, const std::vector<uint8_t>& data, uint32_t bits, S from, S to,
                 bool read) {
    TTapCommand c;
    c.Op = TTapOp::Scan;
    c.Instruction = instruction;
    c.Data = data.data();
    c.Bits = bits;
    c.From = from;
    c.To = to;
    c.Read = read;
    return c;
  };
  auto walk = [](const uint8_t& tms, uint32_t bits, S from, S to) {
    TTapCommand c;
    c.Op = TTapOp::Walk;
    c.Data = &tms;
    c.Bits = bits;
    c.From = from;
    c.To = to;
    return c;
  };
  auto clocks = [](S in, uint64_t cycles, uint64_t us) {
    TTapCommand c;
    c.Op = TTapOp::Clocks;
    c.From = c.To = in;
    c.Cycles = cycles;
    c.MinMicroseconds = us;
    return c;
  };
  const std::vector<TTapCommand> script = {
      scan(true, select, ir, S::RunTestIdle, S::PauseIR, true),  // every device's loop-back
      scan(true, select, ir, S::PauseIR, S::PauseIR, true),      // again, through Capture-IR
      scan(true, first, ir - 3, S::PauseIR, S::PauseIR, true),   // a shift in two parts
      scan(true, rest, 3, S::PauseIR, S::RunTestIdle, true),
      scan(true, select, ir, S::RunTestIdle, S::RunTestIdle, false),
      walk(toDrPause, 4, S::RunTestIdle, S::PauseDR),
      clocks(S::PauseDR, 10, 0),
      scan(false, data1, dr - 7, S::PauseDR, S::PauseDR, true),  // no capture: goes on
      scan(false, data2, dr + 9, S::PauseDR, S::PauseDR, true),
      walk(pauseToIdle, 3, S::PauseDR, S::RunTestIdle),
      clocks(S::RunTestIdle, 100, 1000),
      scan(false, data1, dr - 7, S::RunTestIdle, S::TestLogicReset, true),
      clocks(S::TestLogicReset, 7, 0),
      scan(false, ids, 32 * n, S::TestLogicReset, S::RunTestIdle, true)};
  // Two passes, each after a reset: the second starts with what the first left in the
  // loop-back registers.
  TTapReference reference(spec);
  std::vector<uint8_t> expected, second;
  for (const TTapCommand& c : script) reference.Run(c, expected);
  reference.Reset();
  for (const TTapCommand& c : script) reference.Run(c, second);

  auto execute = [&](std::vector<uint8_t>& got) {
    std::vector<uint8_t> buffer(expected.size() + 8, 0xEE);
    uint32_t returned = 0;
    ASSERT_EQ(lib->JTAG_ExecuteCmdSequence(handle, buffer.data(),
                                           static_cast<uint32_t>(buffer.size()), &returned),
              FTC_SUCCESS)
        << (rig->reports.empty() ? "" : rig->reports.back());
    got.insert(got.end(), buffer.begin(), buffer.begin() + returned);
  };
  std::vector<uint8_t> batched;
  for (const TTapCommand& c : script) ASSERT_EQ(lib->JTAG_AddDeviceTapCmd(handle, c), FTC_SUCCESS);
  execute(batched);
  EXPECT_EQ(batched, expected);

  ASSERT_EQ(lib->JTAG_InitDevice(handle, 0), FTC_SUCCESS);
  std::vector<uint8_t> oneByOne;
  for (const TTapCommand& c : script) {
    ASSERT_EQ(lib->JTAG_AddDeviceTapCmd(handle, c), FTC_SUCCESS);
    execute(oneByOne);
  }
  EXPECT_EQ(oneByOne, second);
  // Plain scans go on from Run-Test/Idle, where the script ended.
  std::vector<uint8_t> tdo;
  ASSERT_EQ(WriteRead(false, ids, 32 * n, &tdo), FTC_SUCCESS);
  EXPECT_EQ(tdo, std::vector<uint8_t>(expected.end() - 4 * n, expected.end()));
}

// TRST where the adapter drives it: every TAP back to Test-Logic-Reset (IDCODE
// selected again); asserted without the line, refused before anything runs.
TEST_P(BackendContract, TrstResetsTheTapsOrIsRefusedWithoutTheLine) {
  const auto n = static_cast<uint32_t>(spec.size());
  const uint32_t ir = TotalIrLength(spec);
  const std::vector<uint8_t> bypass(BytesForBits(ir), 0xFF);
  TTapCommand assert;
  assert.Op = TTapOp::Trst;
  assert.Assert = true;
  if (!lib->HasTrst(handle)) {
    EXPECT_EQ(lib->JTAG_AddDeviceTapCmd(handle, assert), FTC_NOT_SUPPORTED);
    return;
  }
  ASSERT_EQ(lib->JTAG_Write(handle, kInstructionRegister, ir, bypass.data(),
                            static_cast<uint32_t>(bypass.size()), 2),
            FTC_SUCCESS);
  TTapCommand release;
  release.Op = TTapOp::Trst;
  TTapCommand idle;
  idle.Op = TTapOp::Clocks;
  idle.From = idle.To = TTapState::TestLogicReset;
  idle.Cycles = 1;
  const uint8_t toIdle = 0;
  TTapCommand walk;
  walk.Op = TTapOp::Walk;
  walk.Data = &toIdle;
  walk.Bits = 1;
  walk.From = TTapState::TestLogicReset;
  for (const TTapCommand& c : {assert, idle, release, walk}) {
    ASSERT_EQ(lib->JTAG_AddDeviceTapCmd(handle, c), FTC_SUCCESS);
  }
  uint32_t returned = 0;
  ASSERT_EQ(lib->JTAG_ExecuteCmdSequence(handle, nullptr, 0, &returned), FTC_SUCCESS);
  std::vector<uint8_t> tdo;
  ASSERT_EQ(WriteRead(false, std::vector<uint8_t>(4 * n, 0), 32 * n, &tdo), FTC_SUCCESS);
  EXPECT_EQ(tdo[0] | tdo[1] << 8 | tdo[2] << 16 | static_cast<uint32_t>(tdo[3]) << 24,
            spec.back().IdCode);
}

TEST_P(BackendContract, RefusesImpossibleCallsWithoutTouchingTheBuffers) {
  const std::array<uint8_t, 4> data{1, 2, 3, 4};
  struct TCase {
    uint32_t bits, bytes, endState;
    const uint8_t* data;
  } cases[] = {{0, 0, 2, data.data()},
               {9, 1, 2, data.data()},
               {8, 2, 2, data.data()},
               {8, 1, 2, nullptr},
               {8, 1, 3, data.data()},
               {kMaxAdapterScanBits + 1, BytesForBits(kMaxAdapterScanBits + 1), 2, data.data()}};
  for (const TCase& c : cases) {
    EXPECT_NE(lib->JTAG_Write(handle, kDataRegister, c.bits, c.data, c.bytes, c.endState),
              FTC_SUCCESS)
        << c.bits << "/" << c.bytes;
    EXPECT_NE(
        lib->JTAG_AddDeviceWriteReadCmd(handle, kDataRegister, c.bits, c.data, c.bytes, c.endState),
        FTC_SUCCESS);
  }
  EXPECT_NE(lib->JTAG_Write(handle + 100, kDataRegister, 8, data.data(), 1, 2), FTC_SUCCESS);
  EXPECT_NE(lib->JTAG_InitDevice(handle, kMaxClockDivisor + 1), FTC_SUCCESS);
  uint32_t hz = 0;
  EXPECT_NE(lib->JTAG_SetClock(handle, kMaxClockDivisor + 1, &hz), FTC_SUCCESS);
  ASSERT_EQ(lib->JTAG_GetClock(5, &hz), FTC_SUCCESS);
  EXPECT_EQ(hz, std::get<0>(GetParam()).BaseHz / 6);

  // A read-back larger than the buffer: refused, nothing written, queue emptied.
  ASSERT_EQ(lib->JTAG_AddDeviceWriteReadCmd(handle, kDataRegister, 32, data.data(), 4, 2),
            FTC_SUCCESS);
  std::array<uint8_t, 8> buffer;
  buffer.fill(0xEE);
  uint32_t returned = 99;
  EXPECT_NE(lib->JTAG_ExecuteCmdSequence(handle, buffer.data(), 3, &returned), FTC_SUCCESS);
  EXPECT_EQ(returned, 0u);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(lib->JTAG_ExecuteCmdSequence(handle, buffer.data(), 8, &returned), FTC_SUCCESS);
  EXPECT_EQ(returned, 0u);
}

TEST_P(BackendContract, OpenTwiceFailsAndACloseReleasesTheHandle) {
  const auto& listed = lib->Listing().front().Info;
  FTC_HANDLE second = 0;
  EXPECT_NE(lib->JTAG_OpenEx(listed.Description, listed.LocationID, &second), FTC_SUCCESS);
  EXPECT_NE(lib->JTAG_OpenEx(listed.Description, listed.LocationID + 77, &second), FTC_SUCCESS);
  EXPECT_EQ(lib->JTAG_Close(handle), FTC_SUCCESS);
  EXPECT_NE(lib->JTAG_Close(handle), FTC_SUCCESS);
  EXPECT_NE(lib->JTAG_InitDevice(handle, 0), FTC_SUCCESS);
  ASSERT_EQ(lib->JTAG_OpenEx(listed.Description, listed.LocationID, &second), FTC_SUCCESS);
  EXPECT_EQ(lib->JTAG_InitDevice(second, 0), FTC_SUCCESS);
  handle = second;
}

// Faults: each read gives up within its deadline and reports a failure status.
TEST_P(BackendContract, SilentOrShortRepliesFailWithinTheDeadline) {
  if (!rig->mute) GTEST_SKIP() << "the backend has no transport that can go silent";
  std::vector<uint8_t> tdo;
  const std::vector<uint8_t> zeros(16, 0);
  if (rig->loseReplyByte) {
    rig->loseReplyByte();
    EXPECT_NE(WriteRead(false, zeros, 128, &tdo), FTC_SUCCESS);
    // The next call starts clean.
    EXPECT_EQ(lib->JTAG_InitDevice(handle, 0), FTC_SUCCESS);
    EXPECT_EQ(WriteRead(false, zeros, 128, &tdo), FTC_SUCCESS);
  }
  rig->mute();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(WriteRead(false, zeros, 128, &tdo), FTC_SUCCESS);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_P(BackendContract, AnUnpluggedAdapterFailsEveryCallButCloses) {
  if (!rig->unplug) GTEST_SKIP() << "the backend cannot be unplugged";
  rig->unplug();
  std::vector<uint8_t> tdo;
  const std::vector<uint8_t> zeros(4, 0);
  EXPECT_NE(WriteRead(false, zeros, 32, &tdo), FTC_SUCCESS);
  EXPECT_NE(lib->JTAG_InitDevice(handle, 0), FTC_SUCCESS);
  EXPECT_NE(WriteRead(false, zeros, 32, &tdo), FTC_SUCCESS);
  lib->JTAG_Close(handle);
  EXPECT_EQ(lib->BackendOf(handle), nullptr);
  if (rig->emulator) rig->emulator = nullptr;  // its error is the unplug, not a fault
}

INSTANTIATE_TEST_SUITE_P(AllBackends, BackendContract,
                         ::testing::Combine(::testing::ValuesIn(kBackends),
                                            ::testing::Values(&kOneDevice, &kThreeDevices)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param)->size() == 1 ? "_OneDevice"
                                                                        : "_ThreeDevices");
                         });

}  // namespace
