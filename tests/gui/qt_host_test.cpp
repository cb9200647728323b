// The Qt host's pieces that need no user: the file filter conversion, the wait, and the
// yes/no question answered by its default button.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "gui/qt_host.h"
#include "support/app_fixture.h"

namespace {

TEST(QtHost, FileFiltersInQtsForm) {
  const std::vector<std::pair<std::string, QString>> cases = {
      {"BSDL (*.bsd; *.bsdl)|*.bsd; *.bsdl", "BSDL (*.bsd *.bsdl)"},
      {"Project (*.bsc_prj)|*.bsc_prj|All files|*.*", "Project (*.bsc_prj);;All files (*.*)"},
      {"Binary|*.bin", "Binary (*.bin)"},
      {"*.bin", "*.bin"},
      {"", ""},
  };
  for (const auto& [filter, qt] : cases) EXPECT_EQ(QtFileFilter(filter), qt) << filter;
}

TEST(QtHost, ProcessMessagesForHandlesEventsWhileItWaits) {
  TQtHost host;
  bool fired = false;
  QTimer::singleShot(10, [&] { fired = true; });
  QElapsedTimer clock;
  clock.start();
  host.ProcessMessagesFor(60);
  EXPECT_TRUE(fired);
  EXPECT_GE(clock.elapsed(), 59);
}

TEST(QtHost, QuestionWarnsAndDefaultsToNo) {
  TQtHost host(TQtHost::TDialogs::Shown);
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool defaultIsNo = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    icon = box->icon();
    defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
    box->defaultButton()->click();
  });
  EXPECT_FALSE(host.AskYesNo("COM Server Warning", "Are you sure?"));
  EXPECT_EQ(title, "COM Server Warning");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_TRUE(defaultIsNo);
}

// On a screen nobody can see (the offscreen platform the tests run on) no dialog is
// shown: each is written to the log in red and answered as its default button would be.
class QtHostWithoutScreen : public AppFixture {};

TEST_F(QtHostWithoutScreen, DialogsGoToTheLogAndTakeTheirDefault) {
  TQtHost qt;
  QStringList shown;  // dialogs that waited for a click, closed by the watchdog
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      shown << modal->windowTitle();
      modal->close();
    }
  });
  watchdog.start(500);
  MarkLog();
  qt.MessageBox("BSDL-> Warning: BitCount SDR = 0", TMsgKind::Warning);
  EXPECT_FALSE(qt.AskYesNo("COM Server Warning", "Are you sure?"));
  EXPECT_EQ(qt.InputBox("JTAG CLK", "Divisor", "5"), "5");
  EXPECT_EQ(qt.OpenFileDialog("Binary (*.bin)|*.bin", ""), std::nullopt);
  EXPECT_EQ(qt.SaveFileDialog("Binary (*.bin)|*.bin", ".bin"), std::nullopt);
  qt.ShowError("Access violation");
  EXPECT_TRUE(shown.isEmpty()) << shown.join(QStringLiteral(", ")).toStdString();
  const std::vector<std::pair<std::string, TColor>> expected = {
      {"Message box (no screen to show it): BSDL-> Warning: BitCount SDR = 0", clRed},
      {"Question (no screen to show it): COM Server Warning: Are you sure? - answered No", clRed},
      {"Input box (no screen to show it): JTAG CLK: Divisor - answered 5", clRed},
      {"Open file dialog (no screen to show it): cancelled", clRed},
      {"Save file dialog (no screen to show it): cancelled", clRed},
      {"Error (no screen to show it): Access violation", clRed},
  };
  EXPECT_EQ(LogEntries(), expected);
}

}  // namespace
