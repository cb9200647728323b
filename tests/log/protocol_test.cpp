/*
 * Feeds the session log into the protocol window and checks the lines it shows: a time stamp and a
 * colour per line, and lines kept while the window is hidden. It also checks how ColourName names
 * colours. The sink is added in SetUp and removed in TearDown, before the window member is
 * destroyed with the fixture.
 */
#include <gtest/gtest.h>

#include "support/session_fixture.h"

namespace {

// The session's log with the protocol window as one of its sinks.
class ProtocolTest : public SessionFixture {
 protected:
  TFrm_Protocol window{host};
  void SetUp() override { session.Log().AddSink(window); }
  void TearDown() override { session.Log().RemoveSink(window); }
};

TEST_F(ProtocolTest, EachLineIsTimeStampedInItsOwnColour) {
  // A fixed time text makes each line predictable as "time - message".
  host.TimeText = "09:05:01";
  AddToProtocol("first", clRed);
  AddToProtocol("", clGreen);
  AddToProtocol("third", clGray);
  const auto& lines = window.RichEdit1.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Text, "09:05:01 - first");
  EXPECT_EQ(lines[0].Colour, clRed);
  EXPECT_EQ(lines[1].Text, "09:05:01 - ");  // an empty message still gives a line
  EXPECT_EQ(lines[1].Colour, clGreen);
  EXPECT_EQ(lines[2].Colour, clGray);  // no colour leaks from the line before
}

TEST_F(ProtocolTest, LinesAreKeptWhileHiddenAndEachIsAnnouncedOnce) {
  int announced = 0;
  // Counts the change notifications the edit control sends, one per added line.
  window.RichEdit1.Subscribe([&](TChange) { ++announced; });
  EXPECT_FALSE(window.Visible());
  for (int i = 0; i < 5; ++i) AddToProtocol(std::to_string(i), clBlack);
  EXPECT_EQ(announced, 5);
  EXPECT_EQ(window.RichEdit1.Lines().size(), 5u);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(ColourName, NamesTheFiveColoursAndBlack) {
  EXPECT_EQ(ColourName(clRed), "red");
  EXPECT_EQ(ColourName(clOrange), "orange");
  EXPECT_EQ(ColourName(clGray), "gray");
  EXPECT_EQ(ColourName(clGreen), "green");
  EXPECT_EQ(ColourName(clNavy), "navy");
  EXPECT_EQ(ColourName(clBlack), "black");
  // A colour with no name is written as #RRGGBB from its 0x00BBGGRR value: 0x00332211 gives red
  // 11, green 22, blue 33.
  EXPECT_EQ(ColourName(0x00332211), "#112233");
}

}  // namespace
