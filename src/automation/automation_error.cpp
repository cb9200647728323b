/*
 * Maps each automation fault to its name by indexing a table kept in the order of the enumeration.
 */
#include "automation/automation_error.h"

const char* FaultName(TAutomationFault fault) {
  // In the order of the enumeration.
  constexpr const char* kNames[] = {"Unexpected",     "Busy",          "UnknownName",
                                    "MemberNotFound", "BadParamCount", "TypeMismatch",
                                    "Overflow"};
  return kNames[static_cast<int>(fault)];
}
