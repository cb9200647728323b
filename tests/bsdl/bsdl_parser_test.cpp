/*
 * Checks ParseBSDLText, which reads BSDL text into boundary cells, instruction opcodes and the
 * instruction length, reports coloured log lines through one callback and each processed line
 * through another, and throws EPinloomError on text it cannot convert; it also checks the helpers
 * PrepareLine and SplitBoundaryEntry. Parse wraps each call, pre-filling the outputs so leftovers
 * would show, and gathers the log, the error text and the count of progress calls into a TParse.
 * Tables of cases cover logged attributes, opcodes, register entries, length changes and failures,
 * and two randomized loops compare SplitBoundaryEntry with a stepwise rewrite.
 */
#include <gtest/gtest.h>

#include "support/bsdl_fixtures.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bsdl/bsdl_parser.h"
#include "bsdl/bsdl_parser_detail.h"
#include "log/uProtocolWindow.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

using TLog = std::vector<std::pair<std::string, TColor>>;

struct TParse {
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  // Starts at -1 so a result shows the parser set it: failure cases that read no length expect 0.
  int32_t irLength = -1;
  TLog log;
  std::optional<std::string> error;
  // Number of calls of the progress callback, ParseBSDLText's last argument.
  int processed = 0;
};

TParse Parse(const std::string& text) {
  TParse r;
  // Leftovers of an earlier parse must all be replaced.
  r.cells.resize(5);
  r.instructions.resize(2);
  try {
    ParseBSDLText(
        text, r.cells, r.instructions, r.irLength,
        [&r](const std::string& m, uint32_t c) { r.log.emplace_back(m, c); },
        [&r] { ++r.processed; });
  } catch (const EPinloomError& e) {
    // The outputs keep whatever the parser had written before the throw, which the failure tests
    // compare.
    r.error = e.what();
  }
  return r;
}

std::vector<std::string> Messages(const TLog& log) {
  std::vector<std::string> out;
  for (const auto& entry : log) out.push_back(entry.first);
  return out;
}

TBScan_Cell Cell(int32_t num, std::string type, std::string port, std::string function,
                 std::string safe, std::string ccell = {}, std::string disval = {},
                 std::string rslt = {}) {
  // ccell, disval and rslt default to empty, as an INPUT or CONTROL entry leaves them.
  return {num, type, port, function, safe, ccell, disval, rslt};
}

// A cell that no entry describes: empty, numbered by its place.
// An element no entry describes: Num 0 and empty texts, wherever it stands.
TBScan_Cell Undescribed() {
  return {};
}

TEST(BSDLParser, DemoChipGivesTheDocumentedResults) {
  const std::string withComment = kDemoChip;
  // The chip without the trailing comment on the pad line must give the same cells, instructions
  // and log.
  const std::string withoutComment = text::ReplaceAll(withComment, "  -- pad A0", "");
  for (const std::string& text : {withComment, withoutComment}) {
    const TParse r = Parse(text);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.irLength, 2);
    EXPECT_EQ(r.instructions, (std::vector<TBScan_InstructionRegister>{
                                  {"EXTEST", "00", 0}, {"SAMPLE", "01", 1}, {"BYPASS", "11", 3}}));
    EXPECT_EQ(r.cells, (std::vector<TBScan_Cell>{
                           Cell(0, "BC_1", "PA1", "INPUT", "X"),
                           Cell(1, "BC_1", "PA0", "OUTPUT3", "X", "2", "1", "Z"),
                           Cell(2, "BC_1", "*", "CONTROL", "1"),
                       }));
    EXPECT_EQ(r.log, (TLog{{"BSDL-> Removing comments...", clGray},
                           {"Entity: DEMO_CHIP", clGreen},
                           {"frequency: 1000000", clGreen},
                           {"IR-Len: 2", clGray},
                           {"JTAG-Ports: TDI TCK ", clGreen}}));
    // Scanned lines 0-4, 8, 9, 13 and the boundary-register lines 9-12.
    EXPECT_EQ(r.processed, 12);
  }
}

