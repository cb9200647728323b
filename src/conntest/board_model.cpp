/*
 * Builds the connection test's board model from a netlist and the chain's devices.
 * TBoardBuilder::Build runs fixed steps on one TConnBoard: it ties chain devices to netlist
 * references, splits each net's nodes into boundary-scan pins and other nodes, finds pull
 * resistors to power nets, marks nets a part without boundary scan may drive, applies user
 * constraints, then classifies every net. Each step reads what earlier ones wrote (deviceOfRef_,
 * cells_, the nets' Power flags and OtherNodes), so the order in Build matters. Free functions
 * alongside parse constraint text, count coverage and judge power and ground nets by name.
 */
#include "conntest/board_model.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "bsdl/bsdl_identity.h"
#include "bsdl/bsdl_parser.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

// The last part of a hierarchical name, upper case: "/power/+3V3" -> "+3V3".
std::string LeafName(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  // With no slash the whole name is kept.
  return text::UpperCase(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// rfind(p, 0) == 0 is a prefix test, so "VCCIO" starts with "VCC".
bool StartsWithAny(const std::string& s, std::initializer_list<const char*> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&s](const char* p) { return s.rfind(p, 0) == 0; });
}

// Upper case, letters and digits only: "PL-MCU100" and "pl_mcu100" compare equal.
std::string Normalized(std::string_view s) {
  std::string n;
  for (const char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) != 0)
      n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

// A component value that names the device: its entity, or its IDCODE in hex ("0x"
// optional) with the BSDL file's X bits and the version field as wildcards.
bool ValueNamesDevice(const TNetlistComponent& c, const TConnDevice& d) {
  // An empty entity never matches by name; without this check an empty component value would
  // normalize to the same empty string.
  const std::string entity = Normalized(d.Entity);
  for (const std::string* v : {&c.Value, &c.Part})
    if (!entity.empty() && Normalized(*v) == entity) return true;
  std::string hex = text::UpperCase(text::Trim(c.Value));
  if (hex.rfind("0X", 0) == 0) hex = hex.substr(2);
  // Only a full 32-character IdCode and exactly eight hex digits are compared, so "0x1234" or
  // "U1-A" is no match.
  if (d.IdCode.size() != 32 || hex.size() != 8 ||
      hex.find_first_not_of("0123456789ABCDEF") != std::string::npos)
    return false;
  // The checks above guarantee eight hex digits, so stoul cannot fail or overflow a uint32_t here.
  const uint32_t value = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  // Bits 0 to 27 are compared and the top four (the version field) are ignored.
  constexpr size_t kVersionField = 28;
  for (size_t bit = 0; bit < kVersionField; ++bit) {
    // IdCode[0] is bit 31, so bit b sits at IdCode[31 - b]: bit 0 is the last character.
    const char want = d.IdCode[31 - bit];
    if (want != 'X' && ((value >> bit) & 1) != static_cast<uint32_t>(want - '0')) return false;
  }
  return true;
}

// A reference like "R12" counts but "RN1" does not (second character not a digit); so does a part
// "R" in any case, or a footprint starting with RESISTOR.
bool IsResistor(const TNetlistComponent& c) {
  const std::string ref = text::UpperCase(c.Ref);
  return (ref.size() > 1 && ref[0] == 'R' &&
          std::isdigit(static_cast<unsigned char>(ref[1])) != 0) ||
         text::SameText(c.Part, "R") || text::UpperCase(c.Footprint).rfind("RESISTOR", 0) == 0;
}

// Holds the netlist by reference, so it must outlive the builder; Build moves board_ out at the
// end, so one builder yields one board.
class TBoardBuilder {
 public:
  TBoardBuilder(const TNetlist& netlist, std::vector<TConnDevice> devices) : netlist_(netlist) {
    board_.Devices = std::move(devices);
  }
  TConnBoard Build(const std::vector<TNetConstraint>& constraints);

