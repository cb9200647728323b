#pragma once
// A simulated board: a JTAG chain of devices (device 0 nearest TDI, the last one's TDO
// is the board's TDO), the nets that join their pins, and the flash chips wired to
// those nets. One device model serves both ways in: the pin level (SetPins, bit by
// bit, for pinloom-sim and the MPSSE emulator) and the scan level (ScanFromIdle, for
// the in-process simulator backend).
//
// Nets: every device port is a net, named "DEVICE.PORT". A wire joins two nets into
// one. A net resolves, after every Update-DR / Update-IR / Test-Logic-Reset, to the
// level of its drivers; with two drivers fighting it reads 1 and the contention is
// counted; with no driver it takes its pull (up 1, down 0) and without a pull it
// floats: it reads 1 (like the weak pull-up of a floating CMOS input), or 0, or keeps
// its last level, as SetFloat says; results stay deterministic.
//
// Stimuli drive nets from outside the chain over TCK cycles (a square wave, or level
// changes at given cycles), like any other driver. Faults: a pin cut off its net
// (OpenPin: the pin becomes a net of its own, the rest stays joined), two nets shorted
// (ShortNets: wired-AND, wired-OR or one dominant), a net stuck at a level (StickNet).
//
// Time: every TCK cycle advances simulated time by one clock period (SetClockHz);
// flash busy times run on it.

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jtag/tap_state.h"
#include "jtag_target.h"
#include "nor_flash_model.h"
#include "platform/vcd_writer.h"
#include "sim_device.h"
#include "spi_flash_model.h"

enum class TSimPull : uint8_t { None, Up, Down };
// How a net without driver or pull reads.
enum class TSimFloat : uint8_t { High, Low, Last };
// How two shorted nets resolve when their drivers disagree.
enum class TSimShort : uint8_t { And, Or, A, B };

// A net driven from outside the chain: a square wave (low for the first half period,
// then high, ...) or a list of level changes (-1: released) at TCK cycle counts.
struct TSimStimulus {
  uint64_t Period = 0;  // TCK cycles of a square wave; 0 for a list of changes
  std::vector<std::pair<uint64_t, int8_t>> Changes;  // (cycle, 0 / 1 / -1), ascending
  int8_t LevelAt(uint64_t cycle) const;              // -1: not driven
  uint64_t NextChangeAfter(uint64_t cycle) const;    // UINT64_MAX when none
};

struct TSpiWiring {
  int32_t Cs = -1, Sck = -1, Mosi = -1, Miso = -1;  // net indexes
};

// Unconnected lines (-1) read 0 for address and data, and high (inactive) for RESET#,
// BYTE# and WP#. CE#, OE# and WE# must be connected.
struct TNorWiring {
  static constexpr int kAddressLines = 26;
  std::array<int32_t, kAddressLines> A;
  std::array<int32_t, 16> DQ;
  int32_t Ce = -1, Oe = -1, We = -1, Reset = -1, Byte = -1, Wp = -1;
  TNorWiring() {
    A.fill(-1);
    DQ.fill(-1);
  }
};

class TSimBoard : public TJtagTarget {
 public:
  TSimBoard();
  ~TSimBoard() override;  // completes the waveform file

  // Building (LoadSimBoard does this from a board file). Net names are "DEVICE.PORT";
  // a bare port name means the first device in chain order that has the port. The
  // builders throw EPinloomError for unknown names.
  void SetDescription(std::string text) { description_ = std::move(text); }
  void AddDevice(TSimDeviceSpec spec);
  int32_t NetIndex(const std::string& name) const;  // -1 when unknown
  void SetPull(const std::string& net, TSimPull pull);
  // A fault: the net reads `level` whatever drives it (a short to a supply rail), from
  // now on; 0 or 1, or -1 to mend it.
  void StickNet(const std::string& net, int8_t level);
  void AddWire(const std::string& a, const std::string& b);
  void SetFloat(TSimFloat mode);
  void AddStimulus(const std::string& net, TSimStimulus stimulus);
  // A fault: the port leaves its net (wired before), from now on; its net stays joined
  // without it and keeps its pull. The port alone floats, starting at its net's level.
  void OpenPin(const std::string& port);
  // A fault: the two nets join, their disagreeing drivers resolving as `kind` says
  // (A, B: that net's drivers win). A net takes part in one short at most.
  void ShortNets(const std::string& a, const std::string& b, TSimShort kind);
  void AttachSpiFlash(std::unique_ptr<TM25PXFlash> flash, const TSpiWiring& wiring);
  void AttachNorFlash(std::unique_ptr<TSimNorChip> flash, const TNorWiring& wiring);