TEST(BSDLParser, LineEndsCaseAndTabsDoNotMatter) {
  // Carriage-return line ends, tabs for spaces and a lower-case copy must all give the reference
  // parse; even the logged entity name stays upper case.
  const TParse reference = Parse(kDemoChip);
  const std::vector<std::string> variants = {
      text::ReplaceAll(kDemoChip, "\n", "\r\n"),
      text::ReplaceAll(kDemoChip, "\n", "\r"),
      text::ReplaceAll(kDemoChip, "  ", "\t"),
      text::ReplaceAll(kDemoChip, ", ", ",\t"),
      text::LowerCase(kDemoChip),
  };
  for (const std::string& text : variants) {
    const TParse r = Parse(text);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.cells, reference.cells);
    EXPECT_EQ(r.instructions, reference.instructions);
    EXPECT_EQ(r.log, reference.log);
  }
}

// One-attribute files and the log lines between "Removing comments" and "JTAG-Ports".
struct TLogCase {
  const char* name;
  std::string text;
  TLog expected;
};

TEST(BSDLParser, LoggedAttributes) {
  // TAP_SCAN_RESET set to false adds no TRST; frequencies round half to even, so 2.5 gives 2, 3.5
  // gives 4, -2.5 gives -2 and 25E-1 is 2.5 again; a word or a value too large to convert logs two
  // red lines and falls back to 1000000, yet still lists TCK; IDCODE fragments lose their comments
  // and join into 32 characters; every IS leaves the entity line, the one inside MY_ISO_CHIP
  // included; a -- inside quotes still starts a comment, cutting off true so TDI is not listed.
  const std::vector<TLogCase> cases = {
      {"reset false adds nothing",
       "attribute TAP_SCAN_RESET of TRST : signal is false;\n",
       {{"JTAG-Ports: ", clGreen}}},
      {"all five signals in file order",
       "attribute TAP_SCAN_CLOCK of TCK : signal is (10.0e6, BOTH);\n"
       "attribute TAP_SCAN_RESET of TRST : signal is true;\n"
       "attribute TAP_SCAN_OUT of TDO : signal is true;\n"
       "attribute TAP_SCAN_MODE of TMS : signal is true;\n"
       "attribute TAP_SCAN_IN of TDI : signal is true;\n",
       {{"frequency: 10000000", clGreen}, {"JTAG-Ports: TCK TRST TDO TMS TDI ", clGreen}}},
      {"no exponent, half to even",
       "attribute TAP_SCAN_CLOCK of TCK : signal is (2.5, BOTH);\n"
       "attribute TAP_SCAN_CLOCK of TCK : signal is (3.5, BOTH);\n"
       "attribute TAP_SCAN_CLOCK of TCK : signal is (-2.5, BOTH);\n"
       "attribute TAP_SCAN_CLOCK of TCK : signal is (.5e1, BOTH);\n"
       "attribute TAP_SCAN_CLOCK of TCK : signal is (25E-1, BOTH);\n",
       {{"frequency: 2", clGreen},
        {"frequency: 4", clGreen},
        {"frequency: -2", clGreen},
        {"frequency: 5", clGreen},
        {"frequency: 2", clGreen},
        {"JTAG-Ports: TCK TCK TCK TCK TCK ", clGreen}}},
      {"unconvertible clock",
       "attribute TAP_SCAN_CLOCK of TCK : signal is (unknown, BOTH);\n"
       "attribute TAP_SCAN_CLOCK of TCK : signal is (1.0e999, BOTH);\n",
       {{"BSDL-> Error on parsing TCK", clRed},
        {"BSDL-> TCK set to: 1000000", clRed},
        {"frequency: 1000000", clGreen},
        {"BSDL-> Error on parsing TCK", clRed},
        {"BSDL-> TCK set to: 1000000", clRed},
        {"frequency: 1000000", clGreen},
        {"JTAG-Ports: TCK TCK ", clGreen}}},
      {"idcode fragments with comments",
       "attribute IDCODE_REGISTER of X : entity is\n"
       "  \"XXXX\" &          -- version\n"
       "  \"0001010\" &       -- part\n"
       "  \"000010100\" &\t-- more\n"
       "  \"00001001001\" &   -- manufacturer\n"
       "  \"1\";              -- required\n",
       {{"IDCode: XXXX0001010000010100000010010011", clGreen}, {"JTAG-Ports: ", clGreen}}},
      {"every IS of the entity line removed",
       "entity MY_ISO_CHIP is\n",
       {{"Entity: MY_O_CHIP", clGreen}, {"JTAG-Ports: ", clGreen}}},
      {"a line longer than any before",
       "entity E is\nentity " + std::string(3000, 'X') + " is -- " + std::string(700, '-') + "\n",
       {{"Entity: E", clGreen},
        {"Entity: " + std::string(3000, 'X'), clGreen},
        {"JTAG-Ports: ", clGreen}}},
      {"comment inside a string cuts the line",
       "attribute TAP_SCAN_IN of TDI : signal is \"--\" true;\n",
       {{"JTAG-Ports: ", clGreen}}},
  };
  for (const TLogCase& c : cases) {
    const TParse r = Parse(c.text);
    ASSERT_FALSE(r.error) << c.name << ": " << *r.error;
    // Every parse logs the comment-removal line first, so each case lists only what follows it.
    TLog expected{{"BSDL-> Removing comments...", clGray}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(r.log, expected) << c.name;
  }
}

struct TInstructionCase {
  const char* name;
  std::string text;
  std::vector<TBScan_InstructionRegister> expected;
};

TEST(BSDLParser, InstructionTable) {
  // Only the first of several opcodes counts, 001001 giving 9; an instruction on the attribute
  // line takes all of that line before its parenthesis, spaces and quote removed, as its name;
  // only the first instruction of a line is read; a 40-bit opcode keeps its text but only its low
  // 32 bits, 0101 giving 5; digits other than 0 and 1 are OR-ed in at their place, so "21" gives
  // 2<<1 | 1 = 5; a line without a parenthesis adds nothing, while () adds an empty opcode of
  // value 0.
  const std::vector<TInstructionCase> cases = {
      {"several opcodes keep the first",
       "attribute INSTRUCTION_OPCODE of X : entity is\n"
       "  \"IDCODE (001001, 001010),\" &\n"
       "  \"BYPASS (111111)\";\n",
       {{"IDCODE", "001001", 9}, {"BYPASS", "111111", 63}}},
      {"first instruction on the attribute line",
       "attribute INSTRUCTION_OPCODE of DEMO_CHIP : entity is \"BYPASS (11),\" &\n"
       "  \"EXTEST (00)\";\n",
       {{"ATTRIBUTEINSTRUCTION_OPCODEOFDEMO_CHIP:ENTITYISBYPASS", "11", 3}, {"EXTEST", "00", 0}}},
      {"only the first instruction of a line",
       "attribute INSTRUCTION_OPCODE of X : entity is\n"
       "  \"EXTEST (00), SAMPLE (01)\";\n",
       {{"EXTEST", "00", 0}}},
      {"longer than 32 bits keeps the text and the low 32 bits",
       "attribute INSTRUCTION_OPCODE of X : entity is\n"
       "  \"WIDE (1111000000000000000000000000000000000101)\";\n",
       {{"WIDE", "1111000000000000000000000000000000000101", 5}}},
      {"32 bits",
       "attribute INSTRUCTION_OPCODE of X : entity is\n"
       "  \"TOP (10000000000000000000000000000001)\";\n",
       {{"TOP", "10000000000000000000000000000001", static_cast<int32_t>(0x80000001u)}}},
      {"digits other than 0 and 1 are OR-ed in place",
       "attribute INSTRUCTION_OPCODE of X : entity is\n  \"ODD (21)\";\n",
       {{"ODD", "21", 5}}},
      {"a line without parenthesis yields nothing, an empty opcode is kept",
       "attribute INSTRUCTION_OPCODE of X : entity is\n"
       "  \"BYPASS\" &\n"
       "  \"EMPTY ()\";\n",
       {{"EMPTY", "", 0}}},
  };
  for (const TInstructionCase& c : cases) {
    const TParse r = Parse(c.text);
    ASSERT_FALSE(r.error) << c.name << ": " << *r.error;
    EXPECT_EQ(r.instructions, c.expected) << c.name;
  }
}

// The BOUNDARY_LENGTH line right after the opcode attribute's closing line is still read, giving
// two cells, and so is INSTRUCTION_LENGTH after the IDCODE's closing line.
TEST(BSDLParser, AttributeRightAfterTheLastLineOfAnotherIsRead) {
  const TParse r = Parse(
      "attribute INSTRUCTION_OPCODE of X : entity is\n"
      "  \"BYPASS (1)\";\n"
      "attribute BOUNDARY_LENGTH of X : entity is 2;\n"
      "attribute IDCODE_REGISTER of X : entity is\n"
      "  \"0001\";\n"
      "attribute INSTRUCTION_LENGTH of X : entity is 1;\n");
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.cells.size(), 2u);
  EXPECT_EQ(r.irLength, 1);
  EXPECT_EQ(Messages(r.log),
            (std::vector<std::string>{"BSDL-> Removing comments...", "IDCode: 0001", "IR-Len: 1",
                                      "JTAG-Ports: "}));
}

