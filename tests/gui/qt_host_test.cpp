// The Qt host's pieces that need no user: the file filter conversion, the wait, and the
// yes/no question answered by its default button.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "gui/noted_input_dialog.h"
#include "gui/qt_host.h"
#include "jtag/adapter_connection.h"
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

// The clock dialog as the user sees it: the system's title and prompt, the divisor in
// the entry, and below it the note on what is typed, following each key.
TEST(QtHost, TheNotedInputBoxShowsTheNoteOfWhatIsTyped) {
  TQtHost host(TQtHost::TDialogs::Shown);
  QString title, prompt;
  QStringList notes;
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<TNotedInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    prompt = dialog->findChild<QLabel*>(QStringLiteral("InputPrompt"))->text();
    notes << dialog->Note()->text();
    QLineEdit* edit = dialog->Edit();
    edit->clear();
    for (const char* keys : {"3", "x"}) {
      QTest::keyClicks(edit, QString::fromLatin1(keys));
      notes << edit->text() + QStringLiteral(": ") + dialog->Note()->text();
    }
    edit->clear();
    notes << dialog->Note()->text();
    QTest::keyClicks(edit, QStringLiteral("65536"));
    notes << dialog->Note()->text();
    QTest::keyClick(edit, Qt::Key_Backspace);
    notes << dialog->Note()->text();
    QTest::keyClick(edit, Qt::Key_Return);
  });
  const std::string answer = host.NotedInputBox(
      "JTAG frequency", "Please enter the clock devider [6Mhz/(1+n)]: ", "0",
      [](const std::string& typed) { return DivisorFrequencyText(typed, kBaseClockHz); });
  EXPECT_EQ(answer, "6553");
  EXPECT_EQ(title, "JTAG frequency");
  EXPECT_EQ(prompt, "Please enter the clock devider [6Mhz/(1+n)]: ");
  EXPECT_EQ(notes, QStringList({"= 6.000 MHz", "3: = 1.500 MHz",
                                "3x: not a whole number: OK keeps the divisor",
                                "not a whole number: OK keeps the divisor",
                                "not a divisor: enter 0 to 65535", "= 915 Hz"}))
      << notes.join(QStringLiteral(" | ")).toStdString();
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
  EXPECT_EQ(qt.SaveFileDialog("Binary (*.bin)|*.bin", ".bin", ""), std::nullopt);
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
