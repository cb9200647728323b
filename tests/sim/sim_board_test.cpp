#include "sim_board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "bsdl/bsdl_parser.h"
#include "platform/bit_ops.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

// A device that only knows its instructions: no boundary register at all.
constexpr const char* kNoCellsBsdl = R"BSDL(entity NO_CELLS is
  attribute INSTRUCTION_LENGTH of NO_CELLS : entity is 2;
  attribute INSTRUCTION_OPCODE of NO_CELLS : entity is
     "EXTEST (00)," & "SAMPLE (01)," & "BYPASS (11)";
end NO_CELLS;
)BSDL";

// Demo chain: CPLD (IR 8, 100 cells) nearest TDI, MCU (IR 4, 122 cells), IOX (IR 5, 34).
constexpr size_t kCpld = 0, kMcu = 1, kIox = 2;

std::unique_ptr<TSimBoard> Demo() {
  return LoadSimBoard(DemoBoardPath());
}

// The host side of a scan, bit by bit on the pins: the independent path.
void PinScan(TSimBoard& b, bool ir, const uint8_t* tdi, uint8_t* tdo, uint32_t bits) {
  auto clock = [&b](bool tms, bool d) {
    b.SetPins(false, tms, d);
    const bool o = b.Tdo();
    b.SetPins(true, tms, d);
    return o;
  };
  clock(true, false);
  if (ir) clock(true, false);
  clock(false, false);
  clock(false, false);
  for (uint32_t k = 0; k < bits; ++k) {
    const bool o = clock(k + 1 == bits, GetBit(tdi, k));
    if (tdo) PutBit(tdo, k, o);
  }
  clock(true, false);
  clock(false, false);
  b.SetPins(false, false, false);
}

void PinIdle(TSimBoard& b, uint32_t cycles) {
  for (uint32_t i = 0; i < cycles; ++i) {
    b.SetPins(false, false, false);
    b.SetPins(true, false, false);
  }
  b.SetPins(false, false, false);
}

void PinReset(TSimBoard& b) {
  for (int i = 0; i < 6; ++i) {
    b.SetPins(false, i < 5, false);
    b.SetPins(true, i < 5, false);
  }
  b.SetPins(false, false, false);
}

// Drives the MCU's pins under EXTEST with the CPLD and the IOX in BYPASS, either
// through the scan-level path or through the pins. Every capture is recorded.
class TMcuHost {
 public:
  TMcuHost(TSimBoard& board, bool pins) : b_(board), pins_(pins), mcu_(board.Device(kMcu)) {
    image_.assign(BytesForBits(Bits()), 0);
    for (uint32_t k = 0; k < mcu_.BoundaryLength(); ++k)  // every driver released
      if (mcu_.Spec().Cells[k].Kind == TSimCellKind::Control)
        PutBit(image_.data(), 1 + k, mcu_.Spec().Cells[k].Safe);
  }

  uint32_t Bits() const { return 1 + mcu_.BoundaryLength() + 1; }

  int32_t Cell(const std::string& port, bool output) const {
    const int32_t p = mcu_.PortIndex(port);
    for (uint32_t k = 0; k < mcu_.BoundaryLength(); ++k) {
      const TSimCell& c = mcu_.Spec().Cells[k];
      if (c.Port != p) continue;
      if (c.Kind == TSimCellKind::Bidir) return static_cast<int32_t>(k);
      if (c.Kind == (output ? TSimCellKind::Output : TSimCellKind::Input))
        return static_cast<int32_t>(k);
    }
    ADD_FAILURE() << "no cell for " << port;
    return 0;
  }
  void Drive(const std::string& port, bool level) {
    const int32_t out = Cell(port, true);
    const TSimCell& c = mcu_.Spec().Cells[static_cast<size_t>(out)];
    PutBit(image_.data(), 1 + static_cast<size_t>(out), level);
    PutBit(image_.data(), 1 + static_cast<size_t>(c.ControlCell), c.Disval == 0);
  }
  void Release(const std::string& port) {
    const TSimCell& c = mcu_.Spec().Cells[static_cast<size_t>(Cell(port, true))];
    PutBit(image_.data(), 1 + static_cast<size_t>(c.ControlCell), c.Disval == 1);
  }
  bool Input(const std::string& port) const {
    return GetBit(last_.data(), 1 + static_cast<size_t>(Cell(port, false)));
  }