struct TBoundaryCase {
  const char* name;
  std::vector<std::string> entries;  // the lines after the attribute line
  std::vector<TBScan_Cell> expected;
};

TEST(BSDLParser, BoundaryRegisterEntries) {
  const TBScan_Cell none = Undescribed();
  // Two entries on one line run together because the split removes "),", turns " (" into a comma
  // and drops spaces, so "X), 1 (BC_2" becomes the safe value X1 followed by BC_2; a line ending
  // in its quote, with the & on the next line, gives no cell; D(0) loses its closing parenthesis
  // and the comma after it, so the port reads D(0OUTPUT3 and later fields move one place left;
  // fields past the eighth are ignored; a later entry replaces an earlier one for its number; 3
  // and -1 fall outside a length of 3.
  const std::vector<TBoundaryCase> cases = {
      {"two entries on a line run together",
       {"\"0 (BC_1, PA1, INPUT, X), 1 (BC_2, PA2, OUTPUT2, 1)\";"},
       {Cell(0, "BC_1", "PA1", "INPUT", "X1", "BC_2", "PA2", "OUTPUT2"), none, none}},
      {"closing quote last on the line yields no cell",
       {"\"0 (BC_1, PA1, INPUT, X)\"", "& \"1 (BC_1, PA2, INPUT, X)\";"},
       {none, Cell(1, "BC_1", "PA2", "INPUT", "X"), none}},
      {"indexed port is garbled",
       {"\"2 (BC_1, D(0), OUTPUT3, X, 6, 1, Z)\";"},
       {none, none, Cell(2, "BC_1", "D(0OUTPUT3", "X", "6", "1", "Z", "")}},
      {"text after the eighth field is ignored",
       {"\"1 (BC_1, P, OUTPUT3, X, 0, 1, Z, EXTRA, MORE)\";"},
       {none, Cell(1, "BC_1", "P", "OUTPUT3", "X", "0", "1", "Z"), none}},
      {"entries in any order, a later one for the same number wins",
       {"\"2 (BC_1, C, INPUT, X),\" &", "\"0 (BC_1, A, INPUT, X),\" &",
        "\"2 (BC_4, C2, INPUT, 0)\";"},
       {Cell(0, "BC_1", "A", "INPUT", "X"), none, Cell(2, "BC_4", "C2", "INPUT", "0")}},
      {"numbers outside the register are dropped",
       {"\"3 (BC_1, A, INPUT, X),\" &", "\"-1 (BC_1, B, INPUT, X),\" &",
        "\"1 (BC_1, C, INPUT, X)\";"},
       {none, Cell(1, "BC_1", "C", "INPUT", "X"), none}},
  };
  for (const TBoundaryCase& c : cases) {
    // Each case is wrapped in a length of 3 and the register header, every entry line indented by
    // two spaces.
    std::string text =
        "attribute BOUNDARY_LENGTH of X : entity is 3;\n"
        "attribute BOUNDARY_REGISTER of X : entity is\n";
    for (const std::string& line : c.entries) text += "  " + line + "\n";
    const TParse r = Parse(text);
    ASSERT_FALSE(r.error) << c.name << ": " << *r.error;
    EXPECT_EQ(r.cells, c.expected) << c.name;
  }
}

