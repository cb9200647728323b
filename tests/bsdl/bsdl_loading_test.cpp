/*
 * Checks how the session loads a BSDL file into the interpreter window and the settings pages, and
 * how that window searches and edits its cell list. BSDLLoadingTest writes each file into its own
 * temporary directory, calls session.LoadBsdl, and reads the window's cell list, caption, file
 * name and log and the 64 pin lists in TPageSettings. InputChip generates register text of input
 * cells for the table-driven cases. BSDLWindowTest skips parsing, assigns cell states straight to
 * CellList(), then drives the search box, the search button and double clicks.
 */
#include <gtest/gtest.h>

#include "support/bsdl_fixtures.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pinloom_error.h"
#include "support/fifo.h"
#include "support/session_fixture.h"

namespace {

namespace fs = std::filesystem;

// A register of `ports` input cells P00, P01, ... (several cells per port when
// `cellsPerPort` > 1) in a BOUNDARY_LENGTH of `length` (at least the number of cells).
std::string InputChip(int ports, int cellsPerPort, int length) {
  std::string text = "attribute BOUNDARY_LENGTH of X : entity is " + std::to_string(length) +
                     ";\nattribute BOUNDARY_REGISTER of X : entity is\n";
  const int cells = ports * cellsPerPort;
  for (int k = 0; k < cells; ++k) {
    // Integer division spreads the cells over ports: with two cells per port, cells 0 and 1 both
    // name P00 and cells 118 and 119 name P59.
    const int port = k / cellsPerPort;
    // Ports below 10 get a leading zero; every entry line but the last ends in `," &`, and the
    // last closes the attribute with `";`.
    text += "  \"" + std::to_string(k) + " (BC_1, P" + (port < 10 ? "0" : "") +
            std::to_string(port) + ", INPUT, X)" + (k + 1 < cells ? ",\" &\n" : "\";\n");
  }
  return text;
}

class BSDLLoadingTest : public SessionFixture {
 protected:
  void SetUp() override {
    // The directory name carries the random seed and the test's name, so tests of this fixture
    // never share a directory.
    dir_ = fs::temp_directory_path() /
           ("pinloom_bsdl_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    // Binary mode writes the text byte for byte, so a test's line ends reach the parser as
    // written.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  TFrm_BSDLFile& bsdl = session.Bsdl();
  TPageSettings& pages = session.Settings();
  fs::path dir_;
};

std::vector<std::string> RowTexts(const TListView& list, int row) {
  std::vector<std::string> texts{list.Row(row).Caption};
  for (const std::string& s : list.Row(row).SubItems) texts.push_back(s);
  return texts;
}

TEST_F(BSDLLoadingTest, DemoChipFillsTheCellListAndThePinLists) {
  const std::string path = Write("demo.bsd", kDemoChip);
  int listNotifications = 0;
  bsdl.ListBoundaryScanCells.Subscribe([&](TChange) { ++listNotifications; });

  ASSERT_TRUE(session.LoadBsdl(path));

  const TListView& list = bsdl.ListBoundaryScanCells;
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(listNotifications, 1);
  using Row = std::vector<std::string>;
  // The ten texts are the cell's eight fields, then its value (empty when it has none) and its
  // direction text, "-" for the two non-control cells and empty for the CONTROL cell.
  EXPECT_EQ(RowTexts(list, 0), (Row{"0", "BC_1", "PA1", "INPUT", "X", "", "", "", "", "-"}));
  EXPECT_EQ(RowTexts(list, 1), (Row{"1", "BC_1", "PA0", "OUTPUT3", "X", "2", "1", "Z", "", "-"}));
  EXPECT_EQ(RowTexts(list, 2), (Row{"2", "BC_1", "*", "CONTROL", "1", "", "", "", "", ""}));
  EXPECT_EQ(bsdl.Caption(), "BSDL File Interpreter: " + path + " - Cells (3)");
  EXPECT_EQ(bsdl.BSDLFileName, path);
  // Besides the parser's own lines, a load through the session adds the Parse line before them and
  // the End Parsing line after.
  EXPECT_EQ(LogEntries(), (std::vector<std::pair<std::string, TColor>>{
                              {"BSDL-> Parse: " + path, clGray},
                              {"BSDL-> Removing comments...", clGray},
                              {"Entity: DEMO_CHIP", clGreen},
                              {"frequency: 1000000", clGreen},
                              {"IR-Len: 2", clGray},
                              {"JTAG-Ports: TDI TCK ", clGreen},
                              {"BSDL-> End Parsing: " + path, clGray},
                          }));

  // The 64 pin lists: SPI, counter bits, NOR address, data and control lines.
  const std::vector<std::string> ports{"PA0", "PA1"};
  const std::vector<std::string> withNotConnected{"-> NOT CONNECTED", "PA0", "PA1"};
  for (size_t n = 0; n < TPageSettings::kPinLists; ++n) {
    const TChoice& list = pages.Pins[n];
    const bool notConnected = n == 61 || n == 62 || n == 63;
    EXPECT_EQ(list.Items, notConnected ? withNotConnected : ports) << n;
    std::string selected;
    // With only two ports, six lists get a default; every other list selects nothing.
    if (n == 0 || n == 4 || n == 10) selected = "PA0";
    if (n == 1 || n == 5 || n == 11) selected = "PA1";
    EXPECT_EQ(list.Text(), selected) << n;
  }
}

TEST_F(BSDLLoadingTest, DefaultSelectionsFollowTheTable) {
  // 60 ports with two cells each: each port listed once.
  session.LoadBsdl(Write("wide.bsd", InputChip(60, 2, 120)));
  ASSERT_EQ(pages.SpiPin(0).Count(), 60);
  auto port = [](int k) { return std::string("P") + (k < 10 ? "0" : "") + std::to_string(k); };
  // The defaults run across the lists in order: NorData continues where NorAddress stops, bit 0 at
  // P32 and bit 15 at P47, and NorControl starts at P48.
  const std::vector<std::pair<const TChoice*, std::string>> expected = {
      {&pages.SpiPin(0), port(0)},      {&pages.SpiPin(3), port(3)},
      {&pages.CounterBit(5), port(5)},  {&pages.NorAddress(31), port(31)},
      {&pages.NorData(0), port(32)},    {&pages.NorData(15), port(47)},
      {&pages.NorControl(0), port(48)}, {&pages.NorControl(2), port(50)},
      {&pages.NorControl(3), port(50)},  // behind "-> NOT CONNECTED"
      {&pages.NorControl(5), port(52)},
  };
  for (const auto& [list, text] : expected) EXPECT_EQ(list->Text(), text) << text;

  // Fewer ports than positions: those lists select nothing.
  session.LoadBsdl(Write("narrow.bsd", InputChip(3, 1, 3)));
  EXPECT_EQ(pages.SpiPin(2).Text(), "P02");
  EXPECT_EQ(pages.SpiPin(3).Index, -1);
  EXPECT_EQ(pages.CounterBit(3).Index, -1);
  EXPECT_EQ(pages.NorControl(3).Index, -1);
  EXPECT_EQ(pages.NorData(0).Index, -1);
}

TEST_F(BSDLLoadingTest, UndescribedCellsShowEmptyRows) {
  // A length of 4 with two entries leaves cells 2 and 3 undescribed, yet all four rows are listed.
  session.LoadBsdl(Write("short.bsd", InputChip(2, 1, 4)));
  const TListView& list = bsdl.ListBoundaryScanCells;
  ASSERT_EQ(list.Count(), 4);
  // Num 0 and empty texts, as an element that no entry describes holds.
  EXPECT_EQ(RowTexts(list, 3),
            (std::vector<std::string>{"0", "", "", "", "", "", "", "", "", "-"}));
  // The two undescribed cells show up in the pin list as a single empty item beside the two ports.
  EXPECT_EQ(pages.NorControl(0).Items, (std::vector<std::string>{"", "P00", "P01"}));
}

TEST_F(BSDLLoadingTest, ReloadDiscardsValuesAndPinChoices) {
  const std::string path = Write("demo.bsd", kDemoChip);
  session.LoadBsdl(path);
  // Sets a value and picks the second SpiPin item; the reload below must drop both, clearing the
  // value and restoring the default PA0.
  bsdl.CellList().SetValue(0, true);
  pages.SpiPin(0).Select(1);
  session.LoadBsdl(path);
  EXPECT_EQ(bsdl.ListBoundaryScanCells.Cell(0, colValue + 1), "");
  EXPECT_EQ(pages.SpiPin(0).Text(), "PA0");
}

TEST_F(BSDLLoadingTest, MissingFileChangesNothing) {
  // A missing file makes LoadBsdl return false without logging, and InterpretBSDLFile likewise
  // returns false and leaves the caption at its default text.
  EXPECT_FALSE(session.LoadBsdl((dir_ / "absent.bsd").string()));
  EXPECT_TRUE(LogMessages().empty());
  EXPECT_FALSE(bsdl.InterpretBSDLFile((dir_ / "absent.bsd").string()));
  EXPECT_EQ(bsdl.Caption(), "BSDL File Interpreter");
}

TEST_F(BSDLLoadingTest, FailedParseEmptiesCellsAndListButKeepsThePinLists) {
  session.LoadBsdl(Write("demo.bsd", kDemoChip));
  // The second entry lacks the space after its number, so the parse throws there, after both
  // length lines have been read.
  const std::string bad = Write("bad.bsd",
                                "attribute INSTRUCTION_LENGTH of X : entity is 5;\n"
                                "attribute BOUNDARY_LENGTH of X : entity is 2;\n"
                                "attribute BOUNDARY_REGISTER of X : entity is\n"
                                "  \"1 (BC_1, B, INPUT, X),\" &\n"
                                "  \"0(BC_1, A, INPUT, X)\";\n");
  // Unlike a missing file, a parse error is not reported by a false result: LoadBsdl lets the
  // EPinloomError through.
  try {
    session.LoadBsdl(bad);
    FAIL() << "no error";
  } catch (const EPinloomError& e) {
    EXPECT_STREQ(e.what(), "'0(BC_1' is not a valid integer value");
  }
  EXPECT_TRUE(bsdl.Cells.empty());
  EXPECT_EQ(bsdl.ListBoundaryScanCells.Count(), 0);
  // What was read before the failure stays: IRLength, the file name, a caption without a cell
  // count and the demo's ports in the pin lists, while the cells and the list are emptied.
  EXPECT_EQ(bsdl.IRLength, 5);
  EXPECT_EQ(bsdl.BSDLFileName, bad);
  EXPECT_EQ(bsdl.Caption(), "BSDL File Interpreter: " + bad);
  EXPECT_EQ(pages.SpiPin(0).Items, (std::vector<std::string>{"PA0", "PA1"}));
  EXPECT_EQ(LogMessages().back(), "IR-Len: 5");
}

TEST_F(BSDLLoadingTest, UnreadableFileRaisesTheFileError) {
  const std::string path = (dir_ / "absent.bsd").string();
  try {
    // Called directly, ParseBSDLFile raises the file error with the path and the reason rather
    // than returning false.
    bsdl.ParseBSDLFile(path);
    FAIL() << "no error";
  } catch (const EPinloomError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + path + "\". No such file or directory");
  }
}

// A FIFO is there but cannot be read as a file: the user gets the file error, not a
// program that waits for a writer.
TEST_F(BSDLLoadingTest, FifoGivesTheFileErrorAtOnce) {
  // Loading the demo first shows that the failed FIFO load empties a list that held cells.
  session.LoadBsdl(Write("demo.bsd", kDemoChip));
  const std::string fifo = (dir_ / "fifo.bsd").string();
  ASSERT_TRUE(MakeFifo(fifo));
  const THangGuard guard;
  try {
    session.LoadBsdl(fifo);
    FAIL() << "no error";
  } catch (const EPinloomError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + fifo + "\". Not a regular file");
  }
  EXPECT_EQ(bsdl.BSDLFileName, fifo);
  EXPECT_EQ(bsdl.ListBoundaryScanCells.Count(), 0);
}

// ---- The interpreter window ----

class BSDLWindowTest : public SessionFixture {
 protected:
  TFrm_BSDLFile& bsdl = session.Bsdl();
  TListView& list = bsdl.ListBoundaryScanCells;

