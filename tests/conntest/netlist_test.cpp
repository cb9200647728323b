// The s-expression reader and the netlist readers: KiCad's export of two generations,
// CSV, and malformed input of every kind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "conntest/netlist.h"
#include "conntest/sexpr.h"
#include "platform/pinloom_error.h"
#include "support/temp_dir.h"

namespace {

// KiCad 7 writes every string quoted; KiCad 5 leaves names and numbers bare.
const char* const kKicad7 = R"((export (version "E")
  (design (source "board.kicad_sch") (tool "Eeschema 7.0.0"))
  (components
    (comp (ref "U1") (value "PL_MCU100") (footprint "Package_QFP:LQFP-100_14x14mm_P0.5mm")
      (libsource (lib "pinloom") (part "PL_MCU100") (description ""))
      (property (name "Sheetname") (value "")) (tstamps "0b1c"))
    (comp (ref "R1") (value "10k") (libsource (lib "Device") (part "R"))))
  (libparts (libpart (lib "Device") (part "R") (pins (pin (num "1") (name "~") (type "passive")))))
  (nets
    (net (code "1") (name "/TOUT0")
      (node (ref "U1") (pin "59") (pinfunction "TOUT0") (pintype "output"))
      (node (ref "U1") (pin "65") (pinfunction "TIN0") (pintype "input")))
    (net (code "2") (name "Net \"quoted\" name")
      (node (ref "R1") (pin "1") (pintype "passive")))))
)";

// The same net in the older bare-atom form, with no pin function or type.
const char* const kKicad5 =
    "(export (version D)\n (components (comp (ref U1) (value PL_MCU100)))\n"
    " (nets (net (code 1) (name /TOUT0) (node (ref U1) (pin 59)))))";

// The reader accepts both the quoted and the bare export and fills in the same fields. A quote
// escaped inside a name is unescaped.
TEST(Netlist, KicadExportsOfTwoGenerations) {
  const TNetlist n = ReadKicadNetlist(kKicad7);
  ASSERT_EQ(n.Components.size(), 2u);
  EXPECT_EQ(n.Components[0].Value, "PL_MCU100");
  EXPECT_EQ(n.Components[1].Part, "R");
  ASSERT_EQ(n.Nets.size(), 2u);
  EXPECT_EQ(n.Nets[0].Name, "/TOUT0");
  ASSERT_EQ(n.Nets[0].Nodes.size(), 2u);
  EXPECT_EQ(n.Nets[0].Nodes[1].Pin, "65");
  EXPECT_EQ(n.Nets[0].Nodes[1].PinFunction, "TIN0");
  EXPECT_EQ(n.Nets[0].Nodes[1].PinType, "input");
  EXPECT_EQ(n.Nets[1].Name, "Net \"quoted\" name");

  const TNetlist old = ReadKicadNetlist(kKicad5);
  ASSERT_EQ(old.Nets.size(), 1u);
  EXPECT_EQ(old.Nets[0].Name, "/TOUT0");
  EXPECT_EQ(old.Nets[0].Nodes[0].Pin, "59");
}

TEST(Netlist, CsvWithAndWithoutHeader) {
  // The header line is optional, and CRLF and blank lines are accepted. Quoted fields may hold
  // commas and doubled quotes.
  const TNetlist n = ReadCsvNetlist(
      "net,ref,pin\r\n/SDA,U1,3\r\n/SCL,U1,4\r\n\r\n\"/SDA\",U2,\"7\"\r\n"
      "\"a,b \"\"c\"\"\",U2,8\n");
  ASSERT_EQ(n.Nets.size(), 3u);
  EXPECT_EQ(n.Nets[0].Name, "/SDA");
  ASSERT_EQ(n.Nets[0].Nodes.size(), 2u);  // lines of one net apart are merged
  EXPECT_EQ(n.Nets[0].Nodes[1].Ref, "U2");
  EXPECT_EQ(n.Nets[2].Name, "a,b \"c\"");
  // Components are collected from the distinct refs, here U1 and U2.
  EXPECT_EQ(n.Components.size(), 2u);
  EXPECT_EQ(ReadCsvNetlist("/X,U1,1").Nets.size(), 1u);
}