  // TJtagTarget.
  void SetPins(bool tck, bool tms, bool tdi) override;
  bool Tdo() const override { return tdo_.empty() ? true : tdo_.back() != 0; }
  void SetTrst(bool asserted) override;
  void SetClockHz(uint32_t hz) override;
  using TJtagTarget::ScanFromIdle;
  void ScanFromIdle(bool instruction, const uint8_t* tdi, uint8_t* tdo, uint32_t bits,
                    bool endInUpdate) override;
  size_t ShiftRun(const char* data, size_t size, std::string& reply) override;
  void ResetToIdle() override;
  void Idle(uint32_t cycles) override;

  // Inspection.
  const std::string& Description() const { return description_; }
  size_t DeviceCount() const { return devices_.size(); }
  TSimDevice& Device(size_t i) { return devices_.at(i); }
  const TSimDevice& Device(size_t i) const { return devices_.at(i); }
  TTapState TapState() const { return state_; }
  uint64_t NowPs() const { return nowPs_; }
  uint64_t Cycles() const { return cycles_; }  // TCK cycles since the start
  uint32_t ClockHz() const { return clockHz_; }
  // Level of a net by name; throws EPinloomError for an unknown name.
  bool NetLevel(const std::string& name) const;
  bool NetLevel(int32_t net) const { return levels_.at(static_cast<size_t>(net)) != 0; }
  // The pull of a net by name; throws EPinloomError for an unknown name.
  TSimPull NetPull(const std::string& name) const;
  size_t NetCount() const { return levels_.size(); }
  // How often a net started to be driven both ways, and the nets contended now.
  uint64_t ContentionCount() const { return contentionCount_; }
  std::vector<std::string> ContendedNets() const;
  std::string NetName(int32_t net) const;

  TM25PXFlash* SpiFlash() { return spi_.get(); }
  TSimNorChip* NorFlash() { return nor_.get(); }
  // Flash contents to files; throw EPinloomError when the board has no such flash or
  // the file cannot be written.
  void DumpSpiFlash(const std::string& path) const;
  void DumpNorFlash(const std::string& path) const;

  // Waveforms: from now on, every change of the named nets ("DEVICE.PORT", or a bare
  // port name; none: every port of every device) goes to a value change dump at
  // `path`, one variable per port, ports of one net sharing its code. With
  // `jtagPins`, the names "JTAG.TCK", "JTAG.TMS", "JTAG.TDI" and "JTAG.TDO" are known
  // too (never part of the default, as they change on every clock): the pins as
  // SetPins drives them, which the scan-level path does not. Throws EPinloomError for
  // an unknown name or a file that cannot be written.
  void StartVcd(const std::string& path, const std::vector<std::string>& nets, bool jtagPins);
  // Writes out what is buffered, so that the file is complete up to now. Throws
  // EPinloomError when writing failed.
  void FlushVcd();

 private:
  // The device and port a net name means; {-1, -1} when none.
  std::pair<int32_t, int32_t> FindPort(const std::string& name) const;
  void RecordNets();
  void RecordPins();
  int32_t FindRoot(int32_t n) const;
  void Rising();
  void Falling();
  void CaptureAll(bool instruction);
  void UpdateAll(bool instruction);
  void EnterTestLogicReset();
  // Solves the nets whose drivers changed since the last call, feeding the flash
  // models until their outputs settle.
  void EvaluateNets();
  // After a change of the board itself (nets, pulls, faults, drivers): every drive is
  // counted anew and every net solved.
  void EvaluateWholeBoard();
  void ForgetNetState();
  void MarkDirty(int32_t net);
  // A driver of `net` went from `was` to `now` (-1: not driven, else the level).
  void ChangeDrive(int32_t net, int8_t was, int8_t now);
  void CountChainAndStimulusDrives();
  void CountFlashDrives();
  void SolveNet(size_t net);
  void SolveDirtyNets();
  void CountContentions();
  bool FeedFlashes();
  bool ClockTms(bool tms, bool tdi);
  // Lets `cycles` TCK cycles pass, stopping at every stimulus change to apply it.
  void Advance(uint64_t cycles);
  void ApplyStimuli();
  // After the union-find changed: every port and flash line on its net's root.
  void RemapNets();
  template <typename F>
  void RemapFlashLines(F&& remap);
  int32_t PortNode(const std::string& name) const;  // throws for an unknown name
  void ApplyShorts();
  void SlowScan(bool instruction, const uint8_t* tdi, uint8_t* tdo, uint32_t bits,
                bool endInUpdate);
  // The chain as one shift register in chain_: the registers from the TDO end, room for
  // `bits` TDI bits after them; their bits together is the result. StoreChain puts
  // the registers back after `bits` shifts.
  size_t LoadChain(bool instruction, size_t bits);
  void StoreChain(bool instruction, size_t bits);
  bool InUpdate() const { return state_ == TTapState::UpdateDR || state_ == TTapState::UpdateIR; }

