#include "automation/automation_error.h"

const char* FaultName(TAutomationFault fault) {
  switch (fault) {
    case TAutomationFault::Unexpected:
      return "Unexpected";
    case TAutomationFault::Busy:
      return "Busy";
    case TAutomationFault::UnknownName:
      return "UnknownName";
    case TAutomationFault::MemberNotFound:
      return "MemberNotFound";
    case TAutomationFault::BadParamCount:
      return "BadParamCount";
    case TAutomationFault::TypeMismatch:
      return "TypeMismatch";
    case TAutomationFault::Overflow:
      return "Overflow";
  }
  return "Unexpected";
}
