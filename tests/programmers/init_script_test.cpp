// The Init page's script on a session with a chain of fake devices: what each line
// leaves in the cells and scans (the window's Init button:
// tests/app/form_counter_init_test.cpp).

#include "programmers/init_script.h"

#include <gtest/gtest.h>

#include "programmers/counter_init_fixture.h"

namespace {

class InitScriptTest : public TInitScriptFixtureOn<CellListFixture> {
 protected:
  // Results are seen only through the fake adapter's scans, the cells, the log and the host's
  // message boxes.
  void Run(const std::vector<std::string>& lines) { session.RunInit(lines); }
};

TEST_F(InitScriptTest, TheInitialScriptChangesNothing) {
  const std::vector<std::string> initial = session.Settings().InitLines;
  ASSERT_EQ(initial.size(), 6u);
  const size_t scans = fake->Scans.size();
  Run(initial);
  // The initial script only writes the green header lines to the log, shifts no scan and shows no
  // message.
  EXPECT_EQ(LogEntries(), (std::vector<std::pair<std::string, TColor>>{
                              {" ", clGreen}, {" Init values", clGreen}, {" ", clGreen}}));
  EXPECT_EQ(fake->Scans.size(), scans);
  EXPECT_TRUE(host.Messages.empty());
}

// Traced from the cases, OUT writes the opposite of the control cell's safe value and IN writes
// the safe value. Numbers behave less evenly: "2" leaves 1 but "256" leaves 0. A line without a
// comma, or with a bad number, makes no scan. The bad-number case stops before its later blank and
// comment lines, and its message shows the upper-cased line.
TEST_F(InitScriptTest, LinesAndTheControlCellTheyLeave) {
  struct Case {
    std::vector<std::string> lines;
    int row;              // the control cell looked at
    std::string value;    // its Value afterwards
    size_t scans;         // scans made
    std::string message;  // the message box, if any
  };
  for (const Case& c : std::vector<Case>{
           {{"out, pin_xyz // note"}, 1, "0", 1, ""},
           {{"IN,PIN_XYZ"}, 1, "1", 1, ""},
           {{"OUT,PIN_LOW"}, 3, "1", 1, ""},
           {{"1,PIN_XYZ"}, 1, "1", 1, ""},
           {{"2,PIN_XYZ"}, 1, "1", 1, ""},
           {{"0,PIN_LOW"}, 3, "0", 1, ""},
           {{"256,PIN_XYZ"}, 1, "0", 1, ""},
           {{"OUT,PIN_XYZ", "1,PIN_XYZ"}, 1, "1", 2, ""},
           {{"OUT,NOCTL"}, 1, "", 1, ""},
           {{"PIN_XYZ"}, 1, "", 0, "Error Init-Values: PIN_XYZ /  / PIN_XYZ"},
           {{"NOCTL"}, 1, "", 0, "Warning: Index is -1 of NOCTL / NOCTL"},
           {{"x1,PIN_XYZ", "", "// only a comment"},
            1,
            "",
            0,
            "Error Init-Values: X1,PIN_XYZ / X1 / PIN_XYZ"},
       }) {
    // Fresh cells, cleared messages and a scan count taken per case keep one case's results out of
    // the next.
    FreshCells();
    host.Messages.clear();
    const size_t scans = fake->Scans.size();
    Run(c.lines);
    EXPECT_EQ(Value(c.row), c.value) << c.lines[0];
    EXPECT_EQ(fake->Scans.size() - scans, c.scans) << c.lines[0];
    if (c.message.empty()) {
      EXPECT_TRUE(host.Messages.empty()) << c.lines[0];
    } else {
      ASSERT_EQ(host.Messages.size(), 1u) << c.lines[0];
      EXPECT_EQ(host.Messages[0].Text, c.message);
    }
  }
}

TEST_F(InitScriptTest, PreparationCutsCommentsUpperCasesAndRemovesOnlySpaces) {
  // Only spaces are dropped (the tab stays), text is upper-cased, and a comment-only line becomes
  // empty.
  EXPECT_EQ(TInitScript::Prepare("out, pin_xyz // note"), "OUT,PIN_XYZ");
  EXPECT_EQ(TInitScript::Prepare("\t1 ,a b,c"), "\t1,AB,C");
  EXPECT_EQ(TInitScript::Prepare("//1,X"), "");
}

}  // namespace
