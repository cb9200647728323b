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
  TQtHost host;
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

}  // namespace
