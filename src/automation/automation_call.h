#pragma once
// How every automation member runs, on any of the object's interfaces: refused with
// Busy while another automation call or a run is in progress, marked as the call in
// progress while it runs, and any failure raised as Unexpected with its text.

#include <exception>
#include <string>

#include "automation/automation_error.h"
#include "automation/automation_target.h"
#include "automation/com_server.h"

template <typename F>
auto RunAutomationCall(TComServer& server, const TAutomationTarget& target, const char* member,
                       F&& body) -> decltype(body()) {
  // Another client's call first: the operation in progress may be that call's own.
  if (!server.CallInProgress().empty()) {
    throw EAutomationError(TAutomationFault::Busy, std::string(member) +
                                                       " refused: the automation call " +
                                                       server.CallInProgress() + " is running");
  }
  if (const std::string run = target.ActiveRun(); !run.empty()) {
    throw EAutomationError(TAutomationFault::Busy,
                           std::string(member) + " refused: " + run + " is running");
  }
  const TComServer::TCallScope call(server, member);
  try {
    return body();
  } catch (const std::exception& e) {
    throw EAutomationError(TAutomationFault::Unexpected, e.what());
  } catch (...) {
    throw EAutomationError(TAutomationFault::Unexpected, "Unknown failure");
  }
}
