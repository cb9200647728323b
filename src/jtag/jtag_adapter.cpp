/*
 * Checks a TAP command before a backend gets it and returns the first failing status.
 */
#include "jtag/jtag_adapter.h"

FTC_STATUS CheckTapCommand(const TTapCommand& command) {
  const bool dataNeeded = command.Op == TTapOp::Scan || command.Op == TTapOp::Walk;
  if (dataNeeded && command.Data == nullptr) return FTC_NULL_BUFFER_POINTER;
  switch (command.Op) {
    case TTapOp::Scan:
      if (command.Bits == 0 || command.Bits > kMaxAdapterScanBits) return FTC_INVALID_NUMBER_BITS;
      if (!IsStableTapState(command.From) || !IsStableTapState(command.To)) {
        return FTC_INVALID_TAP_STATE;
      }
      return FTC_SUCCESS;
    case TTapOp::Walk: {
      if (command.Bits == 0 || command.Bits > kMaxWalkBits) return FTC_INVALID_NUMBER_BITS;
      TTapState at = command.From;
      // Each data bit is taken as TMS and walked through the state machine, so the check accepts
      // only a walk that ends in the stable To state.
      for (uint32_t k = 0; k < command.Bits; ++k) at = NextTapState(at, GetBit(command.Data, k));
      return at == command.To && IsStableTapState(at) ? FTC_SUCCESS : FTC_INVALID_TAP_STATE;
    }
    case TTapOp::Clocks:
      if (command.Cycles > kMaxClockCycles) return FTC_INVALID_PARAMETER;
      return IsStableTapState(command.From) ? FTC_SUCCESS : FTC_INVALID_TAP_STATE;
    case TTapOp::Trst:
      return FTC_SUCCESS;
  }
  // This is reached only for an Op value outside the four enumerators.
  return FTC_INVALID_PARAMETER;
}
