/*
 * Builds the connection test's plan: which boundary cells each vector drives and the level every
 * net should then show. Drivers with a control cell are grouped by that cell. Controls that would
 * enable a pin on a net the test does not drive, or fight an unreleasable driver, are switched
 * off. The remaining controls get slots so that no two drivers of a net are enabled together, and
 * each group of controls linked by shared nets cycles its slots over the code bits. Every coded
 * net sends a distinct code straight and then complemented, optionally followed by a released
 * vector.
 */
#include "conntest/patterns.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace {

// Only these nets get a code and change level between vectors; held nets keep one level.
bool IsCoded(const TBoardNet& net) {
  return net.Class == TNetClass::Testable || net.Class == TNetClass::DriveOnly;
}

// The level a held net is driven to, -1 for a net that is not held.
int8_t HoldLevel(const TBoardNet& net) {
  if (net.Constraint == TConstraintKind::Hold0) return 0;
  if (net.Constraint == TConstraintKind::Hold1) return 1;
  return -1;
}

bool DrivenByTest(const TBoardNet& net) {
  return IsCoded(net) || HoldLevel(net) >= 0;
}

// A driver with no control cell to release it, so it drives whenever its device is in EXTEST.
bool AlwaysDrives(const TBoardPin& pin) {
  return pin.Drives() && !pin.Cells.Releasable();
}

// A control cell and the driver pins it switches.
struct TControl {
  size_t Device = 0;
  int32_t Cell = -1;
  int8_t Disable = 0;
  std::vector<std::pair<size_t, size_t>> Pins;  // (net, pin)
  bool Off = false;
  int32_t Group = -1;
  int32_t Slot = -1;
};

class TPlanBuilder {
 public:
  explicit TPlanBuilder(const TConnBoard& board) : b_(board) {}
  TTestPlan Build();

 private:
  void CollectControls();
  void SwitchOff(size_t control, const std::string& why);
  void SwitchOffUnsafe();
  // Control cells of a net's switchable drivers, each once, in pin order.
  std::vector<size_t> ControlsOf(size_t net) const;
  bool AssignSlots();  // false when two drivers of a net got one slot (one was switched off)
  void AssignGroups();
  void AssignCodes();
  std::vector<uint8_t> ControlStates(size_t vector) const;
  std::vector<uint8_t> ReleasedStates() const;
  void AddVector(const std::vector<uint8_t>& on, size_t codeVector);

  const TConnBoard& b_;
  TTestPlan plan_;
  std::vector<TControl> controls_;
  std::vector<std::vector<int32_t>> pinControl_;  // [net][pin]: control index or -1
  // Indexed by control, but meaningful only at a group's root: the number of slots that group
  // cycles through.
  std::vector<int32_t> groupSlots_;
};

// Keyed by (device, control cell), so pins sharing a cell share one TControl, numbered in
// first-seen order.
void TPlanBuilder::CollectControls() {
  std::map<std::pair<size_t, int32_t>, size_t> index;
  pinControl_.resize(b_.Nets.size());
  for (size_t n = 0; n < b_.Nets.size(); ++n) {
    const TBoardNet& net = b_.Nets[n];
    pinControl_[n].assign(net.Pins.size(), -1);
    for (size_t p = 0; p < net.Pins.size(); ++p) {
      const TBoardPin& pin = net.Pins[p];
      if (!pin.Drives() || !pin.Cells.Releasable()) continue;
      const auto [it, fresh] =
          index.emplace(std::pair{pin.Device, pin.Cells.Control}, controls_.size());
      if (fresh) controls_.push_back({pin.Device, pin.Cells.Control, pin.Cells.DisableValue, {}});
      controls_[it->second].Pins.emplace_back(n, p);
      pinControl_[n][p] = static_cast<int32_t>(it->second);
    }
  }
}

// Idempotent; only pins on coded nets are noted.
void TPlanBuilder::SwitchOff(size_t control, const std::string& why) {
  TControl& c = controls_[control];
  if (c.Off) return;
  c.Off = true;
  for (const auto& [n, p] : c.Pins)
    if (IsCoded(b_.Nets[n]))
      plan_.Notes.push_back(b_.Nets[n].Pins[p].Describe() + " does not drive " + b_.Nets[n].Name +
                            ": " + why);
}

// A control that also enables a pin on a net the test neither codes nor holds is switched off
// whole. Then, on a driven net with an always-driving pin, every controlled driver is switched
// off, since both would drive at once.
void TPlanBuilder::SwitchOffUnsafe() {
  for (size_t c = 0; c < controls_.size(); ++c) {
    for (const auto& [n, p] : controls_[c].Pins) {
      if (DrivenByTest(b_.Nets[n])) continue;
      SwitchOff(c, "its control cell also enables " + b_.Nets[n].Pins[p].Describe() + " on " +
                       b_.Nets[n].Name + ", which the test does not drive");
      break;
    }
  }
  for (size_t n = 0; n < b_.Nets.size(); ++n) {
    const TBoardNet& net = b_.Nets[n];
    const auto always = std::find_if(net.Pins.begin(), net.Pins.end(), AlwaysDrives);
    if (!DrivenByTest(net) || always == net.Pins.end()) continue;
    for (const int32_t c : pinControl_[n])
      if (c >= 0)
        SwitchOff(static_cast<size_t>(c),
                  always->Describe() + " drives " + net.Name + " whenever in EXTEST");
  }
}

