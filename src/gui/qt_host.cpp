/*
 * Provides the host services on Qt: event pumping, timed waits, message boxes, yes/no questions,
 * input boxes, file dialogs, the busy cursor, the screen area and error display. Each dialog
 * method first calls Unshown. When dialogs_ is not Shown, Unshown logs the dialog to the protocol
 * in red, and the method returns the default answer (No, the default text, or no file) instead of
 * blocking. QtFileFilter turns "description|patterns|..." filters into Qt's ";;"-joined form.
 */
#include "gui/qt_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include "gui/noted_input_dialog.h"
#include "gui/qt_text.h"
#include "log/uProtocolWindow.h"

namespace {

// Dialogs belong to the window the user works in.
QWidget* DialogParent() {
  // When no window is active this is null and the dialog is top-level.
  return QApplication::activeWindow();
}

QMessageBox::Icon IconOf(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Warning:
      return QMessageBox::Warning;
    case TMsgKind::Error:
      return QMessageBox::Critical;
    case TMsgKind::Information:
      break;
  }
  // Information falls through here to the same result as any other value.
  return QMessageBox::Information;
}

}  // namespace

TQtHost::TDialogs TQtHost::DialogsForThisScreen() {
  // The offscreen and minimal platforms have no screen a user could answer a dialog on.
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")
             ? TDialogs::Logged
             : TDialogs::Shown;
}

bool TQtHost::Unshown(const std::string& dialog, const std::string& text) const {
  if (dialogs_ == TDialogs::Shown) return false;
  AddToProtocol(dialog + " (no screen to show it): " + text, clRed);
  return true;
}

void TQtHost::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TQtHost::ProcessMessagesFor(int32_t ms) {
  // A zero or negative wait only handles the events already pending.
  if (ms <= 0) {
    ProcessMessages();
    return;
  }
  // Sleeps in a local event loop: messages are handled as they come, the core idles.
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  // A precise timer keeps millisecond waits close to the requested time.
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(ms);
  loop.exec();
}

void TQtHost::MessageBox(const std::string& text, TMsgKind kind) {
  if (Unshown("Message box", text)) return;
  QMessageBox box(IconOf(kind), QString::fromLatin1(kMessageBoxTitle), ToQt(text), QMessageBox::Ok,
                  DialogParent());
  box.exec();
}

bool TQtHost::AskYesNo(const std::string& caption, const std::string& text) {
  if (Unshown("Question",
              (caption.empty() ? kMessageBoxTitle : caption) + ": " + text + " - answered No")) {
    return false;
  }
  const QString title = caption.empty() ? QString::fromLatin1(kMessageBoxTitle) : ToQt(caption);
  return QMessageBox::warning(DialogParent(), title, ToQt(text), QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

std::string TQtHost::InputBox(const std::string& caption, const std::string& prompt,
                              const std::string& defaultText) {
  if (Unshown("Input box", caption + ": " + prompt + " - answered " + defaultText)) {
    return defaultText;
  }
  bool ok = false;
  const QString text = QInputDialog::getText(DialogParent(), ToQt(caption), ToQt(prompt),
                                             QLineEdit::Normal, ToQt(defaultText), &ok);
  // Cancelling gives the default text, the same answer as with no screen.
  return ok ? FromQt(text) : defaultText;
}

std::string TQtHost::NotedInputBox(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText,
                                   const std::function<std::string(const std::string&)>& note) {
  if (Unshown("Input box", caption + ": " + prompt + " - answered " + defaultText)) {
    return defaultText;
  }
  TNotedInputDialog dialog(DialogParent(), caption, prompt, defaultText, note);
  return dialog.exec() == QDialog::Accepted ? dialog.Text() : defaultText;
}

std::optional<std::string> TQtHost::OpenFileDialog(const std::string& filter,
                                                   const std::string& initialDir) {
  if (Unshown("Open file dialog", "cancelled")) return std::nullopt;
  const QString path = QFileDialog::getOpenFileName(DialogParent(), QString(), ToQt(initialDir),
                                                    QtFileFilter(filter));
  if (path.isEmpty()) return std::nullopt;
  return FromQt(path);
}

std::optional<std::string> TQtHost::SaveFileDialog(const std::string& filter,
                                                   const std::string& defaultExt,
                                                   const std::string& initialDir) {
  if (Unshown("Save file dialog", "cancelled")) return std::nullopt;
  QFileDialog dialog(DialogParent(), QString(), ToQt(initialDir));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Qt's name filters take one entry per filter, so the joined form is split back apart.
  dialog.setNameFilters(QtFileFilter(filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
  QString suffix = ToQt(defaultExt);
  while (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return FromQt(dialog.selectedFiles().constFirst());
}

void TQtHost::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // busyDepth_ counts the cursors pushed here, so a surplus call with false pops nothing it did
    // not push.
    ++busyDepth_;
  } else if (busyDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busyDepth_;
  }
}

TScreenArea TQtHost::ScreenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen the area is all zeros.
  if (screen == nullptr) return {};
  const QRect area = screen->availableGeometry();
  return {area.left(), area.top(), area.width(), area.height()};
}

void TQtHost::ShowError(const std::string& message) {
  if (Unshown("Error", message)) return;
  QMessageBox::critical(DialogParent(), QString::fromLatin1(kMessageBoxTitle), ToQt(message));
}

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = ToQt(filter).split(QLatin1Char('|'));
  QStringList entries;
  // Parts are taken in description and pattern pairs, and an odd last part is ignored. "BSDL
  // (*.bsd)|*.bsd;*.bsdl" becomes "BSDL (*.bsd *.bsdl)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // The description's own pattern list in parentheses is replaced by Qt's form.
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    if (open >= 0 && description.endsWith(QLatin1Char(')'))) {
      description = description.left(open).trimmed();
    }
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'))) {
      if (!p.trimmed().isEmpty()) patterns << p.trimmed();
    }
    entries << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
  }
  // A filter with no "|" pair is passed to Qt as it stands.
  if (entries.isEmpty() && !filter.empty()) entries << ToQt(filter);
  return entries.join(QStringLiteral(";;"));
}