  void Scan(bool ir, const uint8_t* tdi, uint32_t bits) {
    last_.assign(BytesForBits(bits), 0);
    if (pins_) {
      PinScan(b_, ir, tdi, last_.data(), bits);
    } else {
      b_.ScanFromIdle(ir, tdi, last_.data(), bits);
    }
    log.push_back(last_);
    if (AfterScan) AfterScan();
  }
  void Shift() { Scan(false, image_.data(), Bits()); }
  // IR: IOX (5 bits, nearest TDO) BYPASS, MCU opcode, CPLD (8 bits) BYPASS.
  void Instruction(uint8_t mcuOpcode) {
    const uint32_t v = 0x1Fu | (uint32_t{mcuOpcode} << 5) | (0xFFu << 9);
    const uint8_t tdi[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16)};
    Scan(true, tdi, 17);
  }
  void Reset() { pins_ ? PinReset(b_) : b_.ResetToIdle(); }
  void Idle(uint32_t cycles) { pins_ ? PinIdle(b_, cycles) : b_.Idle(cycles); }

  // SPI mode 0, three scans per bit, as the SPI programmer drives it.
  std::vector<uint8_t> Spi(const std::vector<uint8_t>& out) {
    std::vector<uint8_t> in;
    for (size_t i = 0; i < out.size(); ++i) {
      uint8_t r = 0;
      for (int bit = 7; bit >= 0; --bit) {
        Drive("SPI_CS", false);
        Drive("SPI_SCK", false);
        Drive("SPI_MOSI", (out[i] >> bit) & 1);
        Shift();
        r = static_cast<uint8_t>((r << 1) | Input("SPI_MISO"));
        Drive("SPI_SCK", true);
        Shift();
        Drive("SPI_SCK", false);
        if (bit == 0 && i + 1 == out.size()) Drive("SPI_CS", true);
        Shift();
      }
      in.push_back(r);
    }
    return in;
  }

  // NOR bus cycles as the NOR programmer drives them (word mode).
  void SetAddress(uint32_t a) {
    for (int k = 0; k < 23; ++k) Drive("A" + Two(k), (a >> k) & 1);
  }
  void NorWrite(uint32_t a, uint16_t d) {
    SetAddress(a);
    for (int k = 0; k < 16; ++k) Drive("D" + Two(k), (d >> k) & 1);
    Drive("FCE", false);
    Drive("FWE", false);
    Shift();
    Drive("FWE", true);
    Drive("FCE", true);
    for (int k = 0; k < 16; ++k) Release("D" + Two(k));
    Shift();
  }
  uint16_t NorRead(uint32_t a) {
    SetAddress(a);
    Shift();
    Drive("FCE", false);
    Shift();
    Drive("FOE", false);
    Shift();
    Drive("FOE", true);
    Drive("FCE", true);
    Shift();
    uint16_t w = 0;
    for (int k = 0; k < 16; ++k) w = static_cast<uint16_t>(w | (Input("D" + Two(k)) << k));
    return w;
  }

  std::vector<std::vector<uint8_t>> log;
  std::function<void()> AfterScan;  // called once a scan has completed

 private:
  static std::string Two(int k) { return (k < 10 ? "0" : "") + std::to_string(k); }

  TSimBoard& b_;
  bool pins_;
  const TSimDevice& mcu_;
  std::vector<uint8_t> image_;
  std::vector<uint8_t> last_;
};

TEST(SimBoard, DemoChainAfterReset) {
  auto b = Demo();
  ASSERT_EQ(b->DeviceCount(), 3u);
  EXPECT_EQ(b->Device(kCpld).Name(), "CPLD");
  EXPECT_EQ(b->Device(kMcu).IRLength(), 4u);
  EXPECT_EQ(b->Device(kCpld).IRLength(), 8u);
  EXPECT_EQ(b->Device(kIox).IRLength(), 5u);
  EXPECT_EQ(b->Device(kMcu).BoundaryLength(), 122u);
  EXPECT_NE(b->Description().find("demo"), std::string::npos);
  b->ResetToIdle();
  EXPECT_EQ(b->TapState(), TTapState::RunTestIdle);
  // IDCODEs come out nearest-TDO first.
  uint8_t tdi[12] = {}, tdo[12] = {};
  b->ScanFromIdle(false, tdi, tdo, 96);
  auto word = [&tdo](int i) {
    return uint32_t{tdo[4 * i]} | uint32_t{tdo[4 * i + 1]} << 8 | uint32_t{tdo[4 * i + 2]} << 16 |
           uint32_t{tdo[4 * i + 3]} << 24;
  };
  EXPECT_EQ(word(0), 0x0E6D256Bu);
  EXPECT_EQ(word(1), 0x4F80156Bu);
  EXPECT_EQ(word(2), 0x1C51A56Bu);
  // Instruction captures: IOX 00001, MCU 0101 (INSTRUCTION_CAPTURE), CPLD XXXXXX01.
  uint8_t ones[3] = {0xFF, 0xFF, 0xFF}, ir[3] = {};
  b->ScanFromIdle(true, ones, ir, 17);
  const uint32_t v = ir[0] | ir[1] << 8 | (ir[2] & 1) << 16;
  EXPECT_EQ(v & 0x1F, 0x01u);
  EXPECT_EQ((v >> 5) & 0xF, 0x5u);
  EXPECT_EQ((v >> 9) & 0xFF, 0x01u);
  for (size_t d = 0; d < 3; ++d) EXPECT_EQ(b->Device(d).InstructionName(), "BYPASS");
  // All devices in BYPASS: one bit each, capturing 0.
  uint8_t flushed[1] = {0xFF}, out[1] = {};
  b->ScanFromIdle(false, flushed, out, 8);
  EXPECT_EQ(out[0], 0xF8);
}

