// pinloom-cli bsdl, run as a program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "platform/text_utils.h"
#include "support/bsdl_corpus.h"
#include "support/bsdl_fixtures.h"
#include "support/cli_runner.h"
#include "support/fifo.h"

namespace {

namespace fs = std::filesystem;

// Single quotes keep a temporary path as one word on the command line that RunCli runs.
std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Gives each test its own directory under the temp directory, named after the test, and removes it
// with everything in it after the test.
class CliBsdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pinloom_cli_bsdl_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes the content in binary mode so the bytes reach the file unchanged, and returns the full
  // path to pass to the CLI.
  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(CliBsdlTest, JsonDocumentOfASmallFile) {
  const std::string path = Write("tiny.bsd",
                                 "entity TINY is\n"
                                 "attribute INSTRUCTION_LENGTH of TINY : entity is 3;\n"
                                 "attribute INSTRUCTION_OPCODE of TINY : entity is\n"
                                 "  \"BYPASS (111),\" &\n"
                                 "  \"EXTEST (000)\";\n"
                                 "attribute BOUNDARY_LENGTH of TINY : entity is 3;\n"
                                 "attribute BOUNDARY_REGISTER of TINY : entity is\n"
                                 "  \"0 (BC_1, b1, INPUT, X),\" &\n"
                                 "  \"1 (BC_1, A2, OUTPUT3, X, 2, 1, Z),\" &\n"
                                 "  \"2 (BC_1, *, CONTROL, 1)\";\n");
  // The file has an IR length and opcodes, a BOUNDARY_LENGTH, and three cells, one of them a
  // control cell with port "*".
  const TRun run = RunCli("bsdl --json " + Quoted(path));
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["file"], path);
  EXPECT_EQ(doc["ir_length"], 3);
  // Each opcode's value is its bits read as a binary number: "111" gives 7 and "000" gives 0.
  EXPECT_EQ(doc["instructions"], nlohmann::json::parse(R"([
      {"name": "BYPASS", "opcode": "111", "value": 7},
      {"name": "EXTEST", "opcode": "000", "value": 0}])"));
  // Cell 1 is the only cell with all eight fields filled: control cell 2, disable value 1, result
  // Z.
  EXPECT_EQ(doc["cells"][1], nlohmann::json::parse(R"(
      {"num": 1, "cell_type": "BC_1", "port": "A2", "function": "OUTPUT3", "safe": "X",
       "ccell": "2", "disval": "1", "rslt": "Z"})"));
  EXPECT_EQ(doc["cells"].size(), 3u);
  // Ports come out in upper case and sorted ("b1" becomes "B1"), and the "*" of the control cell
  // is not listed.
  EXPECT_EQ(doc["ports"], nlohmann::json::parse(R"(["A2", "B1"])"));
  EXPECT_TRUE(doc["missing"].empty());
  EXPECT_TRUE(doc["error"].is_null());
  ASSERT_FALSE(doc["log"].empty());
  const std::string last = doc["log"].back()["text"];
  // The last log line, after its " - ", reports the end of parsing for this same path.
  EXPECT_EQ(last.substr(last.find(" - ") + 3), "BSDL-> End Parsing: " + path);
}

TEST_F(CliBsdlTest, FailuresAndTheirExitStatus) {
  // A non-numeric BOUNDARY_LENGTH is a parse error, reported with the word in upper case.
  const std::string bad = Write("bad.bsd", "attribute BOUNDARY_LENGTH of X : entity is many;\n");
  const TRun failed = RunCli("bsdl --json " + Quoted(bad));
  EXPECT_EQ(failed.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(failed.out);
  EXPECT_EQ(doc["error"], "'MANY' is not a valid integer value");
  EXPECT_TRUE(doc["cells"].empty());

  // A file that is read but fails gives 1, and a file that cannot be opened gives 2, in text mode
  // as well as with --json.
  EXPECT_EQ(RunCli("bsdl " + Quoted(bad)).status, 1);
  EXPECT_EQ(RunCli("bsdl --json " + Quoted((dir_ / "absent.bsd").string())).status, 2);
  EXPECT_EQ(RunCli("bsdl " + Quoted((dir_ / "absent.bsd").string())).status, 2);
}

// Files that give no model to drive a device with fail, naming what is missing; the
// log and the model read so far are still in the document.
TEST_F(CliBsdlTest, UnusableFilesFailNamingWhatIsMissing) {
  // The fixed seed 17 makes the noise the same on every run.
  std::mt19937 random(17);
  std::string noise(4096, '\0');
  // Each 32-bit draw is cut to its low byte, so the noise covers every byte value, zero included.
  for (char& c : noise) c = static_cast<char>(random());
  // Cutting the demo chip text just before an attribute gives a file that parses but stops there.
  const std::string demo = kDemoChip;
  // Files with no BSDL in them at all lack all three parts, in this order.
  const std::vector<std::string> nothing = {"instruction length", "instructions",
                                            "boundary register"};
  struct TCase {
    std::string path;
    std::vector<std::string> missing;
  };
  const std::vector<TCase> cases = {
      {"/etc/passwd", nothing},
      {"/bin/true", nothing},  // an ELF binary
      {Write("noise.bsd", noise), nothing},
      {Write("no_register.bsd", demo.substr(0, demo.find("  attribute BOUNDARY_REGISTER"))),
       {"described cells"}},
      {Write("no_opcodes.bsd", demo.substr(0, demo.find("  attribute INSTRUCTION_OPCODE"))),
       {"instructions", "boundary register"}},
  };
  for (const TCase& c : cases) {
    const TRun run = RunCli("bsdl --json " + Quoted(c.path));
    EXPECT_EQ(run.status, 1) << c.path;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["missing"], c.missing) << c.path;
    std::string error = "Not a usable BSDL file: ";
    // Builds the expected message: for {"instructions", "boundary register"} this gives "Not a
    // usable BSDL file: no instructions, no boundary register".
    for (size_t n = 0; n < c.missing.size(); ++n) error += (n ? ", no " : "no ") + c.missing[n];
    EXPECT_EQ(doc["error"], error) << c.path;
    EXPECT_FALSE(doc["log"].empty()) << c.path;
    // The text mode fails with the same status.
    EXPECT_EQ(RunCli("bsdl " + Quoted(c.path)).status, 1) << c.path;
  }
}

TEST_F(CliBsdlTest, FifoIsRefusedNotWaitedOn) {
  // Nothing ever opens the FIFO for writing, so a plain open for reading would block; `timeout 30`
  // turns such a hang into a failed run instead of a stalled suite.
  const std::string fifo = (dir_ / "fifo.bsd").string();
  ASSERT_TRUE(MakeFifo(fifo));
  const TRun run = RunCli("bsdl --json " + Quoted(fifo), "timeout 30 ");
  EXPECT_EQ(run.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["error"], "Cannot open file \"" + fifo + "\". Not a regular file");
}

TEST_F(CliBsdlTest, VendorFile) {
  const fs::path corpus = BsdlCorpusDir();
  // The corpus is optional, so the test is skipped without it or without this one file.
  if (corpus.empty()) GTEST_SKIP() << "no BSDL corpus beside the source tree";
  const fs::path file = corpus / "TI_SN74BCT8244A.bsd";
  if (!fs::exists(file)) GTEST_SKIP() << "not in the corpus: " << file;
  const TRun run = RunCli("bsdl --json " + Quoted(file.string()));
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["ir_length"], 8);
  ASSERT_EQ(doc["instructions"].size(), 13u);
  // Entry 1 is BYPASS, with eight 1 bits giving the value 255.
  EXPECT_EQ(doc["instructions"][1],
            nlohmann::json::parse(R"({"name": "BYPASS", "opcode": "11111111", "value": 255})"));
  ASSERT_EQ(doc["cells"].size(), 18u);
  // Cell numbers run 0 to 17 in order, with no gaps or repeats.
  for (size_t k = 0; k < doc["cells"].size(); ++k) EXPECT_EQ(doc["cells"][k]["num"], k);
  // Ports with an index are stored garbled ("Y2(4OUTPUT3"), as the parser's rules give.
  EXPECT_EQ(doc["cells"][0]["port"], "Y2(4OUTPUT3");
  const std::vector<std::string> ports = doc["ports"];
  ASSERT_FALSE(ports.empty());
  // Ports are ordered by text::LessText, the same comparison the test checks with.
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), text::LessText));
  EXPECT_TRUE(doc["error"].is_null());
}

TEST_F(CliBsdlTest, TextOutputListsTheModel) {
  const std::string path = Write("tiny.bsd",
                                 "attribute INSTRUCTION_LENGTH of T : entity is 2;\n"
                                 "attribute INSTRUCTION_OPCODE of T : entity is\n"
                                 "  \"BYPASS (11)\";\n"
                                 "attribute BOUNDARY_LENGTH of T : entity is 1;\n"
                                 "attribute BOUNDARY_REGISTER of T : entity is\n"
                                 "  \"0 (BC_1, P, INPUT, X)\";\n");
  const TRun run = RunCli("bsdl " + Quoted(path));
  ASSERT_EQ(run.status, 0);
  // Columns are separated by tabs, and the opcode "11" shows its value 3; the cell has no control,
  // disable or result fields, so its line ends in three tabs.
  EXPECT_EQ(run.out,
            "IR length: 2\n"
            "Instructions (1):\n"
            "  BYPASS\t11\t3\n"
            "Cells (1):\n"
            "  Num\tCell Type\tPort\tFunction\tSafe\tCCell\tDisval\tRslt\n"
            "  0\tBC_1\tP\tINPUT\tX\t\t\t\n");
}

}  // namespace
