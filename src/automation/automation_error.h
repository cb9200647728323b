#pragma once
// The failures an automation call returns to its client. Members return Unexpected
// with the failure's text, or Busy while the program cannot take calls; the dispatch by
// DISPID adds the failures of finding the member and converting its arguments.

#include <stdexcept>
#include <string>

enum class TAutomationFault {
  Unexpected,      // a member failed; the message is the failure's text
  Busy,            // a run or another automation call is in progress
  UnknownName,     // GetIDsOfNames: a name the interface does not have
  MemberNotFound,  // Invoke: no member with that DISPID for those flags
  BadParamCount,   // Invoke: the wrong number of arguments
  TypeMismatch,    // an argument that cannot be converted to the parameter's type
  Overflow,        // a number outside the parameter's range
};

// The fault's name, as the transports spell it (e.g. "Unexpected").
const char* FaultName(TAutomationFault fault);

class EAutomationError : public std::runtime_error {
 public:
  EAutomationError(TAutomationFault fault, const std::string& message)
      : std::runtime_error(message), fault_(fault) {}
  TAutomationFault Fault() const { return fault_; }

 private:
  TAutomationFault fault_;
};