TEST(BSDLParser, CellsWithoutRoomAreDroppedWithAWarning) {
  // Entries beyond the length are dropped; a second length resizes and keeps what fits;
  // lengths no device has are ignored.
  const TParse r = Parse(
      "attribute BOUNDARY_LENGTH of X : entity is 2;\n"
      "attribute BOUNDARY_REGISTER of X : entity is\n"
      "  \"0 (BC_1, A, INPUT, X),\" &\n"
      "  \"1 (BC_1, B, INPUT, X),\" &\n"
      "  \"7 (BC_1, C, INPUT, X),\" &\n"
      "  \"-2 (BC_1, D, INPUT, X)\";\n"
      "attribute BOUNDARY_LENGTH of X : entity is 1;\n"
      "attribute BOUNDARY_LENGTH of X : entity is -4;\n"
      "attribute BOUNDARY_LENGTH of X : entity is 99999999;\n");
  ASSERT_FALSE(r.error) << *r.error;
  // Only cell 0 is left: 7 and -2 never fit, the length of 1 cuts cell 1, and the two later
  // lengths are refused, so the length stays 1.
  EXPECT_EQ(r.cells, (std::vector<TBScan_Cell>{Cell(0, "BC_1", "A", "INPUT", "X")}));
  // The cut drops cell 1 without a warning; only the out-of-range numbers and lengths warn, in
  // file order.
  EXPECT_EQ(r.log,
            (TLog{
                {"BSDL-> Removing comments...", clGray},
                {"BSDL-> Cell number 7 outside the boundary register, entry dropped", clOrange},
                {"BSDL-> Cell number -2 outside the boundary register, entry dropped", clOrange},
                {"BSDL-> Boundary length -4 out of range, ignored", clOrange},
                {"BSDL-> Boundary length 99999999 out of range, ignored", clOrange},
                {"JTAG-Ports: ", clGreen},
            }));
}

