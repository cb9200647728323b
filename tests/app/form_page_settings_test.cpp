// The main window's page controls show what the session's page settings hold.

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "session/page_settings.h"
#include "support/app_fixture.h"

namespace {

using FormPageSettingsTest = AppFixture;

TEST_F(FormPageSettingsTest, AProjectRestoresTheSameSettingsAsTheWindowShows) {
  // The window restores its controls from the project; the session its page settings.
  ASSERT_EQ(form.LoadProjectFile(DemoDirectory() + "demo.bsc_prj"), TProjectLoad::Loaded);
  const TSession& session = windows.Session();
  EXPECT_EQ(session.ProjectSettings(), form.ProjectSettings());
  EXPECT_EQ(session.Settings().CounterBit(0).Text(), form.combo_bitcounter_bit[0]->Text());
  EXPECT_EQ(session.Settings().NorControl(3).Items, form.combo_norflash_wp_q.Items());
}

TEST_F(FormPageSettingsTest, ABsdlLoadGivesEveryListTheWindowsDefaults) {
  EXPECT_EQ(windows.Session().ProjectSettings(), form.ProjectSettings());  // at start
  form.LoadBSDLFile(DemoDirectory() + "pl_mcu100.bsd");
  const TPageSettings& pages = windows.Session().Settings();
  const std::array<TComboBox*, 64> lists = form.PinLists();
  for (size_t n = 0; n < lists.size(); ++n) {
    EXPECT_EQ(pages.Pins[n].Items, lists[n]->Items()) << n;
    EXPECT_EQ(pages.Pins[n].Index, lists[n]->ItemIndex()) << n;
  }
}

}  // namespace