 private:
  void MatchReferences();
  void ResolveNets();
  void ResolveNode(TBoardNet& net, const TNetlistNode& node);
  void FindPulls();
  void FindOutsideDrivers();
  void ApplyConstraints(const std::vector<TNetConstraint>& constraints);
  static TNetClass ClassOf(const TBoardNet& net);

  const TNetlist& netlist_;
  TConnBoard board_;
  // Reference designator to index in board_.Devices; filled by MatchReferences, read by
  // ResolveNode.
  std::unordered_map<std::string, size_t> deviceOfRef_;
  // One cell map per device, same index as board_.Devices; filled in ResolveNets before any node
  // is resolved.
  std::vector<TPortCellMap> cells_;
};

// Given references are checked and reserved in a first pass, so the matching pass can never hand a
// user-chosen component to another device.
void TBoardBuilder::MatchReferences() {
  for (size_t d = 0; d < board_.Devices.size(); ++d) {
    const TConnDevice& device = board_.Devices[d];
    if (device.Ref.empty()) continue;
    if (netlist_.FindComponent(device.Ref) == nullptr)
      throw EPinloomError("chain position " + std::to_string(device.Position) + " is " +
                          device.Ref + ", which the netlist does not have");
    if (!deviceOfRef_.emplace(device.Ref, d).second)
      throw EPinloomError("two chain devices are given the reference " + device.Ref);
  }
  for (size_t d = 0; d < board_.Devices.size(); ++d) {
    TConnDevice& device = board_.Devices[d];
    if (!device.Ref.empty()) continue;
    std::vector<std::string> matches;
    for (const TNetlistComponent& c : netlist_.Components)
      if (ValueNamesDevice(c, device) && deviceOfRef_.count(c.Ref) == 0) matches.push_back(c.Ref);
    const std::string what = "chain position " + std::to_string(device.Position) + " (" +
                             (device.Entity.empty() ? "no BSDL file" : device.Entity) + ")";
    // A device whose reference stays empty gets no entry in deviceOfRef_, so its pins all end up
    // in OtherNodes.
    if (matches.size() == 1) {
      device.Ref = matches.front();
      // Reserved at once so a later device in this pass cannot match the same component.
      deviceOfRef_.emplace(device.Ref, d);
    } else if (matches.empty()) {
      board_.Warnings.push_back(what +
                                " matches no component of the netlist; its pins are "
                                "not tested");
    } else {
      // For example two components valued "PL-MCU100" give "matches 2 components (U1, U2 ...)".
      board_.Warnings.push_back(what + " matches " + std::to_string(matches.size()) +
                                " components (" + matches[0] + ", " + matches[1] +
                                " ...); give its reference");
    }
  }
}

void TBoardBuilder::ResolveNode(TBoardNet& net, const TNetlistNode& node) {
  const auto device = deviceOfRef_.find(node.Ref);
  // Nodes of parts that are no chain device, or of a device without a BSDL file, are kept as other
  // nodes.
  if (device == deviceOfRef_.end() || !board_.Devices[device->second].HasBSDL()) {
    net.OtherNodes.push_back(node);
    return;
  }
  const TConnDevice& d = board_.Devices[device->second];
  const TPinMapEntry* entry = d.PinMap.FindPin(node.Pin);
  if (entry == nullptr) {
    board_.Warnings.push_back(
        node.Ref + " pin " + node.Pin + " (net " + net.Name + "): " + d.Entity + "'s package " +
        (d.PinMap.HasPackage() ? d.PinMap.Package + " " : "") + "has no such pin");
    net.OtherNodes.push_back(node);
    return;
  }
  // A port bonded to several pins (a differential pair) has its cells on the first.
  const TPinCells cells = cells_[device->second].Find(entry->Port, entry->Index);
  // The port's other pins go to OtherNodes, so a differential pair is one boundary-scan pin, not
  // two.
  const bool first = text::SameText(entry->Pins.front(), node.Pin);
  // A first pin whose cells neither drive nor observe is also an other node.
  if (!first || (!cells.Drives() && !cells.Observes())) {
    net.OtherNodes.push_back(node);
    return;
  }
  net.Pins.push_back({device->second, node.Ref, node.Pin, entry->Name(), cells});
}