// Lengths that change between and after the entries: a cut clears the cells beyond it
// for good, and a number described twice keeps the later entry with a warning.
TEST(BSDLParser, LengthChangesAndRepeatedNumbers) {
  const std::string length3 = "attribute BOUNDARY_LENGTH of X : entity is 3;\n";
  // Builds one register attribute; every entry but the last ends in `," &` and the last closes
  // with `";`.
  auto reg = [](const std::vector<std::string>& entries) {
    std::string text = "attribute BOUNDARY_REGISTER of X : entity is\n";
    for (size_t n = 0; n < entries.size(); ++n) {
      text += "  \"" + entries[n] + (n + 1 < entries.size() ? ",\" &\n" : "\";\n");
    }
    return text;
  };
  const std::string a = "0 (BC_1, A, INPUT, X)";
  const std::string b = "1 (BC_1, B, INPUT, X)";
  const std::string c = "2 (BC_1, C, INPUT, X)";
  const std::string c2 = "2 (BC_2, C2, OUTPUT2, 1)";
  struct TCase {
    const char* name;
    std::string text;
    std::vector<TBScan_Cell> expected;
    std::vector<std::string> warnings;
  };
  // Cutting to 1 and growing back to 3 leaves cells 1 and 2 undescribed whatever order they were
  // given in; after a cut to 2, describing cell 2 again is no repeat and warns nothing; describing
  // a number twice, cell 1 within one attribute or cell 2 across two, keeps the later entry with
  // one orange warning.
  const std::vector<TCase> cases = {
      {"cut cells do not come back",
       length3 + reg({a, b, c}) + "attribute BOUNDARY_LENGTH of X : entity is 1;\n" + length3,
       {Cell(0, "BC_1", "A", "INPUT", "X"), Undescribed(), Undescribed()},
       {}},
      {"cells described in any order are cut alike",
       length3 + reg({c, a, b}) + "attribute BOUNDARY_LENGTH of X : entity is 1;\n" + length3,
       {Cell(0, "BC_1", "A", "INPUT", "X"), Undescribed(), Undescribed()},
       {}},
      {"a cut cell described anew is no repeat",
       length3 + reg({a, c}) + "attribute BOUNDARY_LENGTH of X : entity is 2;\n" + length3 +
           reg({c2}),
       {Cell(0, "BC_1", "A", "INPUT", "X"), Undescribed(), Cell(2, "BC_2", "C2", "OUTPUT2", "1")},
       {}},
      {"a repeated number leaves its hole numbered",
       length3 + reg({a, b, "1 (BC_1, B2, INPUT, X)"}),
       {Cell(0, "BC_1", "A", "INPUT", "X"), Cell(1, "BC_1", "B2", "INPUT", "X"), Undescribed()},
       {"BSDL-> Cell number 1 described twice, the later entry kept"}},
      {"repeated across two register attributes",
       length3 + reg({c}) + reg({b, c2}),
       {Undescribed(), Cell(1, "BC_1", "B", "INPUT", "X"), Cell(2, "BC_2", "C2", "OUTPUT2", "1")},
       {"BSDL-> Cell number 2 described twice, the later entry kept"}},
  };
  for (const TCase& t : cases) {
    const TParse r = Parse(t.text);
    ASSERT_FALSE(r.error) << t.name << ": " << *r.error;
    EXPECT_EQ(r.cells, t.expected) << t.name;
    std::vector<std::string> warnings;
    // Only orange lines count as warnings here.
    for (const auto& [message, colour] : r.log) {
      if (colour == clOrange) warnings.push_back(message);
    }
    EXPECT_EQ(warnings, t.warnings) << t.name;
  }
}