std::vector<size_t> TPlanBuilder::ControlsOf(size_t net) const {
  std::vector<size_t> found;
  for (const int32_t c : pinControl_[net]) {
    if (c < 0 || controls_[static_cast<size_t>(c)].Off) continue;
    if (std::find(found.begin(), found.end(), static_cast<size_t>(c)) == found.end())
      found.push_back(static_cast<size_t>(c));
  }
  return found;
}

// Greedy over nets in order: a net's controls keep slots already given, and the rest take the
// lowest free slot. Example: net 1 has A, B (slots 0, 1); net 2 has B, C (C gets 0); net 3 has A,
// C, both in slot 0, so C is switched off and Build retries.
bool TPlanBuilder::AssignSlots() {
  for (TControl& c : controls_) c.Slot = -1;
  for (size_t n = 0; n < b_.Nets.size(); ++n) {
    if (!DrivenByTest(b_.Nets[n])) continue;
    const std::vector<size_t> cells = ControlsOf(n);
    std::vector<int32_t> used;
    for (const size_t c : cells)
      if (controls_[c].Slot >= 0) used.push_back(controls_[c].Slot);
    for (const size_t c : cells) {
      if (controls_[c].Slot >= 0) continue;
      int32_t slot = 0;
      while (std::find(used.begin(), used.end(), slot) != used.end()) ++slot;
      controls_[c].Slot = slot;
      used.push_back(slot);
    }
  }
  // Two drivers of one net in one slot would drive at once: the later one stays off.
  for (size_t n = 0; n < b_.Nets.size(); ++n) {
    if (!DrivenByTest(b_.Nets[n])) continue;
    const std::vector<size_t> cells = ControlsOf(n);
    for (size_t i = 0; i < cells.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (controls_[cells[i]].Slot == controls_[cells[j]].Slot) {
          SwitchOff(cells[i],
                    "its control cell is shared so that it would drive together "
                    "with another driver of the net");
          // Each failure switches off a control that ControlsOf still returned, so Build's retry
          // loop ends.
          return false;
        }
  }
  return true;
}

// Groups: control cells joined by the nets they share; each group counts its slots.
void TPlanBuilder::AssignGroups() {
  // Union-find with path halving over each driven net's controls. A group's slot count is its
  // highest slot plus one, and at least 1 for switched-off controls, whose slot is -1.
  std::vector<size_t> parent(controls_.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&parent](size_t c) {
    while (parent[c] != c) c = parent[c] = parent[parent[c]];
    return c;
  };
  for (size_t n = 0; n < b_.Nets.size(); ++n) {
    if (!DrivenByTest(b_.Nets[n])) continue;
    const std::vector<size_t> cells = ControlsOf(n);
    for (size_t i = 1; i < cells.size(); ++i) parent[root(cells[i])] = root(cells[0]);
  }
  groupSlots_.assign(controls_.size(), 1);
  for (size_t c = 0; c < controls_.size(); ++c) {
    controls_[c].Group = static_cast<int32_t>(root(c));
    int32_t& slots = groupSlots_[root(c)];
    slots = std::max(slots, controls_[c].Slot + 1);
  }
}

void TPlanBuilder::AssignCodes() {
  // Codes run 1, 2, ... in net order, with 0 left for uncoded nets; CodeBits covers both the codes
  // and the largest group's slot count.
  plan_.Code.assign(b_.Nets.size(), 0);
  for (size_t n = 0; n < b_.Nets.size(); ++n)
    if (IsCoded(b_.Nets[n])) plan_.Code[n] = ++plan_.CodedNets;
  const int32_t slots =
      groupSlots_.empty() ? 1 : *std::max_element(groupSlots_.begin(), groupSlots_.end());
  plan_.CodeBits = std::max<size_t>(MinimumCodeBits(plan_.CodedNets), static_cast<size_t>(slots));
}

// Which control cells are on in code vector v (j = v mod k): those of slot j mod S.
std::vector<uint8_t> TPlanBuilder::ControlStates(size_t vector) const {
  // Example: CodeBits 3 and a group of 2 slots enable slots 0, 1, 0 in vectors 0 to 2; since
  // CodeBits is at least the slot count, every slot gets a vector.
  const size_t bit = vector % plan_.CodeBits;
  std::vector<uint8_t> on(controls_.size(), 0);
  for (size_t c = 0; c < controls_.size(); ++c) {
    const TControl& control = controls_[c];
    const auto slots = static_cast<size_t>(groupSlots_[static_cast<size_t>(control.Group)]);
    on[c] = !control.Off && static_cast<size_t>(control.Slot) == bit % slots;
  }
  return on;
}

// The released vector: every control cell whose pins are all on coded nets is off;
// the others (held nets) stay as in vector 0.
std::vector<uint8_t> TPlanBuilder::ReleasedStates() const {
  // Starts from vector 0, so controls that touch a held net keep holding it.
  std::vector<uint8_t> on = ControlStates(0);
  for (size_t c = 0; c < controls_.size(); ++c) {
    const auto& pins = controls_[c].Pins;
    if (std::all_of(pins.begin(), pins.end(),
                    [this](const auto& np) { return IsCoded(b_.Nets[np.first]); }))
      on[c] = 0;
  }
  return on;
}

// One vector: the control cells as `on` says, every driven net at bit (codeVector mod
// k) of its code, complemented from vector k on.
void TPlanBuilder::AddVector(const std::vector<uint8_t>& on, size_t codeVector) {
  std::vector<std::vector<int8_t>> drive;
  // Cells no step below sets stay -1.
  for (const TConnDevice& d : b_.Devices) drive.emplace_back(d.Cells.size(), int8_t{-1});
  for (size_t c = 0; c < controls_.size(); ++c) {
    const TControl& control = controls_[c];
    drive[control.Device][static_cast<size_t>(control.Cell)] =
        static_cast<int8_t>(on[c] != 0 ? 1 - control.Disable : control.Disable);
  }
  const size_t k = plan_.CodeBits;
  const bool complement = codeVector >= k;
  std::vector<int8_t> expected(b_.Nets.size(), -1);
  std::vector<int32_t> driver(b_.Nets.size(), -1);
  for (size_t n = 0; n < b_.Nets.size(); ++n) {
    const TBoardNet& net = b_.Nets[n];
    int8_t value = HoldLevel(net);
    if (IsCoded(net))
      value = static_cast<int8_t>(((plan_.Code[n] >> (codeVector % k)) & 1) ^ (complement ? 1 : 0));
    for (size_t p = 0; p < net.Pins.size() && value >= 0; ++p) {
      const TBoardPin& pin = net.Pins[p];
      if (!pin.Cells.Drives()) continue;
      if (!pin.Drives()) {  // open drain: released
        if (pin.Cells.Releasable())
          drive[pin.Device][static_cast<size_t>(pin.Cells.Output)] = pin.Cells.DisableValue;
        continue;
      }
      // The level is set even when the control is off; only an always-driving pin or one with its
      // control on counts, and the first such pin is the recorded driver.
      drive[pin.Device][static_cast<size_t>(pin.Cells.Output)] = value;
      const int32_t c = pinControl_[n][p];
      if (driver[n] < 0 && (AlwaysDrives(pin) || (c >= 0 && on[static_cast<size_t>(c)] != 0)))
        driver[n] = static_cast<int32_t>(p);
    }
    if (driver[n] >= 0) {
      expected[n] = value;
    } else if (net.Pull != TPull::None && net.Class != TNetClass::Excluded && !net.OutsideDriver) {
      expected[n] = net.Pull == TPull::Up ? 1 : 0;
    }
  }
  plan_.Drive.push_back(std::move(drive));
  plan_.Expected.push_back(std::move(expected));
  plan_.Driver.push_back(std::move(driver));
}

TTestPlan TPlanBuilder::Build() {
  CollectControls();
  SwitchOffUnsafe();
  while (!AssignSlots()) {
  }
  AssignGroups();
  AssignCodes();
  const size_t k = plan_.CodeBits;
  // k straight then k complemented vectors, vector v using the control states of v mod k.
  for (size_t v = 0; v < 2 * k; ++v) AddVector(ControlStates(v % k), v);
  AddVector(ReleasedStates(), 0);
  // The released vector is worth its scan only when it lets a pulled net float.
  const std::vector<int32_t>& released = plan_.Driver.back();
  plan_.ReleaseVector = false;
  for (size_t n = 0; n < b_.Nets.size(); ++n)
    plan_.ReleaseVector |= IsCoded(b_.Nets[n]) && b_.Nets[n].Pull != TPull::None &&
                           !b_.Nets[n].OutsideDriver && released[n] < 0;
  if (!plan_.ReleaseVector) {
    plan_.Drive.pop_back();
    plan_.Expected.pop_back();
    plan_.Driver.pop_back();
  }
  // A coded net no kept vector drives is noted, though it keeps its code.
  for (size_t n = 0; n < b_.Nets.size(); ++n) {
    if (!IsCoded(b_.Nets[n])) continue;
    const bool driven = std::any_of(plan_.Driver.begin(), plan_.Driver.end(),
                                    [n](const std::vector<int32_t>& d) { return d[n] >= 0; });
    if (!driven) plan_.Notes.push_back(b_.Nets[n].Name + ": no driver can drive it safely");
  }
  return std::move(plan_);
}

}  // namespace

// Smallest k with 2^k at least nets + 2, so codes 1 to nets never reach 0 or all ones. Example: 6
// nets give 3, 7 nets give 4.
size_t MinimumCodeBits(size_t nets) {
  size_t k = 1;
  while ((uint64_t{1} << k) < nets + 2) ++k;
  return k;
}

TTestPlan GeneratePatterns(const TConnBoard& board) {
  return TPlanBuilder(board).Build();
}
