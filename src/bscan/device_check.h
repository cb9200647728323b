#pragma once
// A chain device checked against a BSDL file before anything drives its pins: the
// IDCODE and instruction length found by detection, and, on request, the instruction
// register's capture and the boundary register's length measured on the chain.

#include <cstdint>
#include <string>
#include <vector>

#include "bsdl/bsdl_identity.h"
#include "log/uProtocolWindow.h"

struct TJTAG_Chain;
class TBoundaryScan;

enum class TCheckOutcome { Match, Mismatch, NotChecked };

struct TCheckRow {
  std::string What;     // "IDCODE", "IR length", "IR capture", "Boundary length"
  std::string OnChain;  // what the device gave
  std::string InFile;   // what the file says
  TCheckOutcome Outcome;
};

// The first chain position whose IDCODE is the file's; -1 when none is.
int32_t FirstPositionWithIDCode(const TJTAG_Chain& chain, const std::string& bsdlIDCode);

// IDCODE and IR length of the device at `position` against the file (its parsed
// instruction length `fileIRLength`); no scan. A file whose instruction length is not
// above 0 is a mismatch: every instruction load would be skipped.
std::vector<TCheckRow> IdentifyDevice(const TBSDLIdentity& file, int32_t fileIRLength,
                                      const TJTAG_Chain& chain, int32_t position);

// IdentifyDevice, then the IR capture and the boundary length measured through the
// selected device (which must be the one at `position`).
std::vector<TCheckRow> ProbeDevice(const TBSDLIdentity& file, int32_t fileIRLength,
                                   const TJTAG_Chain& chain, int32_t position, TBoundaryScan& scan);

bool AnyMismatch(const std::vector<TCheckRow>& rows);

// "match", "mismatch", "not checked".
std::string CheckOutcomeName(TCheckOutcome outcome);

// "IDCODE: device 0x2E6D2003, file 0x0E6D2002 mask 0x0FFFFFFE: mismatch".
std::string CheckRowText(const TCheckRow& row);
// Logs CheckRowText of every mismatching row in `colour`.
void LogMismatches(const std::vector<TCheckRow>& rows, TColor colour);