TEST(SimBoard, TrstHoldsTheChainInReset) {
  auto b = Demo();
  TMcuHost host(*b, false);
  host.Reset();
  host.Instruction(0b0010);
  EXPECT_EQ(b->Device(kMcu).InstructionName(), "SAMPLE");
  b->SetTrst(true);
  EXPECT_EQ(b->TapState(), TTapState::TestLogicReset);
  EXPECT_EQ(b->Device(kMcu).InstructionName(), "IDCODE");
  for (int i = 0; i < 4; ++i) {
    b->SetPins(false, false, false);
    b->SetPins(true, false, false);
  }
  EXPECT_EQ(b->TapState(), TTapState::TestLogicReset);
  b->SetTrst(false);
  b->SetPins(false, false, false);
  b->SetPins(true, false, false);
  EXPECT_EQ(b->TapState(), TTapState::RunTestIdle);
}

// The default pin selections after loading the main device's BSDL are positions in
// the case-insensitively sorted list of distinct port names.
TEST(SimBoard, DemoMainDevicePortOrderMatchesTheNorWiring) {
  std::ifstream in(DemoDirectory() + "pl_mcu100.bsd");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> ins;
  int32_t irLength = 0;
  ParseBSDLText(
      text.str(), cells, ins, irLength, [](const std::string&, uint32_t) {}, [] {});
  std::vector<std::string> ports;
  std::set<std::string> functions;
  for (const TBScan_Cell& c : cells) {
    functions.insert(c.Function);
    if (c.Port != "*" && std::find(ports.begin(), ports.end(), c.Port) == ports.end())
      ports.push_back(c.Port);
  }
  std::stable_sort(ports.begin(), ports.end(), text::LessText);
  ASSERT_GE(ports.size(), 80u);
  auto two = [](int k) { return (k < 10 ? "0" : "") + std::to_string(k); };
  for (int k = 0; k < 25; ++k) EXPECT_EQ(ports[static_cast<size_t>(k)], "A" + two(k));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(ports[static_cast<size_t>(32 + k)], "D" + two(k));
  EXPECT_EQ(ports[48], "FCE");
  EXPECT_EQ(ports[49], "FOE");
  EXPECT_EQ(ports[50], "FWE");
  for (const char* f : {"INPUT", "OUTPUT2", "OUTPUT3", "BIDIR", "CONTROL"})
    EXPECT_TRUE(functions.count(f)) << f;
  // The SPI and counter pins sort behind the NOR lines.
  for (const char* p : {"SPI_SCK", "TOUT0", "TIN0"})
    EXPECT_GT(std::find(ports.begin(), ports.end(), p) - ports.begin(), 53) << p;
}

TEST(SimBoard, SampleCapturesTheNetLevels) {
  auto b = Demo();
  TMcuHost host(*b, false);
  host.Reset();
  host.Instruction(0b0010);  // SAMPLE
  host.Shift();
  const TSimDevice& mcu = b->Device(kMcu);
  int checked = 0;
  for (uint32_t k = 0; k < mcu.BoundaryLength(); ++k) {
    const TSimCell& c = mcu.Spec().Cells[k];
    if (c.Kind != TSimCellKind::Input && c.Kind != TSimCellKind::Bidir) continue;
    const std::string& port = mcu.Spec().Ports[static_cast<size_t>(c.Port)];
    EXPECT_EQ(mcu.CapturedBit(k), b->NetLevel("MCU." + port)) << port;
    ++checked;
  }
  EXPECT_GT(checked, 40);
  EXPECT_TRUE(b->NetLevel("USR_BTN0"));  // pull-up
  // Its square wave is low for the first 100 000 TCK cycles.
  ASSERT_LT(b->Cycles(), 100000u);
  EXPECT_FALSE(b->NetLevel("USR_BTN1"));
  EXPECT_TRUE(b->NetLevel("MCU.ADC3"));  // floating reads 1
  EXPECT_FALSE(host.Input("TIN2"));      // pulled down through the loopback wire
}