  std::string description_;
  std::vector<TSimDevice> devices_;
  std::vector<int32_t> portBase_;  // first net of each device's ports

  // Nets: union-find over the ports while building; levels per root.
  std::vector<int32_t> parent_;
  std::vector<uint8_t> pulls_;
  std::vector<uint8_t> levels_;
  std::vector<uint16_t> drive0_, drive1_;
  std::vector<uint8_t> contended_;
  std::vector<uint8_t> fought_;  // EvaluateNets' scratch
  // The drives drive0_ / drive1_ count, as last counted: per stimulus, the SPI flash's
  // MISO and the NOR flash's data lines (the devices remember their own).
  std::vector<int8_t> stimulusDrive_;
  int8_t spiDrive_ = -1;
  uint16_t norMask_ = 0, norValue_ = 0;
  // Nets to solve in this round, and the nets solved since EvaluateNets began.
  std::vector<int32_t> dirty_, touched_;
  std::vector<uint8_t> dirtyMark_, touchedMark_;
  std::vector<int8_t> stuck_;  // per net: -1, or the level a fault holds it at
  TSimFloat float_ = TSimFloat::High;
  std::vector<std::pair<int32_t, TSimStimulus>> stimuli_;  // (net, stimulus)
  uint64_t nextChange_ = UINT64_MAX;                       // of any stimulus, in cycles
  struct TShort {
    int32_t A, B;  // nets
    TSimShort Kind;
  };
  std::vector<TShort> shorts_;
  uint64_t contentionCount_ = 0;

  std::unique_ptr<TM25PXFlash> spi_;
  TSpiWiring spiWiring_;
  std::unique_ptr<TSimNorChip> nor_;
  TNorWiring norWiring_;

  // TAP and pins (shared by all devices).
  TTapState state_ = TTapState::TestLogicReset;
  bool tck_ = false, tms_ = false, tdi_ = false, trst_ = false;
  std::vector<uint8_t> tdo_;    // each device's TDO as set on the last falling edge
  std::vector<uint8_t> chain_;  // scratch for the scan-level path
  std::vector<char> answers_;   // scratch for the TDO answers of a run of shift cycles

  // Waveform: the nets recorded (signal k is net vcdNets_[k]) with their levels as
  // last written, then the signals of TCK, TMS, TDI and TDO (-1: not recorded).
  std::unique_ptr<TVcdWriter> vcd_;
  std::vector<int32_t> vcdNets_;
  std::vector<uint8_t> vcdLevels_;
  bool recordPins_ = false;
  std::array<int32_t, 4> vcdPinSignals_{};
  std::array<uint8_t, 4> vcdPins_{};

  uint32_t clockHz_ = 1'000'000;
  uint64_t periodPs_ = 1'000'000;
  uint64_t nowPs_ = 0;
  uint64_t cycles_ = 0;
};

// Reads a board file (INI, names relative to its directory). Throws EPinloomError with
// a message naming the file and the faulty entry.
std::unique_ptr<TSimBoard> LoadSimBoard(const std::string& boardFile);

// Injects one fault written as in a board file's [FAULTS] section or pinloom-sim's
// --fault: OPEN=DEVICE.PORT, SHORT=NET_A,NET_B[,AND|OR|A|B] (AND when left out),
// STUCK=NET,0|1. Throws EPinloomError for anything else.
void ApplySimFault(TSimBoard& board, const std::string& fault);

// The demo board shipped with the program.
std::string DemoBoardPath();
