/*
 * Simulates a board of JTAG chain devices whose ports are nodes joined into nets by parent links,
 * with pulls, stuck levels, shorts, timed stimuli and an optional SPI and NOR flash model on the
 * nets. The TAP is driven pin by pin (SetPins, Rising, Falling) or at scan level (ScanFromIdle,
 * ShiftRun). The scan-level paths skip the per-edge work but advance time by the same number of
 * cycles. Net levels are re-solved only where drivers changed: drive changes are counted into
 * per-net 0/1 counters, those nets are marked dirty and solved, shorts are applied, and the
 * flashes are fed until their outputs settle; contentions are then counted and waveforms recorded.
 * Building calls re-evaluate the whole board, and ones that merge or split nets first re-point
 * every stored net index at its new root.
 */
#include "sim_board.h"

#include <algorithm>
#include <cstring>

#include "platform/bit_ops.h"
#include "platform/pinloom_error.h"

namespace {

// Compares names without regard to case; the cast to unsigned char keeps std::toupper defined for
// bytes above 127.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TSimBoard::TSimBoard() = default;

// A destructor must not throw, so a failed final flush is swallowed here.
TSimBoard::~TSimBoard() {
  try {
    FlushVcd();
  } catch (const EPinloomError&) {
    // Nobody is left to tell; the file holds what was written before.
  }
}

// ---- building ---------------------------------------------------------------------

void TSimBoard::AddDevice(TSimDeviceSpec spec) {
  // Device names are unique regardless of case; a duplicate is refused before anything changes.
  for (const TSimDevice& d : devices_)
    if (Upper(d.Name()) == Upper(spec.Name))
      throw EPinloomError("two chain devices are named " + spec.Name);
  // Each device's ports take consecutive node indices starting at the current node count. For
  // example, devices with 3 and 5 ports get bases 0 and 3 and nodes 0 to 7.
  const int32_t base = static_cast<int32_t>(parent_.size());
  portBase_.push_back(base);
  devices_.emplace_back(std::move(spec));
  TSimDevice& d = devices_.back();
  // Every new port starts as a net of its own (its own root) with no pull.
  for (uint32_t p = 0; p < d.Spec().Ports.size(); ++p) {
    parent_.push_back(base + static_cast<int32_t>(p));
    pulls_.push_back(static_cast<uint8_t>(TSimPull::None));
    d.SetPortNet(p, base + static_cast<int32_t>(p));
  }
  // The per-node arrays are resized to cover every node and refilled with their starting values:
  // level 1, no drivers, not stuck (-1), and TDO released to 1.
  levels_.assign(parent_.size(), 1);
  drive0_.assign(parent_.size(), 0);
  drive1_.assign(parent_.size(), 0);
  contended_.assign(parent_.size(), 0);
  stuck_.assign(parent_.size(), -1);
  tdo_.assign(devices_.size(), 1);
  EvaluateWholeBoard();
}

// The root index names the net; the parent links are followed without being shortened.
int32_t TSimBoard::FindRoot(int32_t n) const {
  while (parent_[static_cast<size_t>(n)] != n) n = parent_[static_cast<size_t>(n)];
  return n;
}

// Takes "DEVICE.PORT", split at the first dot, or a bare port name, matched regardless of case. A
// bare name resolves to the first device in board order that has such a port. Returns the device
// and port indices, or (-1, -1) when nothing matches.
std::pair<int32_t, int32_t> TSimBoard::FindPort(const std::string& name) const {
  const std::string u = Upper(name);
  const size_t dot = u.find('.');
  for (size_t i = 0; i < devices_.size(); ++i) {
    const TSimDevice& d = devices_[i];
    std::string port = u;
    if (dot != std::string::npos) {
      if (Upper(d.Name()) != u.substr(0, dot)) continue;
      port = u.substr(dot + 1);
    }
    const int32_t p = d.PortIndex(port);
    if (p >= 0) return {static_cast<int32_t>(i), p};
  }
  return {-1, -1};
}

// The net is the root of the port's node, or -1 for an unknown name.
int32_t TSimBoard::NetIndex(const std::string& name) const {
  const auto [device, port] = FindPort(name);
  return device < 0 ? -1 : FindRoot(portBase_[static_cast<size_t>(device)] + port);
}

// Throws for a name that names no port.
static int32_t RequireNet(const TSimBoard& board, const std::string& name) {
  const int32_t n = board.NetIndex(name);
  if (n < 0) throw EPinloomError("no net named " + name);
  return n;
}

// The pull is stored on the net's root, which is where SolveNet reads it.
void TSimBoard::SetPull(const std::string& net, TSimPull pull) {
  pulls_[static_cast<size_t>(RequireNet(*this, net))] = static_cast<uint8_t>(pull);
  EvaluateWholeBoard();
}

void TSimBoard::StickNet(const std::string& net, int8_t level) {
  stuck_[static_cast<size_t>(RequireNet(*this, net))] = level;
  EvaluateWholeBoard();
}

// Joins two nets: b's root is hung under a's root. Two different pulls cannot meet, and the joined
// root inherits b's pull when a has none. Device ports and flash lines store root indices, so they
// are re-pointed before the board is solved again.
void TSimBoard::AddWire(const std::string& a, const std::string& b) {
  const int32_t ra = RequireNet(*this, a), rb = RequireNet(*this, b);
  if (ra == rb) return;
  const auto pa = static_cast<TSimPull>(pulls_[static_cast<size_t>(ra)]);
  const auto pb = static_cast<TSimPull>(pulls_[static_cast<size_t>(rb)]);
  if (pa != TSimPull::None && pb != TSimPull::None && pa != pb)
    throw EPinloomError("the wire " + a + " - " + b + " joins nets with different pulls");
  parent_[static_cast<size_t>(rb)] = ra;
  if (pa == TSimPull::None) pulls_[static_cast<size_t>(ra)] = static_cast<uint8_t>(pb);
  RemapNets();
  EvaluateWholeBoard();
}

// Applies `remap` to every line of both flash wirings; unconnected lines hold negative values,
// which the callers leave alone.
template <typename F>
void TSimBoard::RemapFlashLines(F&& remap) {
  remap(spiWiring_.Cs), remap(spiWiring_.Sck), remap(spiWiring_.Mosi), remap(spiWiring_.Miso);
  for (int32_t& n : norWiring_.A) remap(n);
  for (int32_t& n : norWiring_.DQ) remap(n);
  for (int32_t* n : {&norWiring_.Ce, &norWiring_.Oe, &norWiring_.We, &norWiring_.Reset,
                     &norWiring_.Byte, &norWiring_.Wp})
    remap(*n);
}

// Re-points every device port and connected flash line at the current root of its node.
void TSimBoard::RemapNets() {
  for (size_t i = 0; i < devices_.size(); ++i)
    for (uint32_t p = 0; p < devices_[i].Spec().Ports.size(); ++p)
      devices_[i].SetPortNet(p, FindRoot(portBase_[i] + static_cast<int32_t>(p)));
  RemapFlashLines([this](int32_t& n) {
    if (n >= 0) n = FindRoot(n);
  });
}

// Returns the port's own node rather than its root, so stimuli and shorts stored by node follow
// any later change to the net.
int32_t TSimBoard::PortNode(const std::string& name) const {
  const auto [device, port] = FindPort(name);
  if (device < 0) throw EPinloomError("no net named " + name);
  return portBase_[static_cast<size_t>(device)] + port;
}

void TSimBoard::SetFloat(TSimFloat mode) {
  float_ = mode;
  EvaluateWholeBoard();
}

// Clears all recorded drives, so the stimulus is counted against a fully re-solved board, and
// schedules its first change.
void TSimBoard::AddStimulus(const std::string& net, TSimStimulus stimulus) {
  stimuli_.emplace_back(PortNode(net), std::move(stimulus));
  ForgetNetState();
  ApplyStimuli();
}

// Cuts one pin out of its net, leaving the pin as a net of its own. A new trace node takes the
// pin's place in the net. For example, if node 3 is the root with 4 and 5 under it, opening 3
// makes the new node the root of 4 and 5, and node 3 stands alone. The trace inherits the pin's
// pull and stuck level, so a net whose root was the pin keeps them.
void TSimBoard::OpenPin(const std::string& port) {
  const int32_t p = PortNode(port);
  const int32_t root = FindRoot(p);
  // A node of its own takes the pin's place in the net (the trace the pin left).
  const auto trace = static_cast<int32_t>(parent_.size());
  const auto at = [](auto& v, int32_t i) -> auto& {
    return v[static_cast<size_t>(i)];
  };
  // If the pin was the root, the trace becomes a root of itself; otherwise it hangs under the
  // pin's parent.
  parent_.push_back(root == p ? trace : at(parent_, p));
  pulls_.push_back(at(pulls_, p));
  stuck_.push_back(at(stuck_, p));
  levels_.push_back(at(levels_, root));
  drive0_.push_back(0);
  drive1_.push_back(0);
  contended_.push_back(0);
  for (int32_t& parent : parent_)
    if (parent == p) parent = trace;
  at(parent_, p) = p;
  at(pulls_, p) = static_cast<uint8_t>(TSimPull::None);
  at(stuck_, p) = -1;
  // The lone pin keeps the level its net had until the board is solved again.
  at(levels_, p) = at(levels_, root);
  // Flash lines, stimuli and shorts on the net stay on it.
  const auto stay = [p, trace](int32_t& n) {
    if (n == p) n = trace;
  };
  RemapFlashLines(stay);
  for (auto& stimulus : stimuli_) stay(stimulus.first);
  for (TShort& s : shorts_) stay(s.A), stay(s.B);
  RemapNets();
  EvaluateWholeBoard();
}

// Each net may take part in only one short, and both ends must be different nets; the checks
// compare roots. The ends are stored as port nodes, so later wiring changes are followed.
void TSimBoard::ShortNets(const std::string& a, const std::string& b, TSimShort kind) {
  const int32_t na = PortNode(a), nb = PortNode(b);
  for (const TShort& s : shorts_)
    for (const int32_t n : {na, nb})
      if (FindRoot(n) == FindRoot(s.A) || FindRoot(n) == FindRoot(s.B))
        throw EPinloomError("the net of " + (n == na ? a : b) + " is shorted already");
  if (FindRoot(na) == FindRoot(nb)) throw EPinloomError(a + " and " + b + " are one net");
  shorts_.push_back({na, nb, kind});
  EvaluateWholeBoard();
}

// ---- stimuli ----------------------------------------------------------------------

int8_t TSimStimulus::LevelAt(uint64_t cycle) const {
  // A periodic stimulus is a square wave starting at 0, with half period max(Period/2, 1). For
  // Period 10, cycles 0 to 4 give 0, 5 to 9 give 1 and 10 gives 0 again.
  if (Period > 0) return static_cast<int8_t>((cycle / std::max<uint64_t>(Period / 2, 1)) % 2);
  // Changes are read in order, and the scan stops at the first change after `cycle`, so they must
  // be sorted by cycle; before the first change the stimulus drives nothing (-1).
  int8_t level = -1;
  for (const auto& [at, l] : Changes) {
    if (at > cycle) break;
    level = l;
  }
  return level;
}

uint64_t TSimStimulus::NextChangeAfter(uint64_t cycle) const {
  if (Period > 0) {
    const uint64_t half = std::max<uint64_t>(Period / 2, 1);
    // This is the next multiple of the half period: for Period 10 at cycle 7 it is 10. The result
    // is always greater than `cycle`.
    return (cycle / half + 1) * half;
  }
  for (const auto& change : Changes)
    if (change.first > cycle) return change.first;
  // UINT64_MAX means no further change, which Advance never reaches.
  return UINT64_MAX;
}

// Evaluates the nets at the current cycle, which counts each stimulus at its new level, then finds
// the earliest change still ahead.
void TSimBoard::ApplyStimuli() {
  EvaluateNets();
  nextChange_ = UINT64_MAX;
  for (const auto& [net, stimulus] : stimuli_)
    nextChange_ = std::min(nextChange_, stimulus.NextChangeAfter(cycles_));
}

// Advances time by `cycles`, stopping at each stimulus change on the way to re-solve the nets
// there. nextChange_ is always above cycles_, so the difference does not wrap. For example, with
// cycles_ 8, nextChange_ 10 and 5 cycles, it steps 2 to cycle 10, applies the stimuli, then adds
// the last 3.
void TSimBoard::Advance(uint64_t cycles) {
  while (nextChange_ - cycles_ <= cycles) {
    const uint64_t step = nextChange_ - cycles_;
    cycles_ += step;
    // Time in picoseconds follows the cycle count at the current TCK period.
    nowPs_ += step * periodPs_;
    cycles -= step;
    ApplyStimuli();
  }
  cycles_ += cycles;
  nowPs_ += cycles * periodPs_;
}

void TSimBoard::AttachSpiFlash(std::unique_ptr<TM25PXFlash> flash, const TSpiWiring& wiring) {
  // All four SPI lines are indexed into levels_ without a check in FeedFlashes, so each must be
  // connected.
  if (wiring.Cs < 0 || wiring.Sck < 0 || wiring.Mosi < 0 || wiring.Miso < 0)
    throw EPinloomError("the SPI flash needs CS, SCK, MOSI and MISO connected");
  spi_ = std::move(flash);
  spiWiring_ = wiring;
  EvaluateWholeBoard();
}

void TSimBoard::AttachNorFlash(std::unique_ptr<TSimNorChip> flash, const TNorWiring& wiring) {
  // Only CE, OE and WE are required; the other NOR lines may be negative (unconnected).
  if (wiring.Ce < 0 || wiring.Oe < 0 || wiring.We < 0)
    throw EPinloomError("the NOR flash needs CE, OE and WE connected");
  nor_ = std::move(flash);
  norWiring_ = wiring;
  EvaluateWholeBoard();
}

// ---- nets -------------------------------------------------------------------------

bool TSimBoard::FeedFlashes() {
  bool changed = false;
  if (spi_) {
    const bool driven = spi_->QDriven(), q = spi_->Q();
    spi_->SetPins(levels_[static_cast<size_t>(spiWiring_.Cs)] != 0,
                  levels_[static_cast<size_t>(spiWiring_.Sck)] != 0,
                  levels_[static_cast<size_t>(spiWiring_.Mosi)] != 0, nowPs_);
    changed |= driven != spi_->QDriven() || q != spi_->Q();
  }
  if (nor_) {
    // Unconnected address and data lines read 0; unconnected control lines read 1.
    auto level = [this](int32_t net, bool unconnected) {
      return net < 0 ? unconnected : levels_[static_cast<size_t>(net)] != 0;
    };
    TNorPins p;
    for (int i = 0; i < TNorWiring::kAddressLines; ++i)
      if (level(norWiring_.A[static_cast<size_t>(i)], false)) p.Address |= 1u << i;
    for (int i = 0; i < 16; ++i)
      if (level(norWiring_.DQ[static_cast<size_t>(i)], false))
        p.Data = static_cast<uint16_t>(p.Data | (1u << i));
    p.CeN = level(norWiring_.Ce, true);
    p.OeN = level(norWiring_.Oe, true);
    p.WeN = level(norWiring_.We, true);
    p.ResetN = level(norWiring_.Reset, true);
    p.ByteN = level(norWiring_.Byte, true);
    p.WpN = level(norWiring_.Wp, true);
    const uint16_t mask = nor_->DriveMask(), value = nor_->DriveValue();
    nor_->SetPins(p, nowPs_);
    // A change of level on a data line that the flash does not drive does not count.
    changed |= mask != nor_->DriveMask() || ((value ^ nor_->DriveValue()) & mask) != 0;
  }
  return changed;
}

void TSimBoard::EvaluateWholeBoard() {
  ForgetNetState();
  EvaluateNets();
}

// Zeroes every drive counter and forgets every driver's last counted level: device drives,
// stimuli, the SPI output and the NOR mask. The next counting pass then adds each driver as a
// change from nothing. Every node is marked dirty; SolveNet skips the ones that are not roots.
void TSimBoard::ForgetNetState() {
  const size_t n = levels_.size();
  drive0_.assign(n, 0);
  drive1_.assign(n, 0);
  for (TSimDevice& d : devices_) d.ForgetDrives();
  stimulusDrive_.assign(stimuli_.size(), -1);
  spiDrive_ = -1;
  norMask_ = norValue_ = 0;
  fought_.assign(n, 0);
  dirtyMark_.assign(n, 0);
  touchedMark_.assign(n, 0);
  dirty_.clear();
  touched_.clear();
  dirty_.reserve(n);
  touched_.reserve(n);
  for (size_t i = 0; i < n; ++i) MarkDirty(static_cast<int32_t>(i));
}

// The mark keeps a net from entering dirty_ twice.
inline void TSimBoard::MarkDirty(int32_t net) {
  uint8_t& mark = dirtyMark_[static_cast<size_t>(net)];
  if (mark) return;
  mark = 1;
  dirty_.push_back(net);
}

// Drive levels are -1 (not driving), 0 or 1. A change moves one count between the 0 and 1
// counters; for example, was 1 and now 0 decrements drive1_ and increments drive0_. A negative net
// is an unconnected line and is ignored.
inline void TSimBoard::ChangeDrive(int32_t net, int8_t was, int8_t now) {
  if (net < 0 || was == now) return;
  const auto i = static_cast<size_t>(net);
  if (was >= 0) --(was != 0 ? drive1_ : drive0_)[i];
  if (now >= 0) ++(now != 0 ? drive1_ : drive0_)[i];
  MarkDirty(net);
}

void TSimBoard::CountChainAndStimulusDrives() {
  for (TSimDevice& d : devices_)
    d.ForEachDriveChange(
        [this](int32_t net, int8_t was, int8_t now) { ChangeDrive(net, was, now); });
  for (size_t k = 0; k < stimuli_.size(); ++k) {
    const auto& [node, stimulus] = stimuli_[k];
    const int8_t level = stimulus.LevelAt(cycles_);
    // The stimulus node is looked up to its root each time, so wiring changes made after it was
    // added are followed.
    ChangeDrive(FindRoot(node), stimulusDrive_[k], level);
    stimulusDrive_[k] = level;
  }
}

void TSimBoard::CountFlashDrives() {
  if (spi_) {
    const int8_t now = spi_->QDriven() ? static_cast<int8_t>(spi_->Q()) : int8_t{-1};
    ChangeDrive(spiWiring_.Miso, spiDrive_, now);
    spiDrive_ = now;
  }
  if (nor_) {
    const uint16_t mask = nor_->DriveMask(), value = nor_->DriveValue();
    // Nothing driven by the NOR flash changed, so its data lines keep their counts.
    if (mask == norMask_ && ((value ^ norValue_) & mask) == 0) return;
    // Gives the level bit i drives under mask m, or -1 when it is released.
    auto drive = [](uint16_t m, uint16_t v, int i) {
      return ((m >> i) & 1) != 0 ? static_cast<int8_t>((v >> i) & 1) : int8_t{-1};
    };
    for (int i = 0; i < 16; ++i)
      ChangeDrive(norWiring_.DQ[static_cast<size_t>(i)], drive(norMask_, norValue_, i),
                  drive(mask, value, i));
    norMask_ = mask;
    norValue_ = value;
  }
}

// Only roots hold a net's level. The order of precedence is: stuck level, then both drivers (reads
// 1), then a single driver, then the pull, then the float mode. With TSimFloat::Last an undriven,
// unpulled net keeps its previous level.
void TSimBoard::SolveNet(size_t i) {
  if (parent_[i] != static_cast<int32_t>(i)) return;
  const bool d0 = drive0_[i] != 0, d1 = drive1_[i] != 0;
  if (stuck_[i] >= 0) {
    levels_[i] = static_cast<uint8_t>(stuck_[i]);
  } else if (d0 && d1) {
    levels_[i] = 1;
  } else if (d0 || d1) {
    levels_[i] = d1 ? 1 : 0;
  } else if (static_cast<TSimPull>(pulls_[i]) != TSimPull::None) {
    levels_[i] = static_cast<TSimPull>(pulls_[i]) == TSimPull::Up ? 1 : 0;
  } else if (float_ != TSimFloat::Last) {
    levels_[i] = float_ == TSimFloat::High ? 1 : 0;
  }
}

// If either side of a short is dirty, both sides are marked, so ApplyShorts sees both freshly
// solved. Each solved net is then listed once in touched_ for contention counting and recording.
// The dirty marks are cleared only after ApplyShorts, which reads them.
void TSimBoard::SolveDirtyNets() {
  // A shorted pair resolves together.
  for (const TShort& s : shorts_) {
    const int32_t a = FindRoot(s.A), b = FindRoot(s.B);
    if (dirtyMark_[static_cast<size_t>(a)] || dirtyMark_[static_cast<size_t>(b)]) {
      MarkDirty(a);
      MarkDirty(b);
    }
  }
  for (const int32_t net : dirty_) SolveNet(static_cast<size_t>(net));
  ApplyShorts();
  for (const int32_t net : dirty_) {
    const auto i = static_cast<size_t>(net);
    dirtyMark_[i] = 0;
    if (touchedMark_[i]) continue;
    touchedMark_[i] = 1;
    touched_.push_back(net);
  }
  dirty_.clear();
}

void TSimBoard::EvaluateNets() {
  // Only the nets whose drivers changed are solved again: any other net would come out
  // as it is. The flash models still see every round, as their outputs change with
  // time too. Flash outputs depend on the nets and drive nets: settle in a few rounds
  // (one or two in practice).
  CountChainAndStimulusDrives();
  // Runs up to four rounds of counting flash drives, solving and feeding the flashes, and stops
  // early once the flash outputs no longer change.
  for (int round = 0; round < 4; ++round) {
    CountFlashDrives();
    SolveDirtyNets();
    if (!FeedFlashes()) break;
  }
  if (touched_.empty()) return;  // no net solved: levels and contentions stay
  CountContentions();
  if (vcd_) RecordNets();
}

// A net is fought when it has both a 0 and a 1 driver. For a short, drivers on either side count
// for both sides. contentionCount_ rises only when a net starts fighting, not on every evaluation
// while it still fights.
void TSimBoard::CountContentions() {
  for (const int32_t net : touched_) {
    const auto i = static_cast<size_t>(net);
    fought_[i] = drive0_[i] != 0 && drive1_[i] != 0;
  }
  for (const TShort& s : shorts_) {
    const auto a = static_cast<size_t>(FindRoot(s.A)), b = static_cast<size_t>(FindRoot(s.B));
    // This test must come before the final loop clears the touched marks.
    if (!touchedMark_[a]) continue;  // solved together: both or neither
    fought_[a] = fought_[b] = (drive0_[a] || drive0_[b]) && (drive1_[a] || drive1_[b]);
  }
  for (const int32_t net : touched_) {
    const auto i = static_cast<size_t>(net);
    if (fought_[i] && !contended_[i]) ++contentionCount_;
    contended_[i] = fought_[i];
    // Clearing the marks here leaves touched_ ready for the next evaluation.
    touchedMark_[i] = 0;
  }
  touched_.clear();
}

// Shorted nets read alike: drivers that agree win; disagreeing drivers resolve as the
// short's kind says; undriven, a pull on either side, else their float.
void TSimBoard::ApplyShorts() {
  for (const TShort& s : shorts_) {
    const auto a = static_cast<size_t>(FindRoot(s.A)), b = static_cast<size_t>(FindRoot(s.B));
    if (!dirtyMark_[a]) continue;  // marked together with b
    const bool drivenA = drive0_[a] || drive1_[a], drivenB = drive0_[b] || drive1_[b];
    const bool any0 = drive0_[a] || drive0_[b], any1 = drive1_[a] || drive1_[b];
    uint8_t level = levels_[a];
    // A stuck level on a wins over one on b.
    if (stuck_[a] >= 0 || stuck_[b] >= 0) {
      level = static_cast<uint8_t>(stuck_[a] >= 0 ? stuck_[a] : stuck_[b]);
    } else if (any0 && any1) {
      switch (s.Kind) {
        case TSimShort::And:
          level = 0;
          break;
        case TSimShort::Or:
          level = 1;
          break;
        // A and B kinds let the named side's own solved level win when it is driven, and the other
        // side's level otherwise.
        case TSimShort::A:
          level = drivenA ? levels_[a] : levels_[b];
          break;
        case TSimShort::B:
          level = drivenB ? levels_[b] : levels_[a];
          break;
      }
    } else if (drivenA || drivenB) {
      level = any1 ? 1 : 0;
    } else if (static_cast<TSimPull>(pulls_[a]) == TSimPull::None) {
      level = levels_[b];
    }
    levels_[a] = levels_[b] = level;
  }
}

bool TSimBoard::NetLevel(const std::string& name) const {
  return levels_[static_cast<size_t>(RequireNet(*this, name))] != 0;
}

TSimPull TSimBoard::NetPull(const std::string& name) const {
  return static_cast<TSimPull>(pulls_[static_cast<size_t>(RequireNet(*this, name))]);
}

// Joins with "=" every device port whose node lies on the net, for example "U1.TDO=U2.TDI". The
// result is empty when no port does.
std::string TSimBoard::NetName(int32_t net) const {
  std::string names;
  for (size_t i = 0; i < devices_.size(); ++i)
    for (uint32_t p = 0; p < devices_[i].Spec().Ports.size(); ++p)
      if (FindRoot(portBase_[i] + static_cast<int32_t>(p)) == net) {
        if (!names.empty()) names += "=";
        names += devices_[i].Name() + "." + devices_[i].Spec().Ports[p];
      }
  return names;
}

std::vector<std::string> TSimBoard::ContendedNets() const {
  std::vector<std::string> r;
  for (size_t i = 0; i < contended_.size(); ++i)
    if (contended_[i]) r.push_back(NetName(static_cast<int32_t>(i)));
  return r;
}

// ---- TAP, pin level ---------------------------------------------------------------

void TSimBoard::SetClockHz(uint32_t hz) {
  // A zero frequency is ignored. The period is truncated to whole picoseconds: 10 MHz gives 100000
  // ps and 3 MHz gives 333333 ps.
  if (hz == 0) return;
  clockHz_ = hz;
  periodPs_ = 1'000'000'000'000ull / hz;
}

void TSimBoard::SetTrst(bool asserted) {
  trst_ = asserted;
  // Asserting TRST resets the devices only on entering Test-Logic-Reset. While it is held, Rising
  // only advances time.
  if (asserted && state_ != TTapState::TestLogicReset) {
    state_ = TTapState::TestLogicReset;
    EnterTestLogicReset();
  }
}

void TSimBoard::SetPins(bool tck, bool tms, bool tdi) {
  // TMS and TDI are stored before the edge is handled, since Rising samples them.
  tms_ = tms;
  tdi_ = tdi;
  if (tck != tck_) {
    tck_ = tck;
    if (tck) {
      Rising();
    } else {
      Falling();
    }
  }
  if (recordPins_) RecordPins();
}

void TSimBoard::Rising() {
  // Each rising edge is one clock cycle of simulated time, whether or not TRST holds the TAP.
  Advance(1);
  if (trst_) return;
  const TTapState s = state_;
  if (s == TTapState::CaptureDR || s == TTapState::CaptureIR) {
    CaptureAll(s == TTapState::CaptureIR);
  } else if (s == TTapState::ShiftDR || s == TTapState::ShiftIR) {
    const bool ir = s == TTapState::ShiftIR;
    for (size_t d = 0; d < devices_.size(); ++d)
      devices_[d].ShiftBit(ir, d == 0 ? tdi_ : tdo_[d - 1] != 0);
  }
  state_ = NextTapState(s, tms_);
  if (state_ == TTapState::UpdateDR || state_ == TTapState::UpdateIR) {
    UpdateAll(state_ == TTapState::UpdateIR);
  } else if (state_ == TTapState::TestLogicReset && s != TTapState::TestLogicReset) {
    EnterTestLogicReset();
  }
}

// TDO changes on the falling edge: in a Shift state each device shows bit 0 of its shift register.
void TSimBoard::Falling() {
  const bool shifting = state_ == TTapState::ShiftDR || state_ == TTapState::ShiftIR;
  const bool ir = state_ == TTapState::ShiftIR;
  for (size_t d = 0; d < devices_.size(); ++d)
    tdo_[d] = shifting ? (devices_[d].ShiftBuffer(ir)[0] & 1) : 1;  // released: reads 1
}

void TSimBoard::CaptureAll(bool instruction) {
  if (instruction) {
    for (TSimDevice& d : devices_) d.CaptureIR();
    return;
  }
  // A running flash operation changes the flash's outputs with time alone.
  if (nor_ && nor_->TimeDependent()) EvaluateNets();
  for (TSimDevice& d : devices_) d.CaptureDR(levels_.data());
}

void TSimBoard::UpdateAll(bool instruction) {
  bool pins = false;
  // Nets are re-solved only when some device's update changed the pins it drives.
  for (TSimDevice& d : devices_) pins |= instruction ? d.UpdateIR() : d.UpdateDR();
  if (pins) EvaluateNets();
}

void TSimBoard::EnterTestLogicReset() {
  bool pins = false;
  for (TSimDevice& d : devices_) {
    pins |= d.DrivesPins();
    d.Reset();
  }
  if (pins) EvaluateNets();
}

// Runs one full TCK cycle, low then high. It returns the TDO shown after the falling edge, which
// is the bit the following rising edge shifts out.
bool TSimBoard::ClockTms(bool tms, bool tdi) {
  SetPins(false, tms, tdi);
  const bool out = Tdo();
  SetPins(true, tms, tdi);
  return out;
}

// ---- scan level -------------------------------------------------------------------

void TSimBoard::SlowScan(bool instruction, const uint8_t* tdi, uint8_t* tdo, uint32_t bits,
                         bool endInUpdate) {
  // The TMS walk from Run-Test/Idle or Update: Select-DR, then Select-IR for an instruction, then
  // Capture. With no bits, TMS 1 goes straight from Capture to Exit1.
  ClockTms(true, false);
  if (instruction) ClockTms(true, false);
  ClockTms(false, false);
  if (bits == 0) {
    ClockTms(true, false);
  } else {
    ClockTms(false, false);
    for (uint32_t k = 0; k < bits; ++k) {
      // TMS 1 on the last bit leaves Shift for Exit1.
      const bool out = ClockTms(k + 1 == bits, tdi ? GetBit(tdi, k) : false);
      if (tdo) PutBit(tdo, k, out);
    }
  }
  // Exit1 to Update, then unless `endInUpdate` one more cycle to Run-Test/Idle; TCK is left low.
  ClockTms(true, false);
  if (!endInUpdate) ClockTms(false, false);
  SetPins(false, false, false);
}

void TSimBoard::ScanFromIdle(bool instruction, const uint8_t* tdi, uint8_t* tdo, uint32_t bits,
                             bool endInUpdate) {
  // From Update-xR the walk to Select-DR-Scan is the same TMS 1 as from Run-Test/Idle.
  if ((state_ != TTapState::RunTestIdle && !InUpdate()) || tck_ || trst_ || devices_.empty()) {
    SlowScan(instruction, tdi, tdo, bits, endInUpdate);
    return;
  }
  // The same cycles as the TMS walk: capture on the third (fourth for IR) rising edge,
  // `bits` shifts, update on the next edge, one more edge back to Run-Test/Idle.
  Advance(instruction ? 4 : 3);
  CaptureAll(instruction);

  // The chain is one shift register: from the TDO end, the last device's register
  // first, then the others, then the TDI bits. After `bits` shifts TDO has carried
  // the first `bits` of that string and the registers hold the next ones.
  const size_t total = LoadChain(instruction, bits);
  if (tdi) {
    CopyBits(tdi, 0, chain_.data(), total, bits);
  } else {
    // Without TDI data, zeros are shifted in.
    for (size_t k = 0; k < bits; ++k) PutBit(chain_.data(), total + k, false);
  }
  if (tdo) CopyBits(chain_.data(), 0, tdo, 0, bits);
  StoreChain(instruction, bits);

  // Covers the `bits` shift edges, the last of which moves to Exit1, plus the edge into Update.
  // This matches SlowScan's cycle count.
  Advance(static_cast<uint64_t>(bits) + 1);
  state_ = instruction ? TTapState::UpdateIR : TTapState::UpdateDR;
  UpdateAll(instruction);
  if (!endInUpdate) {
    Advance(1);
    state_ = TTapState::RunTestIdle;
  }
  // TCK ends low outside a Shift state, so every device's TDO reads released.
  std::fill(tdo_.begin(), tdo_.end(), 1);
  tms_ = tdi_ = false;
}

// Concatenates the shift registers from the TDO end, last device first, into chain_. It grows
// chain_ to leave room for `bits` more bits and returns the register bit count.
size_t TSimBoard::LoadChain(bool instruction, size_t bits) {
  size_t total = 0;
  for (const TSimDevice& d : devices_) total += d.ShiftLength(instruction);
  const size_t need = BytesForBits(total + bits);
  if (chain_.size() < need) chain_.resize(need);
  size_t off = 0;
  for (size_t i = devices_.size(); i-- > 0;) {
    const uint32_t len = devices_[i].ShiftLength(instruction);
    CopyBits(devices_[i].ShiftBuffer(instruction), 0, chain_.data(), off, len);
    off += len;
  }
  return total;
}

// Hands the string back to the registers from offset `bits` on: the first `bits` have left through
// TDO.
void TSimBoard::StoreChain(bool instruction, size_t bits) {
  size_t off = bits;
  for (size_t i = devices_.size(); i-- > 0;) {
    const uint32_t len = devices_[i].ShiftLength(instruction);
    CopyBits(chain_.data(), off, devices_[i].ShiftBuffer(instruction), 0, len);
    off += len;
  }
}

// Consumes, at scan level, leading remote_bitbang cycles that only shift in Shift-DR or Shift-IR.
// It returns the characters consumed; 0 leaves everything to the per-character path. Pin recording
// excludes the fast path, because RecordPins needs every edge.
size_t TSimBoard::ShiftRun(const char* data, size_t size, std::string& reply) {
  const bool shifting = state_ == TTapState::ShiftDR || state_ == TTapState::ShiftIR;
  if (!shifting || trst_ || recordPins_ || devices_.empty()) return 0;
  // The cycles: '0' + TDI (TCK low, TMS 0), an optional 'R', '4' + TDI (TCK high).
  // Nothing to do (and no register to load) unless one starts here.
  if (size < 2 || (data[0] != '0' && data[0] != '1')) return 0;
  // As the scan-level path: the chain's registers from the TDO end, then the TDI bits;
  // bit k of that string leaves TDO at cycle k (in Shift-xR every falling edge shows
  // the last device's first bit).
  const bool ir = state_ == TTapState::ShiftIR;
  // Each cycle takes at least two characters, so this bounds the number of cycles the buffers must
  // hold.
  const size_t room = size / 2 + 1;  // a cycle takes 2 characters or more
  const size_t total = LoadChain(ir, room);
  if (answers_.size() < room) answers_.resize(room);
  // Every cycle's answer is written, but only a read moves on past it. A run of cycles
  // of one shape (with or without 'R') is taken at a fixed stride, and the byte that
  // receives the TDI bits is kept in a register: no cycle waits on a load that depends
  // on the one before.
  uint8_t* const chain = chain_.data();
  char* const answers = answers_.data();
  size_t read = 0;
  size_t at = 0;
  size_t bits = 0;
  size_t put = total;
  unsigned into = chain[put / 8];
  // The outer loop switches shape when a run of cycles with or without 'R' ends. It stops when a
  // new shape yields no cycle, or when a pair whose TDI differs or whose TMS is set leaves the
  // rest to the caller.
  while (at + 1 < size) {
    const size_t reads = data[at + 1] == 'R' ? 1 : 0;
    const size_t stride = 2 + reads;
    const size_t before = bits;
    while (at + stride <= size) {
      const unsigned tdi = static_cast<unsigned char>(data[at]) - '0';
      if (tdi > 1 || (data[at + 1] == 'R') != (reads != 0) ||
          data[at + stride - 1] != static_cast<char>('4' + tdi)) {
        break;
      }
      into = (into & ~(1u << (put % 8))) | tdi << (put % 8);
      chain[put / 8] = static_cast<uint8_t>(into);
      // The answer is chain bit `bits`, the bit TDO showed on this cycle's falling edge. For
      // "0R41R5" the reply is chain bits 0 and 1, and TDI bits 0 and 1 land at `total` and
      // total+1.
      answers[read] = static_cast<char>('0' + ((chain[bits / 8] >> (bits % 8)) & 1));
      read += reads;
      ++bits;
      at += stride;
      // The cached byte is reloaded only when the TDI position crosses into the next byte of
      // chain_.
      if (++put % 8 == 0) into = chain[put / 8];
    }
    if (bits == before) break;
  }
  // No full cycle matched at the start.
  if (bits == 0) return 0;
  reply.append(answers, read);
  // The last character consumed is '4' or '5'; it gives the TDI left on the pins.
  const bool tdi = data[at - 1] == '5';
  // TCK ends high; each device's TDO is what the last falling edge showed: its first
  // bit before the last shift.
  StoreChain(ir, bits);
  // After `bits` shifts, the last device's pre-shift bit 0 sits at offset bits-1. Each device
  // further upstream is offset by the lengths of the devices after it.
  size_t first = bits - 1;
  for (size_t i = devices_.size(); i-- > 0;) {
    tdo_[i] = GetBit(chain_.data(), first);
    first += devices_[i].ShiftLength(ir);
  }
  // Time advances once for all cycles, and TCK is left high as after the final '4' or '5'.
  Advance(bits);
  tck_ = true;
  tms_ = false;
  tdi_ = tdi;
  return at;
}

void TSimBoard::ResetToIdle() {
  // Five TMS 1 cycles reach Test-Logic-Reset from any state; TMS 0 then moves to Run-Test/Idle.
  for (int i = 0; i < 5; ++i) ClockTms(true, false);
  ClockTms(false, false);
  SetPins(false, false, false);
}

void TSimBoard::Idle(uint32_t cycles) {
  // From Update, one TMS 0 cycle reaches Run-Test/Idle and counts as one of the requested cycles.
  if (InUpdate() && !tck_ && !trst_ && cycles > 0) {
    ClockTms(false, false);  // to Run-Test/Idle
    SetPins(false, false, false);
    --cycles;
  }
  // In Run-Test/Idle with TCK low, TMS 0 keeps the state, so only time needs to advance.
  if (state_ == TTapState::RunTestIdle && !tck_ && !trst_) {
    Advance(cycles);
    tms_ = tdi_ = false;
    return;
  }
  for (uint32_t i = 0; i < cycles; ++i) ClockTms(false, false);
  SetPins(false, false, false);
}

// ---- flash files ------------------------------------------------------------------

void TSimBoard::DumpSpiFlash(const std::string& path) const {
  if (!spi_) throw EPinloomError("the board has no SPI flash");
  spi_->DumpFile(path);
}

void TSimBoard::DumpNorFlash(const std::string& path) const {
  if (!nor_) throw EPinloomError("the board has no NOR flash");
  nor_->DumpFile(path);
}

// ---- waveforms --------------------------------------------------------------------

namespace {

// Prefix under which the host's TCK, TMS, TDI and TDO are named in the recorded nets and written
// to the waveform file.
constexpr const char* kJtagScope = "JTAG";
constexpr std::array<const char*, 4> kJtagPins = {"TCK", "TMS", "TDI", "TDO"};

}  // namespace

// With no names given, every port of every device is recorded. A name "JTAG.TCK", "JTAG.TMS",
// "JTAG.TDI" or "JTAG.TDO" selects a host pin when `jtagPins` is set, and any other name must be a
// port. Duplicates are skipped, and a stable sort by device keeps the requested order within each
// device. Ports on one net share one waveform signal, and the pin signals come after the net
// signals.
void TSimBoard::StartVcd(const std::string& path, const std::vector<std::string>& nets,
                         bool jtagPins) {
  // The ports asked for, by device in the board's order, and the JTAG pins.
  std::vector<std::pair<int32_t, int32_t>> ports;
  std::array<bool, kJtagPins.size()> pins{};
  if (nets.empty()) {
    for (size_t i = 0; i < devices_.size(); ++i)
      for (uint32_t p = 0; p < devices_[i].Spec().Ports.size(); ++p)
        ports.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(p));
  }
  for (const std::string& name : nets) {
    const std::string u = Upper(name);
    const auto pin = std::find_if(kJtagPins.begin(), kJtagPins.end(), [&u](const char* p) {
      return u == std::string(kJtagScope) + "." + p;
    });
    if (jtagPins && pin != kJtagPins.end()) {
      pins[static_cast<size_t>(pin - kJtagPins.begin())] = true;
      continue;
    }
    const auto port = FindPort(name);
    if (port.first < 0) throw EPinloomError("no net named " + name + " to record");
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  std::stable_sort(ports.begin(), ports.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<TVcdWriter::TVar> vars;
  std::vector<int32_t> signalNets;
  for (const auto& [device, port] : ports) {
    const TSimDevice& d = devices_[static_cast<size_t>(device)];
    const int32_t net = FindRoot(portBase_[static_cast<size_t>(device)] + port);
    auto at = std::find(signalNets.begin(), signalNets.end(), net);
    if (at == signalNets.end()) at = signalNets.insert(signalNets.end(), net);
    vars.push_back({d.Name(), d.Spec().Ports[static_cast<size_t>(port)],
                    static_cast<uint32_t>(at - signalNets.begin())});
  }
  std::vector<bool> initial;
  for (int32_t net : signalNets) initial.push_back(levels_[static_cast<size_t>(net)] != 0);
  // The host pins' current levels, with TDO as Tdo() reports it.
  const std::array<uint8_t, 4> levels = {tck_, tms_, tdi_, Tdo()};
  std::array<int32_t, 4> pinSignals;
  pinSignals.fill(-1);
  bool anyPin = false;
  for (size_t k = 0; k < kJtagPins.size(); ++k) {
    if (!pins[k]) continue;
    pinSignals[k] = static_cast<int32_t>(initial.size());
    vars.push_back({kJtagScope, kJtagPins[k], static_cast<uint32_t>(initial.size())});
    initial.push_back(levels[k] != 0);
    anyPin = true;
  }
  vcd_ = std::make_unique<TVcdWriter>(path, vars, initial, nowPs_);
  vcdNets_ = std::move(signalNets);
  // vcdLevels_ tracks the net signals only; vcdPins_ tracks the pin signals.
  vcdLevels_.assign(initial.begin(), initial.begin() + static_cast<ptrdiff_t>(vcdNets_.size()));
  vcdPinSignals_ = pinSignals;
  vcdPins_ = levels;
  // Pin recording disables ShiftRun's fast path for the rest of the run.
  recordPins_ = anyPin;
}

void TSimBoard::FlushVcd() {
  if (vcd_) vcd_->Flush(nowPs_);
}

// Writes only the signals whose net level differs from the last one written.
void TSimBoard::RecordNets() {
  for (size_t k = 0; k < vcdNets_.size(); ++k) {
    const uint8_t level = levels_[static_cast<size_t>(vcdNets_[k])];
    if (level == vcdLevels_[k]) continue;
    vcdLevels_[k] = level;
    vcd_->Change(nowPs_, static_cast<uint32_t>(k), level != 0);
  }
}

void TSimBoard::RecordPins() {
  // TCK rises at the cycle's time stamp; the falling edge, and whatever the host sets
  // while TCK is low, half a period later.
  const uint64_t t = tck_ ? nowPs_ : nowPs_ + periodPs_ / 2;
  const std::array<uint8_t, 4> levels = {tck_, tms_, tdi_, Tdo()};
  for (size_t k = 0; k < levels.size(); ++k) {
    if (vcdPinSignals_[k] < 0 || levels[k] == vcdPins_[k]) continue;
    vcdPins_[k] = levels[k];
    vcd_->Change(t, static_cast<uint32_t>(vcdPinSignals_[k]), levels[k] != 0);
  }
}