void TBoardBuilder::ResolveNets() {
  for (const TConnDevice& d : board_.Devices) {
    // Filled in device order so cells_[i] belongs to board_.Devices[i].
    cells_.emplace_back(d.Cells);
    // A device still without a reference was already warned about in MatchReferences.
    if (!d.HasBSDL() && !d.Ref.empty())
      board_.Warnings.push_back(d.Ref + " (chain position " + std::to_string(d.Position) +
                                ") has no BSDL file; its pins are not tested");
  }
  for (const TNetlistNet& n : netlist_.Nets) {
    TBoardNet net;
    net.Name = n.Name;
    net.Power = IsPowerNetName(n.Name);
    for (const TNetlistNode& node : n.Nodes) {
      // A net is power by its name or by any node whose pin type is power_in or power_out.
      net.Power |= node.PinType == "power_in" || node.PinType == "power_out";
      ResolveNode(net, node);
    }
    board_.Nets.push_back(std::move(net));
  }
}

// A two-pin resistor between a signal net and a power net pulls the signal net up (a
// supply) or down (ground).
void TBoardBuilder::FindPulls() {
  // operator[] creates an empty entry for each resistor, so only resistors collect net indices
  // below.
  std::unordered_map<std::string, std::vector<size_t>> netsOfResistor;
  for (const TNetlistComponent& c : netlist_.Components)
    if (IsResistor(c)) netsOfResistor[c.Ref];
  // A net index is added once per node, so a resistor with both pins on one net gets that index
  // twice.
  for (size_t n = 0; n < netlist_.Nets.size(); ++n)
    for (const TNetlistNode& node : netlist_.Nets[n].Nodes)
      if (const auto r = netsOfResistor.find(node.Ref); r != netsOfResistor.end())
        r->second.push_back(n);
  // Indexed like board_.Nets, which ResolveNets filled with one net per netlist net in the same
  // order.
  std::vector<std::vector<TPull>> pulls(board_.Nets.size());
  for (const auto& [ref, nets] : netsOfResistor) {
    // Only two-pin resistors count; a resistor with both pins on one net passes here but adds
    // nothing, since its rail and signal are the same net.
    if (nets.size() != 2) continue;
    // Both orientations are tried: R5 between SDA and +3V3 gives SDA an Up pull with side 0; side
    // 1 is skipped because +3V3 is itself power.
    for (int side = 0; side < 2; ++side) {
      const TBoardNet& rail = board_.Nets[nets[static_cast<size_t>(1 - side)]];
      const size_t signal = nets[static_cast<size_t>(side)];
      if (rail.Power && !board_.Nets[signal].Power)
        pulls[signal].push_back(IsGroundNetName(rail.Name) ? TPull::Down : TPull::Up);
    }
  }
  for (size_t n = 0; n < pulls.size(); ++n) {
    if (pulls[n].empty()) continue;
    // Finds any two neighbours that differ, so two pull-ups still give Up, but one up and one down
    // count as mixed.
    const bool mixed = std::adjacent_find(pulls[n].begin(), pulls[n].end(),
                                          std::not_equal_to<>()) != pulls[n].end();
    if (mixed) {
      board_.Warnings.push_back("net " + board_.Nets[n].Name +
                                " is pulled both up and down; taken as not pulled");
    } else {
      board_.Nets[n].Pull = pulls[n].front();
    }
  }
}

