// The connection test's core on a small board of the three demo parts: the board model
// (references, pins to cells, pulls, power, constraints, classes), the patterns (unique
// codes, no contention, drivers taking turns, held nets) and the diagnosis of faults
// injected into a small net-level model of the board.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "conntest/board_model.h"
#include "conntest/diagnosis.h"
#include "conntest/patterns.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"

namespace {

// Reads the whole file byte for byte; if it cannot be opened, the iterator range is empty and so
// is the string.
std::string DemoFile(const std::string& name) {
  std::ifstream in(DemoDirectory() + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Builds a netlist net whose nodes all share one pin type and leave their third field empty. A
// resistor node here is just a ref and pin like any other.
TNetlistNet Net(const std::string& name, std::vector<std::pair<std::string, std::string>> nodes,
                const std::string& pinType = {}) {
  TNetlistNet net{name, {}};
  for (auto& [ref, pin] : nodes) net.Nodes.push_back({ref, pin, {}, pinType});
  return net;
}

// U1 the CPLD (IO00 = pin 1 ...), U2 the MCU (TOUT0 = 59, TIN0 = 65, D00 = 33, A00 = 1,
// PIO0 = 79, UART_TX = 71, USR_LED0 = 73, USR_BTN0 = 77, RESET_OUT = 87), U3 the I/O
// expander (P00 = 1 ..., OE_N = 17, INT_N = 18); U4 a flash, J1 a connector.
TNetlist SmallBoard() {
  TNetlist n;
  n.Components = {{"U1", "PL_CPLD36", {}, {}},
                  {"U2", "pl-mcu100", {}, {}},
                  {"U3", "0x1E6D256B", {}, {}},  // the IDCODE, another version
                  {"U4", "S29GL128N", {}, {}},
                  {"J1", "CONN", {}, {}}};
  // R1 to R6 are the pull resistors: R1's other end goes to GND, and R2 to R6 go to /power/+3V3.
  // /L0 therefore reads as pulled down, and /B1, /BTN, /EXT, /INT and /RST as pulled up.
  for (int r = 1; r <= 6; ++r) n.Components.push_back({"R" + std::to_string(r), "10k", {}, {}});
  n.Nets = {
      Net("/L0", {{"U2", "59"}, {"U2", "65"}, {"R1", "1"}}),
      Net("/L1", {{"U2", "60"}, {"U2", "66"}}),
      Net("/B0", {{"U1", "1"}, {"U3", "1"}}),
      Net("/B1", {{"U1", "2"}, {"U3", "2"}, {"R2", "1"}}),
      Net("/B2", {{"U1", "3"}, {"U3", "3"}, {"U2", "79"}}),
      Net("/TX", {{"U2", "71"}, {"U1", "33"}}),
      Net("/LED", {{"U2", "73"}, {"U1", "4"}}),
      Net("/BTN", {{"U2", "77"}, {"R3", "1"}}),
      Net("/EXT", {{"U2", "78"}, {"J1", "1"}, {"R6", "1"}}),
      Net("/INT", {{"U3", "18"}, {"R4", "1"}}),
      Net("/D0", {{"U2", "33"}, {"U4", "29"}}),
      Net("/A0", {{"U2", "1"}, {"U4", "31"}}),
      Net("/NC", {{"J1", "2"}, {"U4", "1"}, {"U2", "100"}}),
      Net("/HOLD", {{"U1", "5"}}),
      Net("/ND", {{"U1", "6"}, {"U3", "4"}}),
      Net("/RST", {{"U2", "87"}, {"U3", "17"}, {"R5", "1"}}),
      Net("GND", {{"R1", "2"}, {"U2", "97"}}),
      Net("/power/+3V3",
          {{"R2", "2"}, {"R3", "2"}, {"R4", "2"}, {"R5", "2"}, {"R6", "2"}, {"U2", "96"}}),
  };
  return n;
}

std::vector<TConnDevice> DemoDevices() {
  // The second argument is the device's position, and it must match its index here. The tests
  // index b.Devices and plan.Drive[v][device] by that same number.
  return {ConnDeviceFromBSDL(DemoFile("pl_cpld36.bsd"), 0),
          ConnDeviceFromBSDL(DemoFile("pl_mcu100.bsd"), 1),
          ConnDeviceFromBSDL(DemoFile("pl_iox16.bsd"), 2)};
}

// /HOLD must be held at 1 and /ND never driven; both nets end up in the Excluded class.
const std::vector<TNetConstraint> kConstraints = {{"/HOLD", TConstraintKind::Hold1},
                                                  {"/ND", TConstraintKind::NoDrive}};

TConnBoard Board() {
  // Rebuilds the netlist and reparses the three BSDL files on each call, so each test gets a board
  // of its own.
  return BuildConnBoard(SmallBoard(), DemoDevices(), kConstraints);
}

size_t NetOf(const TConnBoard& b, const std::string& name) {
  const int32_t n = b.FindNet(name);
  // A missing net is recorded as a test failure, but 0 is still returned so the caller's index
  // stays in range and the test runs on.
  EXPECT_GE(n, 0) << name;
  return static_cast<size_t>(std::max(n, 0));
}

// ---- a net-level model of the board under test ------------------------------------

struct TFault {
  // None models a fault-free board. Each other kind reads only the fields listed for it below.
  enum TKind { None, Stuck, Open, Short } Kind = None;
  std::string Net;
  size_t Pin = 0;                         // Open: the pin (index into the net's Pins) off the net
  int8_t Level = 0;                       // Stuck
  std::string Other;                      // Short: the second net
  TShortKind How = TShortKind::WiredAnd;  // Dominant: Net dominates
};
// A stuck net takes the given level in each vector, whatever its drivers do.
TFault Stuck(const std::string& net, int8_t level) {
  return {TFault::Stuck, net, 0, level, {}, {}};
}
// Cuts the pin at position pin of the net's Pins from the net. Its drive no longer reaches the
// net, and its receiver no longer sees the net.
TFault Open(const std::string& net, size_t pin) {
  return {TFault::Open, net, pin, 0, {}, {}};
}
// The first net comes first, so with Dominant it is the one whose level wins.
TFault Short(const std::string& a, const std::string& b, TShortKind how) {
  return {TFault::Short, a, 0, 0, b, how};
}

// Simulates the board's nets from the plan's drive cells and returns what each device's receive
// cells would capture. It keeps references to the board and the plan, which must outlive it.
class TBoardUnderTest {
 public:
  TBoardUnderTest(const TConnBoard& board, const TTestPlan& plan, TFault fault = {})
      : b_(board), plan_(plan), fault_(std::move(fault)) {}

  TCaptures Run() {
    TCaptures captures;
    // Each call appends one Driving entry per vector and adds to the contention count. A second
    // Run on the same object therefore extends both.
    for (size_t v = 0; v < plan_.VectorCount(); ++v) captures.push_back(Vector(v));
    return captures;
  }
  size_t Contentions() const { return contentions_; }
  // [vector][net]: the pins driving.
  std::vector<std::vector<std::vector<size_t>>> Driving;

 private:
  // An undriven net with no pull reads as 1. A cut-off pin that does not drive also reads 1,
  // whatever the net's pull.
  static constexpr int8_t kFloat = 1;

  // A cell's value in vector v: the plan's, or the BSDL safe value where it keeps one.
  int8_t Cell(size_t v, size_t device, int32_t cell) const {
    // A negative entry means the plan leaves this cell free. The cell then takes the device's safe
    // value: 1 only when Safe is "1", otherwise 0.
    const int8_t planned = plan_.Drive[v][device][static_cast<size_t>(cell)];
    return planned >= 0 ? planned
                        : (b_.Devices[device].Cells[static_cast<size_t>(cell)].Safe == "1");
  }
  bool Enabled(size_t v, const TBoardPin& p) const {
    // A pin with no drive cell never drives, and one with no control cell always drives. Otherwise
    // it drives unless its control cell holds the disable value.
    if (!p.Cells.Drives()) return false;
    if (!p.Cells.Releasable()) return true;
    return Cell(v, p.Device, p.Cells.Control) != p.Cells.DisableValue;
  }
  int8_t Resolve(const std::vector<int8_t>& drives, TPull pull, TShortKind how, bool count) {
    // With no drivers the net falls to its pull: Up gives 1, Down gives 0, None gives kFloat.
    if (drives.empty()) return pull == TPull::None ? kFloat : pull == TPull::Up;
    const bool any0 = std::count(drives.begin(), drives.end(), 0) > 0;
    const bool any1 = std::count(drives.begin(), drives.end(), 1) > 0;
    // A fight between 0 and 1 counts as contention only when count is set. The shorted-net
    // resolution turns it off, because there the fight is the injected fault.
    if (any0 && any1 && count) ++contentions_;
    // Mixed levels resolve to 1 only for a wired-OR short; any other kind gives 0. For example,
    // drives {0, 1} give 0 under WiredAnd and 1 under WiredOr.
    if (any0 && any1) return how == TShortKind::WiredOr ? 1 : 0;
    return any1 ? 1 : 0;
  }
  std::vector<std::vector<uint8_t>> Vector(size_t v) {
    const size_t nets = b_.Nets.size();
    std::vector<std::vector<int8_t>> drives(nets);
    // One Driving row is added per vector. It lists each enabled pin, including a cut-off one, so
    // the tests can check who drove.
    Driving.emplace_back(nets);
    // This is the index of the net with the cut pin, or -1 when the fault is not an open. No net
    // index equals -1, so the checks below never match then.
    const int32_t open = fault_.Kind == TFault::Open ? b_.FindNet(fault_.Net) : -1;
    int8_t openPin = kFloat;
    for (size_t n = 0; n < nets; ++n) {
      for (size_t p = 0; p < b_.Nets[n].Pins.size(); ++p) {
        const TBoardPin& pin = b_.Nets[n].Pins[p];
        if (!Enabled(v, pin)) continue;
        const int8_t level = Cell(v, pin.Device, pin.Cells.Output);
        Driving.back()[n].push_back(p);
        // The cut pin's drive is kept off the net but remembered, so its own receive cell can read
        // it back.
        if (static_cast<int32_t>(n) == open && p == fault_.Pin) {
          openPin = level;
        } else {
          drives[n].push_back(level);
        }
      }
    }
    std::vector<int8_t> levels(nets);
    // This is the fault-free resolution of every net, and the only place contentions are counted.
    for (size_t n = 0; n < nets; ++n) levels[n] = Resolve(drives[n], b_.Nets[n].Pull, {}, true);
    // A stuck level replaces the resolved one after resolution. Contention between the real
    // drivers is still counted.
    if (fault_.Kind == TFault::Stuck) levels[NetOf(b_, fault_.Net)] = fault_.Level;
    if (fault_.Kind == TFault::Short) {
      const size_t a = NetOf(b_, fault_.Net), c = NetOf(b_, fault_.Other);
      // The shorted pair resolves as one net from the drivers of both sides, using the short's
      // kind and the first net's pull.
      std::vector<int8_t> both = drives[a];
      both.insert(both.end(), drives[c].begin(), drives[c].end());
      int8_t level = Resolve(both, b_.Nets[a].Pull, fault_.How, false);
      // Under Dominant, a driven first net keeps its own fault-free level and forces it onto the
      // second. If the first net is undriven, the second net's drivers decide.
      if (fault_.How == TShortKind::Dominant && !drives[a].empty()) level = levels[a];
      if (both.empty()) {  // a pull on either side wins over floating
        const TPull pull = b_.Nets[a].Pull != TPull::None ? b_.Nets[a].Pull : b_.Nets[c].Pull;
        level = fault_.How == TShortKind::Dominant ? levels[a] : Resolve({}, pull, {}, false);
      }
      // After the short both nets read the same level, so every receiver on either side captures
      // it.
      levels[a] = levels[c] = level;
    }
    std::vector<std::vector<uint8_t>> captured;
    // One zero-filled capture row per device, one entry per cell. Cells that no receiving pin
    // feeds stay 0.
    for (const TConnDevice& d : b_.Devices) captured.emplace_back(d.Cells.size(), 0);
    for (size_t n = 0; n < nets; ++n)
      for (size_t p = 0; p < b_.Nets[n].Pins.size(); ++p) {
        const TBoardPin& pin = b_.Nets[n].Pins[p];
        if (!pin.Receives()) continue;
        const bool isOpen = static_cast<int32_t>(n) == open && p == fault_.Pin;
        // A cut receiver sees only its own drive, if it drove in this vector, and otherwise
        // kFloat.
        captured[pin.Device][static_cast<size_t>(pin.Cells.Input)] =
            static_cast<uint8_t>(isOpen ? openPin : levels[n]);
      }
    return captured;
  }

  const TConnBoard& b_;
  const TTestPlan& plan_;
  TFault fault_;
  size_t contentions_ = 0;
};

// ---- the board model --------------------------------------------------------------

TEST(ConnBoard, ReferencesPinsPullsAndClasses) {
  const TConnBoard b = Board();
  EXPECT_EQ(b.Devices[0].Ref, "U1");  // by entity
  EXPECT_EQ(b.Devices[1].Ref, "U2");  // by entity, written another way
  EXPECT_EQ(b.Devices[2].Ref, "U3");  // by IDCODE, version bits ignored

  // Only U2's two boundary-scan pins are Pins. R1 is kept in OtherNodes, and it also sets the
  // pull.
  const TBoardNet& l0 = b.Nets[NetOf(b, "/L0")];
  ASSERT_EQ(l0.Pins.size(), 2u);
  EXPECT_EQ(l0.Pins[0].Describe(), "U2 pin 59 (TOUT0)");
  // The cell numbers come from U2's BSDL: pin 59 drives through one cell, and pin 65 is read
  // through another.
  EXPECT_EQ(l0.Pins[0].Cells.Output, 74);
  EXPECT_EQ(l0.Pins[1].Cells.Input, 80);
  EXPECT_EQ(l0.OtherNodes.size(), 1u);  // R1
  EXPECT_EQ(l0.Pull, TPull::Down);
  EXPECT_EQ(b.Nets[NetOf(b, "/B1")].Pull, TPull::Up);
  EXPECT_EQ(b.Nets[NetOf(b, "/L1")].Pull, TPull::None);

  // The expected class of each net. /HOLD and /ND are Excluded by their constraints, and GND and
  // +3V3 are Excluded as power nets.
  const std::vector<std::pair<const char*, TNetClass>> classes = {
      {"/L0", TNetClass::Testable},     {"/B2", TNetClass::Testable},
      {"/D0", TNetClass::Testable},     {"/LED", TNetClass::Testable},
      {"/BTN", TNetClass::ObserveOnly}, {"/RST", TNetClass::ObserveOnly},
      {"/EXT", TNetClass::ObserveOnly}, {"/A0", TNetClass::DriveOnly},
      {"/INT", TNetClass::DriveOnly},   {"/NC", TNetClass::Untestable},
      {"/HOLD", TNetClass::Excluded},   {"/ND", TNetClass::Excluded},
      {"GND", TNetClass::Excluded},     {"/power/+3V3", TNetClass::Excluded}};
  for (const auto& [name, cls] : classes)
    EXPECT_EQ(NetClassName(b.Nets[NetOf(b, name)].Class), std::string(NetClassName(cls))) << name;

  const auto coverage = b.Coverage();
  // Coverage has one entry per class, indexed by the class's value.
  EXPECT_EQ(coverage[static_cast<size_t>(TNetClass::Testable)].Nets, 8u);
  EXPECT_EQ(coverage[static_cast<size_t>(TNetClass::Testable)].Pins, 19u);
  EXPECT_EQ(coverage[static_cast<size_t>(TNetClass::Excluded)].Nets, 4u);
  size_t nets = 0;
  for (const TClassCount& c : coverage) nets += c.Nets;
  // The totals add up to the net count, so each net is counted in exactly one class.
  EXPECT_EQ(nets, b.Nets.size());

  ASSERT_EQ(b.Warnings.size(), 1u);
  // U2 pin 100 on /NC is not in the package, so it gives the board's only warning and is left out.
  EXPECT_NE(b.Warnings[0].find("U2 pin 100 (net /NC): PL_MCU100's package LQFP100 has no such pin"),
            std::string::npos)
      << b.Warnings[0];
}

TEST(ConnBoard, WhatMakesTheTestUnsafeIsRefused) {
  std::vector<TConnDevice> devices = DemoDevices();
  devices[1].Ref = "U9";
  // A device ref that names no component on the board is refused, and so is the same ref given to
  // two devices.
  EXPECT_THROW(BuildConnBoard(SmallBoard(), devices, {}), EPinloomError);
  devices[1].Ref = devices[0].Ref = "U1";
  EXPECT_THROW(BuildConnBoard(SmallBoard(), devices, {}), EPinloomError);
  // A constraint on a net the netlist does not have is refused.
  EXPECT_THROW(BuildConnBoard(SmallBoard(), DemoDevices(), {{"/NOPE", TConstraintKind::Hold0}}),
               EPinloomError);

  // A device without a BSDL file, and one no component matches, leave their pins out.
  devices = DemoDevices();
  devices[2] = TConnDevice{};
  devices[2].Position = 2;
  devices[2].Ref = "U3";
  devices[0].Entity = "SOMETHING_ELSE";
  const TConnBoard b = BuildConnBoard(SmallBoard(), devices, {});
  // /B0 joins only U1 and U3; with both devices left out it has no boundary-scan pin left.
  EXPECT_EQ(b.Nets[NetOf(b, "/B0")].Class, TNetClass::Untestable);
  // Three warnings, where the intact board gives one.
  EXPECT_EQ(b.Warnings.size(), 3u);
}

TEST(ConnBoard, Constraints) {
  // Lines starting with '#' or ';', blank lines, CRLF, spaces around '=' and mixed-case kinds are
  // accepted. The split falls on the last '=', so "/X=Y=ignore" names net "/X=Y".
  const auto c = ParseConstraints("# comment\n/A=hold0\r\n ; other\n\n/B = NoDrive\n/X=Y=ignore\n");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].Net, "/A");
  EXPECT_EQ(c[1].Kind, TConstraintKind::NoDrive);
  EXPECT_EQ(c[2].Net, "/X=Y");
  // A line without '=', a kind that is not known, and an empty net name are each refused.
  for (const char* bad : {"/A", "/A=sometimes", "=hold1"})
    EXPECT_THROW(ParseConstraints(bad), EPinloomError) << bad;
}

TEST(ConnBoard, PowerNetNames) {
  // Ground names are matched anywhere in the name; supply names and voltages with or without a
  // sign are matched too.
  for (const char* name :
       {"GND", "/sub/GNDA", "AGND", "VSS", "VCC_IO", "VDD", "+3V3", "+5V", "-12V", "1V8", "VBAT"})
    EXPECT_TRUE(IsPowerNetName(name)) << name;
  // Signal names, a name starting with V that is not a supply, a sign followed by letters, and a
  // lone V are not power nets.
  for (const char* name : {"/SDA", "VREF_SENSE_X", "/TOUT0", "+EN", "V"})
    EXPECT_FALSE(IsPowerNetName(name)) << name;
  EXPECT_TRUE(IsGroundNetName("/p/PGND"));
  EXPECT_FALSE(IsGroundNetName("+3V3"));
}

// ---- the patterns -----------------------------------------------------------------

TEST(ConnPatterns, CodesTurnsAndNoContention) {
  const TConnBoard b = Board();
  const TTestPlan plan = GeneratePatterns(b);
  // 8 testable and 2 drive-only nets: k = ceil(log2(12)) = 4.
  EXPECT_EQ(plan.CodedNets, 10u);
  EXPECT_EQ(plan.CodeBits, 4u);
  EXPECT_TRUE(plan.ReleaseVector);
  // Nine vectors in all, and the release vector is the last one.
  EXPECT_EQ(plan.VectorCount(), 9u);
  std::set<uint64_t> codes;
  for (size_t n = 0; n < b.Nets.size(); ++n) {
    // A code of 0 marks a net that gets no code.
    if (plan.Code[n] == 0) continue;
    // The all-ones code of the 4 bits (15) is never handed out, and each code given is unique.
    EXPECT_NE(plan.Code[n], 15u);
    EXPECT_TRUE(codes.insert(plan.Code[n]).second);
  }

  TBoardUnderTest board(b, plan);
  board.Run();
  EXPECT_EQ(board.Contentions(), 0u);
  // For each (net, pin), the number of vectors in which that pin drove on the simulated board.
  std::map<std::pair<size_t, size_t>, size_t> drove;  // (net, pin) -> vectors
  for (size_t v = 0; v < plan.VectorCount(); ++v) {
    for (size_t n = 0; n < b.Nets.size(); ++n) {
      const std::vector<size_t>& driving = board.Driving[v][n];
      for (const size_t p : driving) ++drove[{n, p}];
      // The plan says who drives, and exactly that one does.
      const int32_t d = plan.Driver[v][n];
      // /LED is left out of this check; its drivers are checked on their own below.
      if (d >= 0 && b.Nets[n].Name != "/LED") {
        EXPECT_EQ(driving, std::vector<size_t>{static_cast<size_t>(d)})
            << b.Nets[n].Name << " " << v;
      }
    }
  }
  // Every driver of the shared nets drives in some vector, both levels of some bit.
  for (const char* name : {"/B0", "/B1", "/B2"}) {
    const size_t n = NetOf(b, name);
    for (size_t p = 0; p < b.Nets[n].Pins.size(); ++p)
      EXPECT_GE((drove[{n, p}]), 2u) << name << " pin " << p;
  }
  // Held at 1 throughout; never driven where the user said so, nor by a driver fighting
  // one that cannot be switched off.
  const size_t hold = NetOf(b, "/HOLD");
  for (size_t v = 0; v < plan.VectorCount(); ++v) {
    // /HOLD's single pin drives in every vector, and the plan sets its output cell to 1 each time.
    EXPECT_EQ(board.Driving[v][hold].size(), 1u);
    EXPECT_EQ(plan.Drive[v][0][static_cast<size_t>(b.Nets[hold].Pins[0].Cells.Output)], 1);
  }
  // /ND's only U1 pin and /LED's second pin never drive in any vector.
  EXPECT_EQ(drove.count({NetOf(b, "/ND"), 0}), 0u);
  EXPECT_EQ(drove.count({NetOf(b, "/LED"), 1}), 0u);
  EXPECT_FALSE(plan.Notes.empty());
  // The released vector lets the pulled nets float to their pulls.
  EXPECT_EQ(plan.Expected.back()[NetOf(b, "/L0")], 0);
  EXPECT_EQ(plan.Expected.back()[NetOf(b, "/B1")], 1);
  // /BTN has a pull but no driver that the test switches, so it is known only in the release
  // vector.
  EXPECT_EQ(plan.Expected.back()[NetOf(b, "/BTN")], 1);
  // A connector on the net may drive it: its level is not known, pull or not.
  EXPECT_EQ(plan.Expected.back()[NetOf(b, "/EXT")], -1);
}

TEST(ConnPatterns, DriversSharingAControlCellTakeTurnsTogether) {
  // D00 and D01 share a control cell; each is wired to a CPLD pin of its own control.
  TNetlist n = SmallBoard();
  // Each net ties an MCU data pin to a CPLD pin; /Z also ties in a U3 pin, which gives it three
  // drivers.
  n.Nets = {Net("/X", {{"U2", "33"}, {"U1", "10"}}), Net("/Y", {{"U2", "34"}, {"U1", "11"}}),
            Net("/Z", {{"U2", "35"}, {"U1", "12"}, {"U3", "5"}})};
  const TConnBoard b = BuildConnBoard(n, DemoDevices(), {});
  const TTestPlan plan = GeneratePatterns(b);
  TBoardUnderTest board(b, plan);
  board.Run();
  // Contention is read after the first Run. The second Run, which feeds the diagnosis, adds its
  // own entries to the same counters.
  EXPECT_EQ(board.Contentions(), 0u);
  EXPECT_EQ(plan.CodeBits, 3u);  // the three drivers of /Z need three slots
  const TDiagnosis good = Diagnose(b, plan, board.Run());
  EXPECT_TRUE(good.Passed()) << good.Findings.front().Text;
}

// ---- the diagnosis ----------------------------------------------------------------

TEST(ConnDiagnosis, AGoodBoardPasses) {
  const TConnBoard b = Board();
  const TTestPlan plan = GeneratePatterns(b);
  const TDiagnosis d = Diagnose(b, plan, TBoardUnderTest(b, plan).Run());
  EXPECT_TRUE(d.Passed()) << d.Findings.front().Text;
  // /BTN is observe-only yet passes, because its pull gives a known level in the release vector.
  // /EXT has a connector, so its level stays unknown and the net is not tested.
  for (const char* name : {"/L0", "/B0", "/B2", "/TX", "/D0", "/BTN"})
    EXPECT_EQ(d.Verdict[NetOf(b, name)], TNetVerdict::Passed) << name;
  for (const char* name : {"/A0", "/NC", "/HOLD", "GND", "/EXT"})
    EXPECT_EQ(d.Verdict[NetOf(b, name)], TNetVerdict::NotTested) << name;
}

TEST(ConnDiagnosis, EachFaultIsNamedByNetAndPin) {
  struct TCase {
    TFault Fault;
    TFindingKind Kind;
    std::string Text;
  };
  // Each case gives the fault to inject, the kind of the single finding expected, and its exact
  // text. An empty text checks only the kind.
  const std::vector<TCase> cases = {
      {Stuck("/L1", 0), TFindingKind::StuckAt0,
       // Without a pull, a cut-off driver or receiver may float at 0 as well.
       "/L1 stuck at 0 (or open on net /L1: U2 pin 60 (TOUT1) or U2 pin 66 (TIN1))"},
      {Stuck("/L0", 1), TFindingKind::StuckAt1,
       "/L0 stuck at 1 (or open: U2 pin 65 (TIN0) does not follow net /L0 driven by U2 pin 59 "
       "(TOUT0))"},
      {Stuck("/B2", 1), TFindingKind::StuckAt1, "/B2 stuck at 1"},
      {Open("/B2", 1), TFindingKind::OpenDriver,
       "open: U3 pin 3 (P02) drives net /B2 but no receiver sees it"},
      {Open("/D0", 0), TFindingKind::Open, ""},  // a lone pin cut off: nothing to see
      {Open("/L0", 1), TFindingKind::StuckAt1,   // floats at 1, the pull says 0
       "/L0 stuck at 1 (or open: U2 pin 65 (TIN0) does not follow net /L0 driven by U2 pin 59 "
       "(TOUT0))"},
      {Open("/L0", 0), TFindingKind::StuckAt0,  // the net falls to its pull
       "/L0 stuck at 0 (or open on net /L0: U2 pin 59 (TOUT0) or U2 pin 65 (TIN0))"},
      {Open("/B0", 0), TFindingKind::Open, "open on net /B0: U1 pin 1 (IO00) or U3 pin 1 (P00)"},
      {Short("/L1", "/TX", TShortKind::WiredAnd), TFindingKind::Short,
       "short: /L1 and /TX (wired-AND)"},
      {Short("/B0", "/L0", TShortKind::WiredOr), TFindingKind::Short,
       "short: /L0 and /B0 (wired-OR)"},
      {Short("/TX", "/B2", TShortKind::Dominant), TFindingKind::Short,
       "short: /TX and /B2 (/TX dominant)"},
      {Short("/A0", "/L1", TShortKind::WiredAnd), TFindingKind::Short,
       "short: /L1 and /A0 (wired-AND)"},
      {Short("/BTN", "/TX", TShortKind::WiredAnd), TFindingKind::Short, ""},
  };
  const TConnBoard b = Board();
  const TTestPlan plan = GeneratePatterns(b);
  for (const TCase& c : cases) {
    // The fault kind is printed as its enum number, with the net name, to tell failing cases
    // apart.
    const std::string what = c.Fault.Net + " " + std::to_string(c.Fault.Kind);
    const TDiagnosis d = Diagnose(b, plan, TBoardUnderTest(b, plan, c.Fault).Run());
    // An open with no text expected must leave the board passing.
    if (c.Text.empty() && c.Fault.Kind == TFault::Open) {
      EXPECT_TRUE(d.Passed()) << what;  // D00 reads its own drive whether on the net or not
      continue;
    }
    // Exactly one finding per fault. On failure the first two are printed.
    ASSERT_EQ(d.Findings.size(), 1u)
        << what << ": " << (d.Findings.empty() ? "" : d.Findings[0].Text)
        << (d.Findings.size() > 1 ? " | " + d.Findings[1].Text : "");
    EXPECT_EQ(d.Findings[0].Kind, c.Kind) << what << ": " << d.Findings[0].Text;
    if (!c.Text.empty()) {
      EXPECT_EQ(d.Findings[0].Text, c.Text) << what;
    }
    // The faulted net or, for a short, the other net must be marked Failed.
    EXPECT_EQ(d.Verdict[NetOf(b, c.Fault.Net)] == TNetVerdict::Failed ||
                  d.Verdict[NetOf(b, c.Fault.Other.empty() ? c.Fault.Net : c.Fault.Other)] ==
                      TNetVerdict::Failed,
              true)
        << what;
  }
}

TEST(ConnDiagnosis, CapturesOfTheWrongShapeAreRefused) {
  const TConnBoard b = Board();
  const TTestPlan plan = GeneratePatterns(b);
  TCaptures captures = TBoardUnderTest(b, plan).Run();
  // Captures with one vector too few are refused.
  captures.pop_back();
  EXPECT_THROW(Diagnose(b, plan, captures), EPinloomError);
  captures = TBoardUnderTest(b, plan).Run();
  // So is a device row one cell short.
  captures[0][1].pop_back();
  EXPECT_THROW(Diagnose(b, plan, captures), EPinloomError);
}

}  // namespace