TEST(SimBoard, ExtestDrivesLoopbacksAndCountsContention) {
  auto b = Demo();
  TMcuHost host(*b, false);
  host.Reset();
  host.Instruction(0b0010);
  host.Shift();
  host.Instruction(0b0000);  // EXTEST
  for (int k = 0; k < 6; ++k) host.Drive("TOUT" + std::to_string(k), k % 2 == 0);
  host.Shift();
  host.Shift();
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(host.Input("TIN" + std::to_string(k)), k % 2 == 0) << k;
    EXPECT_EQ(b->NetLevel("MCU.TIN" + std::to_string(k)), k % 2 == 0) << k;
  }
  EXPECT_EQ(b->ContentionCount(), 0u);

  // CPLD.IO00 and IOX.P00 share a wire; drive them against each other.
  b->ResetToIdle();
  const TSimDevice& cpld = b->Device(kCpld);
  const TSimDevice& iox = b->Device(kIox);
  const uint32_t total = iox.BoundaryLength() + 1 + cpld.BoundaryLength();
  std::vector<uint8_t> dr(BytesForBits(total), 0);
  // IOX cells at bits 0..33: cell 0 is P00's control (disval 0), cell 1 its BIDIR.
  PutBit(dr.data(), 0, true);
  PutBit(dr.data(), 1, false);
  // CPLD after the MCU's bypass bit: cell 1 control of IO00 (disval 0), cell 2 output.
  const size_t cpldBase = iox.BoundaryLength() + 1;
  PutBit(dr.data(), cpldBase + 1, true);
  PutBit(dr.data(), cpldBase + 2, true);
  // IR: IOX EXTEST (00000), MCU BYPASS, CPLD EXTEST.
  const uint32_t irValue = 0x0u | (0xFu << 5) | (0x00u << 9);
  const uint8_t ir[3] = {static_cast<uint8_t>(irValue), static_cast<uint8_t>(irValue >> 8), 0};
  b->ScanFromIdle(true, ir, nullptr, 17);
  b->ScanFromIdle(false, dr.data(), nullptr, total);
  EXPECT_EQ(b->ContentionCount(), 1u);
  EXPECT_TRUE(b->NetLevel("CPLD.IO00"));
  ASSERT_EQ(b->ContendedNets().size(), 1u);
  EXPECT_EQ(b->ContendedNets()[0], "CPLD.IO00=IOX.P00");
  b->ScanFromIdle(false, dr.data(), nullptr, total);  // still fighting: no new event
  EXPECT_EQ(b->ContentionCount(), 1u);
  b->ResetToIdle();  // released
  EXPECT_TRUE(b->ContendedNets().empty());
}

// HIGHZ releases every output and CLAMP drives the update latches, both with the
// one-bit BYPASS register between TDI and TDO, as the demo files define them.
TEST(SimBoard, HighzReleasesAndClampHoldsTheOutputs) {
  auto b = Demo();
  TMcuHost host(*b, false);
  host.Reset();
  host.Instruction(0b0000);  // EXTEST
  for (int k = 0; k < 6; ++k) host.Drive("TOUT" + std::to_string(k), true);
  host.Shift();
  const auto tins = [&b] {
    std::string levels;
    for (int k = 0; k < 6; ++k) levels += b->NetLevel("MCU.TIN" + std::to_string(k)) ? '1' : '0';
    return levels;
  };
  ASSERT_EQ(tins(), "111111");

  host.Instruction(0b0101);  // HIGHZ: the pull-downs win
  EXPECT_EQ(b->Device(kMcu).Mode(), TSimMode::Highz);
  EXPECT_EQ(b->Device(kMcu).ShiftLength(false), 1u);
  EXPECT_EQ(tins(), "000000");

  host.Instruction(0b0100);  // CLAMP: the latches drive again
  EXPECT_EQ(b->Device(kMcu).ShiftLength(false), 1u);
  EXPECT_EQ(tins(), "111111");
  for (int k = 0; k < 6; ++k) host.Drive("TOUT" + std::to_string(k), false);
  host.Shift();  // through the one-bit register: the latches keep their levels
  EXPECT_EQ(tins(), "111111");
}

