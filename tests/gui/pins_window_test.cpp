// The Pins window after a connection test run from its page: the pins of the failing
// net crossed on the package, the diagnosis in their tooltips, and a line that says
// what is marked.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/pin_view.h"
#include "gui/pins_window.h"
#include "support/demo_board_fixture.h"

namespace {

using PinsWindow = DemoBoardFixture;

TEST_F(PinsWindow, MarksThePinsOfTheNetsTheConnectionTestFailed) {
  TPinsWindow window(form.PinsView());
  window.resize(640, 560);
  window.show();
  TPackageCanvas* canvas = window.Canvas();
  const TDevicePins& mcu = form.PinsView().Board().Devices().front();
  const auto pin = [&mcu](const char* port) { return static_cast<size_t>(mcu.Find(port)); };
  EXPECT_FALSE(window.FaultsLabel()->isVisibleTo(&window));

  board->StickNet("MCU.TIN2", 1);
  form.txt_conntest_netlist.SetText(DemoDirectory() + "board.net");
  form.txt_conntest_constraints.SetText(DemoDirectory() + "board.constraints");
  form.bt_conntest_runClick();
  ASSERT_TRUE(form.Session().LastConnectionTest());
  ASSERT_FALSE(form.Session().LastConnectionTest()->Passed());

  EXPECT_TRUE(window.FaultsLabel()->isVisibleTo(&window));
  EXPECT_TRUE(window.FaultsLabel()->text().contains("2 pins of 1 failing nets"))
      << window.FaultsLabel()->text().toStdString();
  EXPECT_TRUE(canvas->ToolTip(0, pin("TIN2")).contains("connection test: stuck at 1 (net /TOUT2)"))
      << canvas->ToolTip(0, pin("TIN2")).toStdString();
  EXPECT_FALSE(canvas->ToolTip(0, pin("TIN3")).contains("connection test"));
  // The cross runs through a marked pin's centre; an unmarked pin shows its state.
  const QImage picture = canvas->grab().toImage();
  for (const char* port : {"TOUT2", "TIN2"}) {
    EXPECT_NE(picture.pixelColor(canvas->PinCentre(0, pin(port))),
              PinColour(mcu.State(pin(port)), mcu.Toggled(pin(port))))
        << port;
  }
  EXPECT_EQ(picture.pixelColor(canvas->PinCentre(0, pin("TIN3"))),
            PinColour(mcu.State(pin("TIN3")), mcu.Toggled(pin("TIN3"))));
  // Not a check: a picture for a look, after a scan.
  if (const QString dir = qEnvironmentVariable("PINLOOM_SCREENSHOT_DIR"); !dir.isEmpty()) {
    form.PinsView().SetRunning(true);
    form.PinsView().Tick();
    form.PinsView().SetRunning(false);
    QTest::qWait(100);
    EXPECT_TRUE(window.grab().save(dir + QStringLiteral("/pins_window_faults.png")));
  }

  // Mended, the next test passes and the marks go.
  board->StickNet("MCU.TIN2", -1);
  form.bt_conntest_runClick();
  ASSERT_TRUE(form.Session().LastConnectionTest()->Passed());
  EXPECT_FALSE(window.FaultsLabel()->isVisibleTo(&window));
  EXPECT_FALSE(canvas->ToolTip(0, pin("TIN2")).contains("connection test"));
}

}  // namespace