// OtherNodes include chain-device pins too (second pins of a pair, pins without usable cells or
// missing from the package); any such node may drive unless it is an input, power_in, no_connect
// or a resistor's, and an empty or unknown pin type counts as a driver.
void TBoardBuilder::FindOutsideDrivers() {
  for (TBoardNet& net : board_.Nets)
    for (const TNetlistNode& node : net.OtherNodes) {
      const TNetlistComponent* c = netlist_.FindComponent(node.Ref);
      const bool cannotDrive = node.PinType == "input" || node.PinType == "power_in" ||
                               node.PinType == "no_connect" || (c != nullptr && IsResistor(*c));
      net.OutsideDriver |= !cannotDrive;
    }
}

void TBoardBuilder::ApplyConstraints(const std::vector<TNetConstraint>& constraints) {
  for (const TNetConstraint& c : constraints) {
    // FindNet matches the name exactly, letter case included; a later constraint on the same net
    // overwrites an earlier one.
    const int32_t n = board_.FindNet(c.Net);
    if (n < 0) throw EPinloomError("constraints: the netlist has no net " + c.Net);
    board_.Nets[static_cast<size_t>(n)].Constraint = c.Kind;
  }
}

TNetClass TBoardBuilder::ClassOf(const TBoardNet& net) {
  // Exclusion is checked first, so power and constrained nets are never tested, whatever pins they
  // have.
  if (net.Power || net.Constraint) return TNetClass::Excluded;
  // A pin alone on its net (an unconnected pin) has no connection to test.
  if (net.Pins.size() + net.OtherNodes.size() < 2) return TNetClass::Untestable;
  const bool drives =
      std::any_of(net.Pins.begin(), net.Pins.end(), [](const TBoardPin& p) { return p.Drives(); });
  const bool receives = std::any_of(net.Pins.begin(), net.Pins.end(),
                                    [](const TBoardPin& p) { return p.Receives(); });
  // One pin may both drive and receive: a bidirectional pin plus a connector pin makes a testable
  // net.
  if (drives && receives) return TNetClass::Testable;
  if (drives) return TNetClass::DriveOnly;
  if (receives) return TNetClass::ObserveOnly;
  return TNetClass::Untestable;
}

TConnBoard TBoardBuilder::Build(const std::vector<TNetConstraint>& constraints) {
  MatchReferences();
  ResolveNets();
  FindPulls();
  FindOutsideDrivers();
  ApplyConstraints(constraints);
  for (TBoardNet& net : board_.Nets) net.Class = ClassOf(net);
  // Moves board_ out; the builder is spent afterwards.
  return std::move(board_);
}

}  // namespace

TConnDevice ConnDeviceFromFile(const TBsdlFile& file, int32_t position, std::string ref) {
  TConnDevice d;
  d.Position = position;
  d.Ref = std::move(ref);
  d.Cells = file.Cells;
  d.Instructions = file.Instructions;
  d.IRLength = file.IRLength;
  d.PinMap = file.PinMap;
  // A file without its own entity name takes the one its PIN_MAP reader found.
  d.Entity = file.Entity.empty() ? file.PinMap.Entity : file.Entity;
  d.IdCode = file.Identity.IDCode;
  return d;
}

TConnDevice ConnDeviceFromBSDL(std::string_view bsdlText, int32_t position, std::string ref) {
  return ConnDeviceFromFile(ParseBsdlFile("BSDL file", bsdlText), position, std::move(ref));
}

// The first instruction whose name matches, letter case ignored.
std::string TConnDevice::Opcode(std::string_view instruction) const {
  for (const TBScan_InstructionRegister& i : Instructions)
    if (text::SameText(i.Name, instruction)) return i.Opcode;
  return {};
}