TEST(SimBoard, TheDemoButtonFollowsItsSquareWaveOnBothPaths) {
  for (const bool pins : {false, true}) {
    auto b = Demo();
    TMcuHost host(*b, pins);
    host.Reset();
    host.Instruction(0b0010);  // SAMPLE
    host.Idle(static_cast<uint32_t>(99995 - b->Cycles()));
    EXPECT_FALSE(b->NetLevel("MCU.USR_BTN1"));
    host.Shift();  // captures on its third cycle, before the edge at 100 000
    EXPECT_FALSE(host.Input("USR_BTN1")) << pins;
    host.Shift();
    EXPECT_TRUE(host.Input("USR_BTN1")) << pins;
    host.Idle(static_cast<uint32_t>(200000 - b->Cycles()));
    EXPECT_FALSE(b->NetLevel("MCU.USR_BTN1")) << b->Cycles();
  }
}

TEST(SimBoard, StepsReleaseToThePullAndWaveformsShowTheEdgesOnTime) {
  auto b = Demo();
  TSimStimulus steps;
  steps.Changes = {{0, 1}, {50, -1}, {80, 1}};
  b->AddStimulus("IOX.OE_N", steps);  // pulled down
  const std::string vcd = std::filesystem::temp_directory_path() /
                          ("pinloom_steps_" + std::to_string(getpid()) + ".vcd");
  b->StartVcd(vcd, {"IOX.OE_N"}, false);
  EXPECT_TRUE(b->NetLevel("IOX.OE_N"));
  b->Idle(60);
  EXPECT_FALSE(b->NetLevel("IOX.OE_N"));
  b->Idle(40);
  EXPECT_TRUE(b->NetLevel("IOX.OE_N"));
  b->FlushVcd();
  std::ifstream in(vcd);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // At 6 MHz a cycle is 166 666 ps: the changes at cycles 50 and 80.
  EXPECT_NE(text.find("#8333300\n0"), std::string::npos) << text;
  EXPECT_NE(text.find("#13333280\n1"), std::string::npos) << text;
  std::filesystem::remove(vcd);
}

// EXTEST drives TOUT0 and TOUT1 (wired to TIN0 and TIN1, pulled down); each fault
// changes what TIN0 and TIN1 read.
TEST(SimBoard, FaultsChangeWhatTheChainReads) {
  struct TCase {
    std::vector<std::string> Faults;
    TSimFloat Float;
    bool Out0, Out1, In0, In1;
    uint64_t Contentions;  // nets that fought (both of a short)
  };
  const auto high = TSimFloat::High;
  const std::vector<TCase> cases = {
      {{}, high, true, false, true, false, 0},
      {{"OPEN=MCU.TIN0"}, high, false, false, true, false, 0},  // floats at 1
      {{"OPEN=MCU.TIN0"}, TSimFloat::Low, true, false, false, false, 0},
      {{"OPEN=MCU.TIN0"}, TSimFloat::Last, false, false, false, false, 0},  // 0 when cut
      {{"OPEN=MCU.TOUT0"}, high, true, false, false, false, 0},             // the pull-down stays
      {{"open=tin1", "OPEN=MCU.TOUT1"}, high, true, true, true, true, 0},
      {{"SHORT=MCU.TOUT0,MCU.TOUT1"}, high, true, false, false, false, 2},
      {{"SHORT=MCU.TOUT0,MCU.TOUT1,OR"}, high, true, false, true, true, 2},
      {{"SHORT=MCU.TOUT0,MCU.TOUT1,A"}, high, true, false, true, true, 2},
      {{"SHORT=MCU.TOUT0,MCU.TOUT1,B"}, high, true, false, false, false, 2},
      {{"SHORT=MCU.TIN0,MCU.UART_RX"}, high, false, false, false, false, 0},
      {{"STUCK=MCU.TIN0,0"}, high, true, true, false, true, 0},
      {{"STUCK = MCU.TIN1 , 1"}, high, false, false, false, true, 0},
  };
  for (const TCase& c : cases) {
    auto b = Demo();
    b->SetFloat(c.Float);
    for (const std::string& f : c.Faults) ApplySimFault(*b, f);
    TMcuHost host(*b, false);
    host.Reset();
    host.Instruction(0b0010);
    host.Shift();
    host.Instruction(0b0000);  // EXTEST
    host.Drive("TOUT0", c.Out0);
    host.Drive("TOUT1", c.Out1);
    host.Shift();
    host.Shift();
    const std::string what = c.Faults.empty() ? "none" : c.Faults.front();
    EXPECT_EQ(host.Input("TIN0"), c.In0) << what;
    EXPECT_EQ(host.Input("TIN1"), c.In1) << what;
    EXPECT_EQ(b->ContentionCount(), c.Contentions) << what;
  }
}