struct TFailureCase {
  const char* name;
  std::string text;
  std::string error;
  int32_t irLength;
  size_t cells;
  std::vector<TBScan_InstructionRegister> instructions;
  std::vector<std::string> log;
};

TEST(BSDLParser, FailuresStopWithTheirMessageAndKeepWhatWasRead) {
  // Every case that starts with head expects an instruction length of 4 and two cells, read before
  // the failure.
  const std::string head =
      "attribute INSTRUCTION_LENGTH of X : entity is 4;\n"
      "attribute BOUNDARY_LENGTH of X : entity is 2;\n";
  const std::vector<std::string> headLog = {"BSDL-> Removing comments...", "IR-Len: 4"};
  auto log = [&headLog](std::vector<std::string> more) {
    std::vector<std::string> all = headLog;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The index in the out-of-bounds messages is the text line the parser tried to read, one past
  // the last: an unfinished attribute after head's two lines and its own two fails at 4, an IDCODE
  // on the attribute line at 3, an empty file at 0. A number is upper-cased before conversion, so
  // 0x4 fails as '0X4'; a length's last character is dropped as its semicolon, so 4 without one
  // leaves ''; a bad opcode digit fails only after the register is read.
  const std::vector<TFailureCase> cases = {
      {"empty file", "", "List index out of bounds (0)", 0, 0, {}, {"BSDL-> Removing comments..."}},
      {"opcode attribute without end",
       head + "attribute INSTRUCTION_OPCODE of X : entity is\n  \"BYPASS (1111)\" &\n",
       "List index out of bounds (4)",
       4,
       2,
       {},
       log({})},
      {"idcode attribute without end",
       head + "attribute IDCODE_REGISTER of X : entity is\n  \"0001\" &\n",
       "List index out of bounds (4)",
       4,
       2,
       {},
       log({})},
      {"idcode on the attribute line swallows the rest",
       head + "attribute IDCODE_REGISTER of X : entity is \"0001\";\n",
       "List index out of bounds (3)",
       4,
       2,
       {},
       log({})},
      {"boundary register without end",
       head + "attribute BOUNDARY_REGISTER of X : entity is\n  \"0 (BC_1, A, INPUT, X)\" &",
       "List index out of bounds (4)",
       4,
       2,
       {},
       log({})},
      {"instruction length not a number",
       "attribute INSTRUCTION_LENGTH of X : entity is 0x4;\n",
       "'0X4' is not a valid integer value",
       0,
       0,
       {},
       {"BSDL-> Removing comments...", "IR-Len: 0X4"}},
      {"length without a final character to drop",
       "attribute INSTRUCTION_LENGTH of X : entity is 4",
       "'' is not a valid integer value",
       0,
       0,
       {},
       {"BSDL-> Removing comments...", "IR-Len: "}},
      {"boundary length not a number",
       head + "attribute BOUNDARY_LENGTH of X : entity is N;\n",
       "'N' is not a valid integer value",
       4,
       2,
       {},
       log({})},
      {"cell number without its space",
       head + "attribute BOUNDARY_REGISTER of X : entity is\n"
              "  \"1 (BC_1, B, INPUT, X),\" &\n"
              "  \"0(BC_1, *, CONTROL, 1)\";\n",
       "'0(BC_1' is not a valid integer value",
       4,
       2,
       {},
       log({})},
      {"opcode character not a digit, after the whole scan",
       head + "attribute INSTRUCTION_OPCODE of X : entity is\n"
              "  \"EXTEST (0000),\" &\n"
              "  \"HIGHZ (01X1),\" &\n"
              "  \"BYPASS (1111)\";\n"
              "attribute BOUNDARY_REGISTER of X : entity is\n"
              "  \"1 (BC_1, B, INPUT, X)\";\n",
       "'X' is not a valid integer value",
       4,
       2,
       {{"EXTEST", "0000", 0}, {"HIGHZ", "01X1", 0}, {"", "", 0}},
       log({})},
  };
  for (const TFailureCase& c : cases) {
    const TParse r = Parse(c.text);
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_EQ(*r.error, c.error) << c.name;
    EXPECT_EQ(r.irLength, c.irLength) << c.name;
    EXPECT_EQ(r.cells.size(), c.cells) << c.name;
    EXPECT_EQ(r.instructions, c.instructions) << c.name;
    EXPECT_EQ(Messages(r.log), c.log) << c.name;
  }
}

TEST(BSDLParser, CellsAreCompleteWhenTheOpcodeFails) {
  // Although the opcode 2- fails on '-', the error comes after the boundary register is filled, so
  // the cell is there in full.
  const TParse r = Parse(
      "attribute INSTRUCTION_OPCODE of X : entity is\n  \"BAD (2-)\";\n"
      "attribute BOUNDARY_LENGTH of X : entity is 1;\n"
      "attribute BOUNDARY_REGISTER of X : entity is\n  \"0 (BC_1, A, INPUT, X)\";\n");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "'-' is not a valid integer value");
  EXPECT_EQ(r.cells, (std::vector<TBScan_Cell>{Cell(0, "BC_1", "A", "INPUT", "X")}));
}