  void SetPorts(const std::vector<std::string>& ports) {
    std::vector<TCellState> rows;
    // One INPUT cell per port, numbered by position, with no value and not a control cell; Assign
    // replaces all rows.
    for (size_t k = 0; k < ports.size(); ++k) {
      rows.push_back({{static_cast<int>(k), "BC_1", ports[k], "INPUT", "X", "", "", ""},
                      std::nullopt,
                      TCellDirection::NotControl});
    }
    bsdl.CellList().Assign(rows);
  }
  // One cell whose value and direction read as the texts say ("" none; a value other
  // than "0" is set).
  void SetCell(const std::string& function, const std::string& safe, const std::string& value,
               const std::string& direction) {
    TCellState state{{0, "BC_1", "P", function, safe, "", "", ""}, std::nullopt, {}};
    if (!value.empty()) state.Value = value != "0";
    // "-" maps to not a control cell, "input" and "output" to themselves, and anything else, the
    // empty text included, to unknown.
    state.Direction = direction == "-"        ? TCellDirection::NotControl
                      : direction == "input"  ? TCellDirection::Input
                      : direction == "output" ? TCellDirection::Output
                                              : TCellDirection::Unknown;
    bsdl.CellList().Assign({state});
  }
};

TEST_F(BSDLWindowTest, SearchWalksThroughTheMatchesAndStopsAtTheLast) {
  SetPorts({"PA0", "PA1", "PA10", "PB0"});
  // A lower-case pattern still finds PA1 and PA10, though MatchWildcard itself compares
  // case-sensitively.
  bsdl.txt_signal_name.SetText("pa1*");
  bsdl.BtSearchBSDL.UserClick();
  EXPECT_EQ(list.FirstSelected(), 1);
  EXPECT_EQ(list.TopItem(), 1);
  // Enter searches on from the selected row, moves the selection to PA10 and clears the old one.
  bsdl.txt_signal_name.UserKeyUp(kKeyEnter);
  EXPECT_EQ(list.FirstSelected(), 2);
  EXPECT_FALSE(list.IsSelected(1));
  EXPECT_EQ(list.TopItem(), 2);
  // No match lies after row 2, so the selection stays there.
  bsdl.BtSearchBSDL.UserClick();
  EXPECT_EQ(list.FirstSelected(), 2);
  bsdl.txt_signal_name.SetText("P*");
  bsdl.txt_signal_name.UserKeyUp('A');  // only Enter searches
  EXPECT_EQ(list.FirstSelected(), 2);
  bsdl.txt_signal_name.UserKeyUp(kKeyEnter);
  EXPECT_EQ(list.FirstSelected(), 3);
}

TEST(MatchWildcard, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // `?` takes exactly one character ("PA10" fails "PA?"), `*` may take none ("" matches "*", "AB"
  // matches "A**B"), and the pattern must cover the whole text in the same case ("PA" fails "PA0",
  // "pa0" fails "PA0").
  const Case cases[] = {
      {"PA0", "PA?", true},     {"PA1", "PA?", true},
      {"PA10", "PA?", false},   {"PA0", "P*0", true},
      {"PA10", "P*0", true},    {"PB0", "P*0", true},
      {"PA1", "P*0", false},    {"PA0", "*", true},
      {"", "*", true},          {"PA0", "", false},
      {"", "", true},           {"BABB", "*?B", false},
      {"BABB", "*B", true},     {"BABB", "*AB?", true},
      {"PA0", "PA0", true},     {"PA0", "PA", false},
      {"PA", "PA0", false},     {"PA0", "pa0", false},
      {"ABCABD", "*ABD", true}, {"ABCABD", "A*C*D", true},
      {"AB", "A**B", true},     {"A", "?*", true},
      {"", "?", false},         {"XAYB", "*A*B", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
  }
}

TEST_F(BSDLWindowTest, DoubleClickTogglesValueAndControlDirection) {
  struct Case {
    std::string value, safe, direction;  // before
    std::string newValue, newDirection;  // after
  };
  // Non-control cells: 1 and 0 swap, Z becomes 0, no value stays none, and "-" is kept. CONTROL
  // cells with safe value 1: 0 with unknown direction becomes 1 and input, 1 with input becomes 0
  // and output, and a cell without a value is left as it is.
  const std::vector<Case> cases = {
      {"1", "X", "-", "0", "-"}, {"0", "X", "-", "1", "-"},    {"Z", "X", "-", "0", "-"},
      {"", "X", "-", "", "-"},   {"0", "1", "", "1", "input"}, {"1", "1", "input", "0", "output"},
      {"", "1", "", "", ""},
  };
  for (const Case& c : cases) {
    SetCell("CONTROL", c.safe, c.value, c.direction);
    list.UserDblClick(0);
    EXPECT_EQ(list.Cell(0, colValue + 1), c.newValue) << c.value << "/" << c.direction;
    EXPECT_EQ(list.Cell(0, colDirection + 1), c.newDirection) << c.value << "/" << c.direction;
  }
  // Without a focused row nothing happens.
  SetCell("INPUT", "X", "1", "-");
  bsdl.ListBoundaryScanCellsDblClick();
  EXPECT_EQ(list.Cell(0, colValue + 1), "1");
}

}  // namespace