// The nets are solved again only where a driver changed. After a change of only a
// stimulus, only a flash output or only a control cell, every net (and the contention
// count) must read as when the whole board is solved, which any board change such as
// SetFloat does.
TEST(SimBoard, NetsAfterOneKindOfChangeMatchTheWholeBoardSolved) {
  // Every net's level, the contention count and the nets contended now.
  const auto state = [](const TSimBoard& b) {
    std::string s;
    for (size_t n = 0; n < b.NetCount(); ++n) s += b.NetLevel(static_cast<int32_t>(n)) ? '1' : '0';
    s += " " + std::to_string(b.ContentionCount());
    for (const std::string& net : b.ContendedNets()) s += " " + net;
    return s;
  };
  struct TStep {
    const char* What;
    std::function<void(TMcuHost&)> Change;
  };
  const std::vector<TStep> steps = {
      {"a control cell releases TOUT0",
       [](TMcuHost& h) {
         h.Release("TOUT0");
         h.Shift();
       }},
      {"a data cell drives TOUT1 high",
       [](TMcuHost& h) {
         h.Drive("TOUT1", true);
         h.Shift();
       }},
      {"the button's stimulus edge", [](TMcuHost& h) { h.Idle(100000); }},
      {"the SPI flash drives MISO",
       [](TMcuHost& h) {
         h.Spi({0x9F, 0x00});
       }},
      {"the NOR flash drives its data lines",
       [](TMcuHost& h) {
         h.NorWrite(0x555, 0xAA);  // autoselect: the manufacturer's code at 0
         h.NorWrite(0x2AA, 0x55);
         h.NorWrite(0x555, 0x90);
         h.NorRead(0);
         h.NorWrite(0, 0xF0);
       }},
  };
  // With and without shorted, cut and floating-last nets.
  const std::vector<std::pair<std::vector<std::string>, TSimFloat>> boards = {
      {{}, TSimFloat::High},
      {{"SHORT=MCU.TOUT0,MCU.TOUT1,A", "OPEN=MCU.TIN2"}, TSimFloat::Last},
      {{"SHORT=MCU.SPI_MISO,MCU.TOUT2,OR", "SHORT=MCU.D03,MCU.TOUT3"}, TSimFloat::Low},
  };
  for (const auto& board : boards) {
    // Plain names, not a structured binding: the lambda below captures them.
    const std::vector<std::string>& faults = board.first;
    const TSimFloat floating = board.second;
    auto b = Demo();
    b->SetFloat(floating);
    for (const std::string& f : faults) ApplySimFault(*b, f);
    TMcuHost host(*b, false);
    host.Reset();
    host.Instruction(0b0010);
    for (const char* p : {"FCE", "FOE", "FWE", "NRST", "NBYTE", "NWP", "SPI_CS"})
      host.Drive(p, true);
    host.Drive("TOUT0", false);
    host.Drive("TOUT2", false);
    host.Drive("TOUT3", true);
    host.Shift();  // PRELOAD
    host.Instruction(0b0000);
    host.Shift();
    std::string what;
    std::string last = state(*b);
    bool changed = false;
    const auto check = [&] {
      const std::string now = state(*b);
      changed |= now != last;
      last = now;
      b->SetFloat(floating);
      EXPECT_EQ(state(*b), now) << what;
    };
    host.AfterScan = check;
    for (const TStep& step : steps) {
      what = step.What + std::string(faults.empty() ? "" : ", " + faults[0]);
      changed = false;
      step.Change(host);
      check();
      EXPECT_TRUE(changed) << what;  // the step changed something to compare
    }
  }
}

