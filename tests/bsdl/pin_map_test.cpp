// The PIN_MAP reader and the port-to-cell map: the demo parts, bad pin maps, and every
// file of the vendor corpus.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bsdl/bsdl_parser.h"
#include "bsdl/bsdl_pin_map.h"
#include "bsdl/package_layout.h"
#include "bsdl/port_cells.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "support/bsdl_corpus.h"

namespace {

namespace fs = std::filesystem;

// Tests reading a BSDL file's PIN_MAP into a table of port elements and package pins, and
// resolving ports to boundary-scan cells. Small helpers read a file, run the full BSDL parser for
// its cells only, wrap a port list and a pin-map constant into a minimal entity, and fetch one
// element's pins. The tests cover the demo microcontroller, vector ordering, malformed pin maps
// reported in Problems, files without a pin map, the generic that picks a constant, a 2000-pin
// vector, and a corpus sweep that also lays out each package and checks every cell's port against
// the port list.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The instruction list, IR length and both callbacks are required by ParseBSDLText but thrown away
// here; the callbacks do nothing.
std::vector<TBScan_Cell> ParseCells(const std::string& text) {
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  int32_t irLength = 0;
  ParseBSDLText(
      text, cells, instructions, irLength, [](const std::string&, uint32_t) {}, [] {});
  return cells;
}

// A small file around a port list and a pin map.
std::string Bsdl(const std::string& ports, const std::string& pinMap) {
  // PIN_MAP points at the generic, whose default "PKG" names the constant read. An empty pinMap
  // leaves the constant out, giving a file with no pin map.
  return "entity CHIP is\n generic (PHYSICAL_PIN_MAP : string := \"PKG\");\n port (\n" + ports +
         "\n );\n attribute PIN_MAP of CHIP : entity is PHYSICAL_PIN_MAP;\n" +
         (pinMap.empty() ? "" : " constant PKG : PIN_MAP_STRING := " + pinMap + ";\n") +
         "end CHIP;\n";
}

// On a miss this returns a one-element vector naming the element, so a failing EXPECT_EQ shows
// which entry was absent instead of an empty list.
std::vector<std::string> Pins(const TBSDLPinMap& map, const std::string& element) {
  for (const TPinMapEntry& e : map.Entries)
    if (e.Name() == element) return e.Pins;
  return {"(no entry " + element + ")"};
}

TEST(PinMap, DemoMicrocontroller) {
  const std::string text = ReadText(DemoDirectory() + "pl_mcu100.bsd");
  const TBSDLPinMap map = ReadBSDLPinMap(text);
  EXPECT_EQ(map.Entity, "PL_MCU100");
  EXPECT_EQ(map.Package, "LQFP100");
  // The streamed message is only evaluated when the check fails, that is when Problems is not
  // empty, so front() is never called on an empty vector.
  EXPECT_TRUE(map.Problems.empty()) << map.Problems.front();
  EXPECT_EQ(map.Ports.size(), 94u);
  EXPECT_EQ(map.Entries.size(), 94u);
  EXPECT_EQ(Pins(map, "A00"), std::vector<std::string>{"1"});
  EXPECT_EQ(Pins(map, "VDD"), (std::vector<std::string>{"96", "98"}));
  ASSERT_NE(map.FindPin("65"), nullptr);
  EXPECT_EQ(map.FindPin("65")->Name(), "TIN0");
  EXPECT_EQ(map.FindPin("65")->Mode, TPortMode::In);
  EXPECT_EQ(map.FindPin("100"), nullptr);
  // Entries with several pins, such as VDD with 96 and 98, make the pin names outnumber the 94
  // entries; unbonded pin 100 is not among them.
  EXPECT_EQ(map.PinNames().size(), 96u);

  // Pins resolve to the cells the scans use.
  const TPortCellMap cells(ParseCells(text));
  EXPECT_EQ(cells.Find("TOUT0"), (TPinCells{-1, 74, 73, 0}));
  // Lower-case tin0 still finds the port, so lookups here ignore case. A -1 marks a role the pin
  // has no cell for.
  EXPECT_EQ(cells.Find("tin0"), (TPinCells{80, -1, -1, -1}));
  EXPECT_EQ(cells.Find("D00"), (TPinCells{37, 37, 36, 0}));
  EXPECT_EQ(cells.Find("PIO3"), (TPinCells{104, 106, 105, 0}));
  EXPECT_EQ(cells.Find("USR_LED0"), (TPinCells{-1, 89, -1, -1}));
  EXPECT_EQ(cells.Find("RESET_OUT"), (TPinCells{-1, 119, 119, 1}));  // open drain
  EXPECT_EQ(cells.Find("VDD"), TPinCells{});
  EXPECT_TRUE(cells.Find("PIO3").Releasable());
  // USR_LED0 has an output cell but no control cell, so its driver cannot be released.
  EXPECT_FALSE(cells.Find("USR_LED0").Releasable());
}

TEST(PinMap, VectorsTakeTheirPinsInTheDeclaredOrder) {
  const TBSDLPinMap map =
      ReadBSDLPinMap(Bsdl("  D : inout bit_vector (3 downto 0);\n  A, B : in bit_vector(1 to 2);\n"
                          "  CLK_P, CLK_N : in bit;\n  GND : linkage bit_vector (0 to 2)",
                          "\"D : (10, 11, 12, 13), A : (20,21),\" & -- comment\n"
                          "  \"B:(22 ,23), CLK_P : A1, CLK_N : a2, GND : (30, 31, 32)\""));
  EXPECT_TRUE(map.Problems.empty()) << map.Problems.front();
  // D runs 3 downto 0, so the first listed pin, 10, belongs to D(3) and the last, 13, to D(0). The
  // strings joined by & with a comment between read as one map.
  EXPECT_EQ(Pins(map, "D(3)"), std::vector<std::string>{"10"});
  EXPECT_EQ(Pins(map, "D(0)"), std::vector<std::string>{"13"});
  EXPECT_EQ(Pins(map, "B(2)"), std::vector<std::string>{"23"});
  // Pin a2 is stored upper-cased as A2.
  EXPECT_EQ(Pins(map, "CLK_N"), std::vector<std::string>{"A2"});
  EXPECT_EQ(map.FindPin("31")->Name(), "GND(1)");
  EXPECT_EQ(map.FindPort("d")->Width(), 4u);
}

TEST(PinMap, BadPinMapsKeepWhatTheyCanAndSayWhatTheySkipped) {
  struct TCase {
    const char* Name;
    std::string PinMap;
    size_t Entries;
    const char* Problem;  // a text the problem line holds
  };
  // Entries counts what survives: with the entry without a pin, A plus V's four elements give 5
  // while B is dropped; with the unclosed list only A remains.
  const std::vector<TCase> cases = {
      {"port missing from the port list", "\"A : 1, NOPE : 2, B : 3\"", 3,
       "port NOPE is not in the port list"},
      {"pin named twice", "\"A : 1, B : 1\"", 2, "pin 1 is named twice (A, B); kept for A"},
      {"vector with too few pins", "\"A : 1, V : (2, 3)\"", 3, "V has 4 elements but 2 pins"},
      {"entry without a pin", "\"A : 1, B : , V : (5,6,7,8)\"", 5, "at B was skipped"},
      {"unclosed list", "\"A : 1, V : (5, 6\"", 1, "at V was skipped"},
  };
  for (const TCase& c : cases) {
    const TBSDLPinMap map =
        ReadBSDLPinMap(Bsdl("A : in bit; B : out bit; V : inout bit_vector(0 to 3)", c.PinMap));
    EXPECT_EQ(map.Entries.size(), c.Entries) << c.Name;
    // An ASSERT here ends the whole test at the first case that reports no problem.
    ASSERT_FALSE(map.Problems.empty()) << c.Name;
    EXPECT_NE(map.Problems.front().find(c.Problem), std::string::npos)
        << c.Name << ": " << map.Problems.front();
  }
}

TEST(PinMap, WithoutAPinMapTheTableIsByPort) {
  const TBSDLPinMap map = ReadBSDLPinMap(Bsdl("A : in bit; V : inout bit_vector(1 downto 0)", ""));
  EXPECT_FALSE(map.HasPackage());
  // With no pin map, the port list supplies one entry per element, A then V(1) and V(0) in
  // declared order, each with no pins.
  ASSERT_EQ(map.Entries.size(), 3u);
  EXPECT_EQ(map.Entries[1].Name(), "V(1)");
  EXPECT_TRUE(map.Entries[1].Pins.empty());
  // Empty or non-BSDL text yields an empty table rather than an error.
  EXPECT_TRUE(ReadBSDLPinMap("").Entries.empty());
  EXPECT_TRUE(ReadBSDLPinMap("not a bsdl file at all \" unterminated").Entries.empty());
}

TEST(PinMap, TheGenericChoosesAmongSeveralPackages) {
  std::string text = Bsdl("A : in bit", "\"A : 1\"");
  text.insert(text.find("end CHIP"), " constant OTHER : PIN_MAP_STRING := \"A : B7\";\n");
  EXPECT_EQ(Pins(ReadBSDLPinMap(text), "A"), std::vector<std::string>{"1"});
  // Replacing the quoted default (five characters with its quotes) switches the generic, and so
  // the constant PIN_MAP resolves to, from PKG to OTHER.
  const std::string other = std::string(text).replace(text.find("\"PKG\""), 5, "\"OTHER\"");
  EXPECT_EQ(Pins(ReadBSDLPinMap(other), "A"), std::vector<std::string>{"B7"});
}

TEST(PinMap, TwoThousandPins) {
  std::string map = "\"V : (";
  for (int i = 1; i <= 2000; ++i) map += (i > 1 ? "," : "") + std::to_string(i);
  map += ")\"";
  const TBSDLPinMap read = ReadBSDLPinMap(Bsdl("V : inout bit_vector (1999 downto 0)", map));
  EXPECT_TRUE(read.Problems.empty());
  ASSERT_EQ(read.Entries.size(), 2000u);
  // The vector runs 1999 downto 0, so the last listed pin, 2000, is V(0).
  EXPECT_EQ(read.FindPin("2000")->Name(), "V(0)");
}

// The line scanner's two ways of storing a vector port, undone.
TEST(PortCells, VectorEntriesOfTheLineScannerResolve) {
  // Cells 1 and 2 name D's elements as D(0) and D (1), with and without a space; cell 3 is D(0)'s
  // input.
  const std::string text =
      "entity C is\n attribute BOUNDARY_LENGTH of C : entity is 4;\n"
      " attribute BOUNDARY_REGISTER of C : entity is\n"
      "  \"0 (BC_1, *, CONTROL, 1),\" &\n"
      "  \"1 (BC_1, D(0), OUTPUT3, X, 0, 1, Z),\" &\n"
      "  \"2 (BC_1, D (1), BIDIR, X, 0, 1, Z),\" &\n"
      "  \"3 (BC_1, D(0), INPUT, X)\";\nend C;\n";
  const std::vector<TBScan_Cell> cells = ParseCells(text);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(ReadCellPort(cells[1]), (TCellPort{"D", 0, "OUTPUT3", "X", "0", "1", "Z"}));
  EXPECT_EQ(ReadCellPort(cells[2]), (TCellPort{"D", 1, "BIDIR", "X", "0", "1", "Z"}));
  const TPortCellMap map(cells);
  // D element 0 gathers input cell 3, output cell 1 and control cell 0; asking for the vector D
  // without an index finds no cells.
  EXPECT_EQ(map.Find("D", 0), (TPinCells{3, 1, 0, 1}));
  EXPECT_EQ(map.Find("D", 1), (TPinCells{2, 2, 0, 1}));
  EXPECT_EQ(map.Find("D"), TPinCells{});
}

TEST(PinMapCorpus, EveryPinMapGivesATableAndEveryCellAPort) {
  const fs::path corpus = BsdlCorpusDir();
  // The corpus is optional, so its absence skips rather than fails.
  if (corpus.empty()) GTEST_SKIP() << "no BSDL corpus beside the source tree";
  int withPinMap = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".tsv" ||
        entry.path().extension() == ".md")
      continue;
    const std::string text = ReadText(entry.path());
    const TBSDLPinMap map = ReadBSDLPinMap(text);
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(map.Entity.empty()) << name;
    EXPECT_FALSE(map.Ports.empty()) << name;
    // A file without the literal PIN_MAP_STRING must report no package and skips the pin checks.
    if (text.find("PIN_MAP_STRING") == std::string::npos) {
      EXPECT_FALSE(map.HasPackage()) << name;
      continue;
    }
    ++withPinMap;
    EXPECT_TRUE(map.HasPackage()) << name;
    // A loose lower bound: a real pin map covers more pins than half the ports.
    EXPECT_GT(map.PinNames().size(), map.Ports.size() / 2) << name;
    for (const TPinMapEntry& e : map.Entries) {
      EXPECT_FALSE(e.Pins.empty()) << name << " " << e.Name();
      EXPECT_NE(e.Mode, TPortMode::Unknown) << name << " " << e.Name();
    }
    // Real packages are ball grids or numbered pins, never a plain list.
    const TPackageLayout layout = LayoutPackage(map.PinNames(), map.Package);
    EXPECT_NE(layout.Kind, TPackageKind::List) << name << " " << map.Package;
    EXPECT_EQ(layout.Pins.size(), map.PinNames().size()) << name;
    // Files that leave the package to the user ("UNDEFINED") get the first one, noted.
    for (const std::string& problem : map.Problems)
      if (problem.rfind("PIN_MAP names UNDEFINED", 0) != 0)
        ADD_FAILURE() << name << ": " << problem;

    // Every cell the system's scanner stores names a port element of the port list.
    std::vector<TBScan_Cell> cells;
    // A file the cell parser rejects skips only the cell cross-check; its pin-map checks have
    // already run.
    try {
      cells = ParseCells(text);
    } catch (const EPinloomError&) {
      continue;
    }
    for (const TBScan_Cell& cell : cells) {
      const TCellPort c = ReadCellPort(cell);
      // Cells with no port or with "*" are not tied to a port element.
      if (c.Port.empty() || c.Port == "*") continue;
      const TBSDLPort* port = map.FindPort(c.Port);
      ASSERT_NE(port, nullptr) << name << " cell " << cell.Num << " " << cell.Port;
      // A port declared as a vector must appear in its cells with an index, and a scalar port
      // without one.
      EXPECT_EQ(port->Vector, c.Index >= 0) << name << " cell " << cell.Num;
    }
  }
  std::cout << "corpus: " << withPinMap << " files with a pin map\n";
  // Fewer than 21 files with a pin map means the sweep tested too little to count.
  EXPECT_GT(withPinMap, 20);
}

}  // namespace
