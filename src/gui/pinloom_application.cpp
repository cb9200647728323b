/*
 * Reports exceptions thrown while Qt dispatches an event, or while a user action runs, instead of
 * letting them leave the event loop. Guarded runs a callable and returns a fallback after
 * reporting. ReportError goes to the running TPinloomApplication's ShowError, which uses the error
 * host if one is set. Without either, the message becomes a Qt warning.
 */
#include "gui/pinloom_application.h"

#include <QStyleFactory>
#include <QtDebug>
#include <exception>

#include "platform/host.h"

namespace {

void ReportError(const std::string& message) {
  if (auto* app = qobject_cast<TPinloomApplication*>(QCoreApplication::instance())) {
    app->ShowError(message);
  } else {
    qWarning("Pinloom: %s", message.c_str());
  }
}

// Calls `action`; any exception becomes a report to the general error handler.
template <typename F>
auto Guarded(F&& action, decltype(action()) onError) -> decltype(action()) {
  try {
    return action();
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError("Unknown error");
  }
  return onError;
}

}  // namespace

TPinloomApplication::TPinloomApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  setApplicationName(QStringLiteral("Pinloom"));
}

void TPinloomApplication::ShowError(const std::string& message) {
  if (errorHost_ != nullptr) {
    errorHost_->ShowError(message);
  } else {
    qWarning("Pinloom: %s", message.c_str());
  }
}

bool TPinloomApplication::notify(QObject* receiver, QEvent* event) {
  // An event whose handler throws counts as not handled.
  return Guarded([&] { return QApplication::notify(receiver, event); }, false);
}

void RunUserAction(const std::function<void()>& action) {
  Guarded(
      [&] {
        action();
        return 0;
      },
      0);
}