// One sequence of scans (SPI and NOR flash traffic through EXTEST) fed through the
// scan-level path and through the pins gives the same captures, times and contents.
TEST(SimBoard, ScanLevelAndPinLevelPathsAgree) {
  struct TRun {
    std::vector<std::vector<uint8_t>> log;
    std::vector<uint8_t> rdsr, read;
    uint16_t norWord = 0, norStatus = 0;
    uint64_t now = 0;
    std::unique_ptr<TSimBoard> board;
  };
  auto run = [](bool pins) {
    TRun r;
    r.board = Demo();
    r.board->SetClockHz(30'000'000);  // fast enough to see the NOR program busy
    TMcuHost h(*r.board, pins);
    h.Reset();
    h.Instruction(0b0010);
    for (const char* p : {"FCE", "FOE", "FWE", "NRST", "NBYTE", "NWP", "SPI_CS"}) h.Drive(p, true);
    h.Drive("SPI_SCK", false);
    h.Drive("SPI_MOSI", false);
    h.Shift();  // PRELOAD
    h.Instruction(0b0000);
    h.Shift();
    h.Spi({0x06});
    h.Spi({0x02, 0x00, 0x01, 0x00, 0xA5, 0x3C});
    r.rdsr = h.Spi({0x05, 0x00});
    h.Idle(30000);  // 1 ms
    r.read = h.Spi({0x03, 0x00, 0x01, 0x00, 0x00, 0x00});
    h.NorWrite(0x555, 0xAAAA);
    h.NorWrite(0x2AA, 0x5555);
    h.NorWrite(0x555, 0xA0A0);
    h.NorWrite(0x123, 0x1234);
    r.norStatus = h.NorRead(0x123);
    h.Idle(3000);  // 100 µs
    r.norWord = h.NorRead(0x123);
    r.log = h.log;
    r.now = r.board->NowPs();
    return r;
  };
  const TRun fast = run(false);
  const TRun slow = run(true);
  // The sequence did what it says.
  EXPECT_EQ(fast.rdsr[1], 0x03);  // WIP and WEL
  EXPECT_EQ(fast.read[4], 0xA5);
  EXPECT_EQ(fast.read[5], 0x3C);
  EXPECT_EQ(fast.norStatus & 0x80, 0x80);  // DQ7 = complement of bit 7 of 0x1234
  EXPECT_EQ(fast.norWord, 0x1234);
  EXPECT_EQ(fast.board->SpiFlash()->Memory()[0x100], 0xA5);
  // And both paths agree on all of it.
  ASSERT_EQ(fast.log.size(), slow.log.size());
  for (size_t i = 0; i < fast.log.size(); ++i) ASSERT_EQ(fast.log[i], slow.log[i]) << "scan " << i;
  EXPECT_EQ(fast.now, slow.now);
  EXPECT_EQ(fast.board->SpiFlash()->Memory(), slow.board->SpiFlash()->Memory());
  EXPECT_EQ(fast.board->NorFlash()->Memory(), slow.board->NorFlash()->Memory());
  EXPECT_EQ(fast.board->ContentionCount(), slow.board->ContentionCount());
}