// Line preparation, eight bytes at a time and byte by byte at the end: every byte value
// at every place of a line, beside neighbours that differ from it.
TEST(BSDLParser, LinePreparationTurnsOnlyLowerCaseLettersAndTabs) {
  // The result each byte must give: a to z become capitals, a tab becomes a space, and every other
  // value, bytes from 128 up included, is unchanged.
  auto expected = [](int c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return static_cast<char>(c == '\t' ? ' ' : c);
  };
  for (int c = 0; c < 256; ++c) {
    // Nineteen bytes are two blocks of eight plus three left over, so every place on both paths
    // gets each value.
    for (size_t at = 0; at < 19; ++at) {
      std::string line(19, '\0');
      // Fill values step by 37, an odd number, so the nineteen fillers differ from each other.
      for (size_t k = 0; k < line.size(); ++k) line[k] = static_cast<char>((c + 37 * k) % 256);
      line[at] = static_cast<char>(c);
      // Pre-filled so a place PrepareLine leaves unwritten shows as '?' rather than the expected
      // byte.
      std::string out(line.size(), '?');
      bsdl_detail::PrepareLine(line.data(), line.size(), out.data());
      for (size_t k = 0; k < line.size(); ++k) {
        ASSERT_EQ(out[k], expected(static_cast<unsigned char>(line[k])))
            << "byte " << static_cast<int>(static_cast<unsigned char>(line[k])) << " at " << k;
      }
    }
  }
}

