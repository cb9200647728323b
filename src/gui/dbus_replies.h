#pragma once
// Error replies every interface of the automation object gives alike.

#include <QDBusMessage>

#include "automation/automation_error.h"
#include "gui/qt_text.h"

// A failed member call returns the error kErrorPrefix + the fault's name.
constexpr const char* kErrorPrefix = "org.pinloom.Pinloom.Error.";

inline QDBusMessage WrongArguments(const QDBusMessage& call, const QString& expected) {
  return call.createErrorReply(QDBusError::InvalidArgs,
                               QStringLiteral("%1 takes arguments \"%2\", not \"%3\"")
                                   .arg(call.member(), expected, call.signature()));
}

inline QDBusMessage FaultReply(const QDBusMessage& call, const EAutomationError& error) {
  return call.createErrorReply(
      QLatin1String(kErrorPrefix) + QLatin1String(FaultName(error.Fault())), ToQt(error.what()));
}