// Each malformed text is refused with a message naming the line and the fault.
TEST(Netlist, MalformedInputIsRefusedWithItsLine) {
  struct TCase {
    const char* Name;
    std::string Text;
    bool Kicad;
    const char* Message;
  };
  // 100000 '(' after "(export " go well past the depth limit of 64.
  const std::string deep = "(export " + std::string(100000, '(') + std::string(100001, ')');
  const std::vector<TCase> cases = {
      {"not s-expressions", "hello world", true, "not a KiCad netlist"},
      {"binary", std::string("(export \x01\x02", 10), true, "control character"},
      {"truncated", std::string(kKicad7).substr(0, 400), true,
       "the text ends inside the list opened on line 1"},
      {"unterminated string", "(export (nets (net (name \"abc)))", true,
       "string that does not end"},
      {"stray parenthesis", "(export (nets))\n)", true, "line 2: a ')' without its '('"},
      {"deep nesting", deep, true, "nested deeper than 64"},
      {"no nets", "(export (version E) (components))", true, "no (nets ...) section"},
      {"node without pin", "(export (nets (net (name A) (node (ref U1)))))", true,
       "without ref or pin"},
      {"net without name", "(export (nets (net (node (ref U1) (pin 1)))))", true,
       "without name or code"},
      {"text after the netlist", "(export (nets)) (export (nets))", true, "text after"},
      {"csv with two fields", "net,ref,pin\n/A,U1\n", false, "line 2: not three fields"},
      {"csv open quote", "/A,U1,\"1\n", false, "quote that does not end"},
      {"csv empty", "\n\n", false, "no net,ref,pin line"},
  };
  for (const TCase& c : cases) {
    try {
      if (c.Kicad) {
        ReadKicadNetlist(c.Text, "board.net");
      } else {
        ReadCsvNetlist(c.Text, "board.csv");
      }
      // Reaching this line means the reader did not throw, so the case is reported as accepted.
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const EPinloomError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.Message), std::string::npos) << c.Name << ": " << m;
      // rfind at position 0 tests for a prefix: the message must start with the file name passed
      // in and ": ".
      EXPECT_EQ(m.rfind(c.Kicad ? "board.net: " : "board.csv: ", 0), 0u) << c.Name << ": " << m;
    }
  }
}

TEST(Netlist, UnknownFormsArePassedOver) {
  // Forms the reader does not know, and bare atoms among lists, are skipped at each level. The one
  // component, net and node are still read.
  const TNetlist n = ReadKicadNetlist(
      "(export (future (x (y z))) bare (components (comp (ref U1) (new (form))) (other 1))"
      " (nets (net (code 1) (name A) (node (ref U1) (pin 1) (extra \"x\"))) (notanet 2)))");
  EXPECT_EQ(n.Components.size(), 1u);
  ASSERT_EQ(n.Nets.size(), 1u);
  EXPECT_EQ(n.Nets[0].Nodes.size(), 1u);
}

TEST(Netlist, FilesOfEitherFormatAndTheirLimits) {
  TTempDir dir;
  // Writes the text in binary mode into the temporary directory and returns the full path.
  const auto write = [&dir](const std::string& name, const std::string& text) {
    std::ofstream(dir.Path() / name, std::ios::binary) << text;
    return (dir.Path() / name).string();
  };
  // Leading whitespace before the KiCad export is accepted.
  EXPECT_EQ(ReadNetlistFile(write("k.net", std::string("\n  ") + kKicad5)).Nets.size(), 1u);
  EXPECT_EQ(ReadNetlistFile(write("c.csv", "/A,U1,1\n/B,U1,2\n")).Nets.size(), 2u);
  // A 50 MB file is refused before it is read.
  const std::string big = (dir.Path() / "big.net").string();
  // resize_file grows the small file to 50 << 20 bytes, so the refusal rests on size alone.
  std::filesystem::resize_file(write("big.net", "(export"), 50u << 20);
  EXPECT_THROW(ReadNetlistFile(big), EPinloomError);
  // A directory and a file that does not exist are both refused.
  EXPECT_THROW(ReadNetlistFile(dir.Path().string()), EPinloomError);
  EXPECT_THROW(ReadNetlistFile((dir.Path() / "none.net").string()), EPinloomError);
}

TEST(Sexpr, TreesAndTheirLookups) {
  // Quoted atoms unescape \" and \n, while bare atoms keep their backslash as written.
  const TSexpr form = ParseSexpr("(comp (ref \"U1\") (value a\\b) (ref U2) \"x\\\"y\\n\")");
  EXPECT_EQ(form.Head(), "comp");
  // Value returns the first matching child, so the second ref (U2) is not used.
  EXPECT_EQ(form.Value("ref"), "U1");
  EXPECT_EQ(form.Value("value"), "a\\b");  // a backslash in a bare atom stays
  EXPECT_EQ(form.Items.back().Atom, "x\"y\n");
  EXPECT_EQ(form.Child("none"), nullptr);
  EXPECT_EQ(ParseSexpr("atom").Atom, "atom");
  // Empty input and text after the first form are both refused.
  EXPECT_THROW(ParseSexpr(""), EPinloomError);
  EXPECT_THROW(ParseSexpr("(a) b"), EPinloomError);
}

}  // namespace