std::vector<TNetConstraint> ParseConstraints(std::string_view text) {
  static const std::pair<const char*, TConstraintKind> kKinds[] = {
      {"HOLD0", TConstraintKind::Hold0},
      {"HOLD1", TConstraintKind::Hold1},
      {"NODRIVE", TConstraintKind::NoDrive},
      {"IGNORE", TConstraintKind::Ignore}};
  std::vector<TNetConstraint> constraints;
  size_t line = 0;
  // The loop runs while start <= size, so a last line without a newline is read; text ending in a
  // newline yields one final empty line, which is skipped.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string l = text::Trim(text.substr(start, end - start));
    start = end + 1;
    // Line numbers count from 1 and include skipped lines, so an error names the text's own line.
    ++line;
    if (l.empty() || l[0] == '#' || l[0] == ';') continue;
    // Split at the last "=", so a net name may itself contain "="; "SDA = hold1" gives {"SDA",
    // Hold1}.
    const size_t eq = l.rfind('=');
    const std::string net = eq == std::string::npos ? "" : text::Trim(l.substr(0, eq));
    const std::string kind =
        eq == std::string::npos ? "" : text::UpperCase(text::Trim(l.substr(eq + 1)));
    const auto* known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&kind](const auto& k) { return kind == k.first; });
    // A line without "=", with an empty net ("=ignore") or an unknown kind throws.
    if (net.empty() || known == std::end(kKinds))
      throw EPinloomError("constraints: line " + std::to_string(line) +
                          ": not net=hold0|hold1|nodrive|ignore: " + l);
    constraints.push_back({net, known->second});
  }
  return constraints;
}

const char* NetClassName(TNetClass c) {
  // Indexed by the enum's value, so this order must follow TNetClass.
  static const char* const kNames[kNetClassCount] = {"testable", "observe-only", "drive-only",
                                                     "untestable", "excluded"};
  return kNames[static_cast<size_t>(c)];
}

std::string TBoardPin::Describe() const {
  return Ref + " pin " + Pin + " (" + Port + ")";
}

std::array<TClassCount, kNetClassCount> TConnBoard::Coverage() const {
  std::array<TClassCount, kNetClassCount> counts{};
  for (const TBoardNet& net : Nets) {
    TClassCount& c = counts[static_cast<size_t>(net.Class)];
    ++c.Nets;
    // Pins counts every node of the net, boundary-scan or not.
    c.Pins += net.Pins.size() + net.OtherNodes.size();
  }
  return counts;
}

int32_t TConnBoard::FindNet(std::string_view name) const {
  // Linear search with an exact, case-sensitive name match.
  for (size_t n = 0; n < Nets.size(); ++n)
    if (Nets[n].Name == name) return static_cast<int32_t>(n);
  return -1;
}

TConnBoard BuildConnBoard(const TNetlist& netlist, std::vector<TConnDevice> devices,
                          const std::vector<TNetConstraint>& constraints) {
  return TBoardBuilder(netlist, std::move(devices)).Build(constraints);
}

bool IsGroundNetName(std::string_view name) {
  const std::string leaf = LeafName(name);
  // "CHASSIS_GND" is ground by its "GND" ending; the length check leaves plain "GND" to the prefix
  // list.
  return StartsWithAny(leaf, {"GND", "AGND", "DGND", "PGND", "VSS"}) ||
         (leaf.size() > 3 && leaf.substr(leaf.size() - 3) == "GND");
}

bool IsPowerNetName(std::string_view name) {
  const std::string leaf = LeafName(name);
  // Ground nets count as power too.
  if (IsGroundNetName(name) || StartsWithAny(leaf, {"VCC", "VDD", "VEE", "VBAT"})) return true;
  // +3V3, +5V, -12V, 3V3, 1V8: a voltage.
  const size_t digits = leaf.find_first_not_of("+-");
  // After leading signs the leaf must start with a digit, contain a V and hold only digits, V and
  // dots: "+3V3" and "3.3V" pass, "+5VA" and "V1" do not.
  return digits != std::string::npos && digits < leaf.size() &&
         std::isdigit(static_cast<unsigned char>(leaf[digits])) != 0 &&
         leaf.find('V', digits) != std::string::npos &&
         leaf.find_first_not_of("0123456789V.", digits) == std::string::npos;
}