// The one-pass entry rewrite against the four rewrites done one after the other.
TEST(BSDLParser, EntrySplitEqualsTheStepwiseRewrite) {
  // A fixed seed makes every run check the same 20000 entries.
  std::mt19937 random(12345);
  // Only characters the rewrite acts on, plus a letter and a digit to fill fields.
  const std::string alphabet = " (),A1";
  std::string buffer;
  bsdl_detail::TEntryFields fields;
  for (int n = 0; n < 20000; ++n) {
    // Entries of 0 to 13 characters, the empty one included.
    std::string entry(random() % 14, ' ');
    for (char& c : entry) c = alphabet[random() % alphabet.size()];

    // The reference rewrite: drop "),", drop ")", turn " (" into a comma, drop spaces and end with
    // a comma so the last field is closed; "0 (A, 1)" gives "0,A,1,".
    std::string e = text::RemoveAll(entry, "),");
    e = text::RemoveAll(e, ")");
    e = text::ReplaceAll(e, " (", ",");
    e = text::RemoveAll(e, " ") + ",";
    std::vector<std::string> expected;
    size_t start = 0;
    // The first eight comma-ended fields; once the commas run out the rest are empty.
    for (int f = 0; f < 8; ++f) {
      const size_t comma = e.find(',', start);
      if (comma == std::string::npos) {
        expected.emplace_back();
        start = e.size();
      } else {
        expected.push_back(e.substr(start, comma - start));
        start = comma + 1;
      }
    }

    // buffer and fields carry over from the previous entry, so the split must not depend on what
    // an earlier call left in them.
    bsdl_detail::SplitBoundaryEntry(entry, buffer, fields);
    const std::vector<std::string> actual(fields.begin(), fields.end());
    ASSERT_EQ(actual, expected) << "entry '" << entry << "'";
  }
}

// Register lines after the first are split as written: the split must see a lower-case
// letter as its capital and a tab as a space, as it does on a prepared line.
TEST(BSDLParser, EntrySplitPreparesTheEntryItself) {
  std::mt19937 random(54321);
  // Adds a tab and a lower-case a to the characters of the previous test.
  const std::string alphabet = " \t(),aA1";
  std::string buffer;
  bsdl_detail::TEntryFields fields;
  for (int n = 0; n < 20000; ++n) {
    std::string entry(random() % 14, ' ');
    for (char& c : entry) c = alphabet[random() % alphabet.size()];
    std::string prepared(entry.size(), '?');
    bsdl_detail::PrepareLine(entry.data(), entry.size(), prepared.data());

    // The split of the prepared text is the reference; the raw text must split into the same
    // fields.
    bsdl_detail::SplitBoundaryEntry(prepared, buffer, fields);
    const std::vector<std::string> expected(fields.begin(), fields.end());
    bsdl_detail::SplitBoundaryEntry(entry, buffer, fields);
    const std::vector<std::string> actual(fields.begin(), fields.end());
    ASSERT_EQ(actual, expected) << "entry '" << entry << "'";
  }
}

}  // namespace