TEST(SimBoard, FlashDumpsHoldTheContents) {
  auto b = Demo();
  b->SpiFlash()->Memory()[3] = 0x42;
  b->NorFlash()->Memory()[5] = 0x17;
  // Its own directory: the same test may run in another build at the same time.
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("pinloom_sim_dump_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  b->DumpSpiFlash(dir + "/spi.bin");
  b->DumpNorFlash(dir + "/nor.bin");
  EXPECT_EQ(std::filesystem::file_size(dir + "/spi.bin"), 2u << 20);
  TM25PXFlash spi(TM25PXType::M25PX16);
  spi.LoadFile(dir + "/spi.bin");
  EXPECT_EQ(spi.Memory(), b->SpiFlash()->Memory());
  TS29GLFlash nor(TS29GLType::S29GL128N);
  nor.LoadFile(dir + "/nor.bin");
  EXPECT_EQ(nor.Memory()[5], 0x17);
  std::filesystem::remove_all(dir);
}

TEST(SimBoard, BadBoardFilesAreReported) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pinloom_bad_boards_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string bsdl = DemoDirectory() + "pl_iox16.bsd";
  const std::string good =
      "[BOARD]\nDEVICES=1\n[DEVICE0]\nNAME=IOX\nBSDL=" + bsdl + "\nIDCODE=0E6D256B\n";
  // A FIFO would block whoever opens it; a device without cells has no register for
  // SAMPLE and EXTEST to select.
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string noCells = (dir / "nocells.bsd").string();
  std::ofstream(noCells) << kNoCellsBsdl;
  const struct {
    std::string content;
    std::string message;
  } cases[] = {
      {"[BOARD]\nDEVICES=0\n", "[BOARD] DEVICES must be 1 to 64"},
      {"[BOARD]\nDEVICES=1\n[DEVICE0]\nIDCODE=1\n", "[DEVICE0] BSDL is missing"},
      {"[BOARD]\nDEVICES=1\n[DEVICE0]\nBSDL=nothing.bsd\nIDCODE=1\n", "BSDL file not found"},
      {"[BOARD]\nDEVICES=1\n[DEVICE0]\nBSDL=" + bsdl + "\nIDCODE=XYZ\n", "IDCODE must be"},
      {good + "[WIRES]\nCOUNT=1\nWIRE0=IOX.P00,IOX.Q99\n", "no net named IOX.Q99"},
      {good + "[PULLS]\nCOUNT=1\nPULL0=IOX.P00,SIDEWAYS\n", "UP, DOWN or NONE"},
      {good + "[SPI_FLASH]\nTYPE=W25Q64\n", "unknown SPI flash type"},
      {good + "[NOR_FLASH]\nTYPE=S29GL128N\nCE=IOX.P00\n", "[NOR_FLASH] OE is missing"},
      {"[BOARD]\nBUSY_TIME_SCALE=fast\nDEVICES=1\n", "BUSY_TIME_SCALE"},
      {"[BOARD]\nBUSY_TIME_SCALE=inf\nDEVICES=1\n", "BUSY_TIME_SCALE"},
      {"[BOARD]\nBUSY_TIME_SCALE=nan\nDEVICES=1\n", "BUSY_TIME_SCALE"},
      {"[BOARD]\nBUSY_TIME_SCALE=-2\nDEVICES=1\n", "BUSY_TIME_SCALE"},
      {"[BOARD]\nBUSY_TIME_SCALE=1e30\nDEVICES=1\n", "BUSY_TIME_SCALE"},
      {good + "[PULLS]\nCOUNT=-1\n", "[PULLS] COUNT must be 0 or more"},
      {good + "[WIRES]\nCOUNT=-3\n", "[WIRES] COUNT must be 0 or more"},
      {good + "[SPI_FLASH]\nTYPE=M25PX16\nIMAGE=" + dir.string() + "\n", "not a regular file"},
      {good + "[NOR_FLASH]\nTYPE=S29GL128N\nIMAGE=" + fifo + "\n", "not a regular file"},
      {"[BOARD]\nDEVICES=1\n[DEVICE0]\nBSDL=" + fifo + "\nIDCODE=1\n", "not a regular file"},
      {"[BOARD]\nDEVICES=1\n[DEVICE0]\nBSDL=" + noCells + "\nIDCODE=1\n", "no boundary register"},
      {"[BOARD]\nFLOAT=2\n" + good.substr(8), "FLOAT must be 1, 0 or LAST"},
      {good + "[STIMULI]\nCOUNT=1\nSTIMULUS0=IOX.P00,SQUARE,1\n", "2 or more cycles"},
      {good + "[STIMULI]\nCOUNT=1\nSTIMULUS0=IOX.P00,SAW,10\n", "SQUARE or STEPS"},
      {good + "[STIMULI]\nCOUNT=1\nSTIMULUS0=IOX.P00,STEPS,5:1,5:0\n", "must ascend"},
      {good + "[STIMULI]\nCOUNT=1\nSTIMULUS0=IOX.P00,STEPS,5:H\n", "CYCLE:Z"},
      {good + "[STIMULI]\nCOUNT=1\nSTIMULUS0=IOX.NOPE,SQUARE,10\n", "no net named IOX.NOPE"},
      {good + "[FAULTS]\nCOUNT=1\nFAULT0=BROKEN=IOX.P00\n", "[FAULTS] FAULT0: the fault must be"},
      {good + "[FAULTS]\nCOUNT=1\nFAULT0=SHORT=IOX.P00,IOX.P01,XOR\n", "the fault must be"},
      {good + "[FAULTS]\nCOUNT=1\nFAULT0=STUCK=IOX.P00,Z\n", "the fault must be"},
      {good + "[FAULTS]\nCOUNT=2\nFAULT0=SHORT=IOX.P00,IOX.P01\nFAULT1=SHORT=IOX.P02,IOX.P01\n",
       "shorted already"},
  };
  for (const auto& c : cases) {
    const std::string path = (dir / "board.ini").string();
    std::ofstream(path, std::ios::trunc) << c.content;
    try {
      LoadSimBoard(path);
      ADD_FAILURE() << "accepted: " << c.content;
    } catch (const EPinloomError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  std::ofstream((dir / "board.ini").string(), std::ios::trunc) << good;
  EXPECT_EQ(LoadSimBoard((dir / "board.ini").string())->DeviceCount(), 1u);
  EXPECT_THROW(LoadSimBoard((dir / "missing.ini").string()), EPinloomError);
  try {
    LoadSimBoard(fifo);
    ADD_FAILURE() << "a FIFO was read as a board file";
  } catch (const EPinloomError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
