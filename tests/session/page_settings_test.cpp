// The pages' settings of a session without a window.

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "session/page_settings.h"
#include "support/session_fixture.h"

namespace {

using PageSettingsTest = SessionFixture;

// Opens the demo project with its settings read into read, then checks that the settings the
// session would save match them except for the version, and spot-checks two values the project put
// on the pages.
TEST_F(PageSettingsTest, AProjectRestoresTheSettingsItHolds) {
  TProjectSettings read;
  ASSERT_EQ(session.OpenProject(DemoDirectory() + "demo.bsc_prj", &read), TProjectLoad::Loaded);
  TProjectSettings restored = session.ProjectSettings();
  restored.Version = read.Version;  // a save writes the running program's version
  EXPECT_EQ(restored, read);
  EXPECT_EQ(session.Settings().CounterBit(0).Text(), "TOUT0");
  EXPECT_EQ(session.Settings().NorControl(3).Items.front(), kNorNotConnected);
}

// Sorting ignores case, so "D" comes after "b", and a new list starts with nothing selected.
TEST(ChoiceTest, ASortedListKeepsItsSelectionOnItsItem) {
  TChoice list;
  list.Sorted = true;
  list.SetItems({"b", "D", "a"});
  EXPECT_EQ(list.Items, (std::vector<std::string>{"a", "b", "D"}));
  EXPECT_EQ(list.Index, -1);
  list.Select(1);
  // "-> x" sorts first and moves "b" from index 1 to 2, yet the selection follows the item.
  list.AddItem("-> x");
  EXPECT_EQ(list.Text(), "b");
  // An index past the four items clears the selection rather than clamping it.
  list.Select(7);
  EXPECT_EQ(list.Index, -1);
  EXPECT_EQ(list.Text(), "");
}

}  // namespace
