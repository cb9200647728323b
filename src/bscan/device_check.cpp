/*
 * Compares a BSDL file's identity with one detected chain device and yields a row per property,
 * each holding the device's value, the file's value and an outcome. IdentifyDevice uses only
 * detection data (IDCODE and IR length). ProbeDevice adds two scans through TBoundaryScan: the
 * instruction register's capture and a measured boundary length. The rows then feed AnyMismatch,
 * CheckRowText and LogMismatches.
 */
#include "bscan/device_check.h"

#include <algorithm>
#include <optional>

#include "bscan/boundary_scan.h"
#include "jtag/device_database.h"
#include "log/uProtocolWindow.h"
#include "platform/text_utils.h"

namespace {

constexpr size_t kIDCodeBits = 32;
constexpr size_t kVersionBits = 4;
// The boundary register is measured up to this many bits beyond what the file says.
constexpr uint32_t kBoundaryMargin = 1024;

// A file's IDCODE pattern in hex, as the device's is shown, with the mask of the bits
// compared (neither X nor the version field): "0x4F80156B mask 0x0FFFFFFF".
std::string PatternText(const std::string& pattern) {
  // A pattern that is not 32 characters long is shown as it is, or as "none" when empty.
  if (pattern.size() != kIDCodeBits) return pattern.empty() ? "none" : pattern;
  uint32_t value = 0;
  uint32_t mask = 0;
  // The first character is bit 31. The mask drops X bits and the first four characters (the
  // version), so 32 ones with no X give 0xFFFFFFFF mask 0x0FFFFFFF.
  for (size_t k = 0; k < kIDCodeBits; ++k) {
    value = value << 1 | (pattern[k] == '1' ? 1u : 0u);
    mask = mask << 1 | (pattern[k] != 'X' && k >= kVersionBits ? 1u : 0u);
  }
  return "0x" + text::IntToHex(value, 8) + " mask 0x" + text::IntToHex(mask, 8);
}

TCheckOutcome OutcomeOf(bool checked, bool equal) {
  if (!checked) return TCheckOutcome::NotChecked;
  return equal ? TCheckOutcome::Match : TCheckOutcome::Mismatch;
}

TCheckRow IDCodeRow(const TBSDLIdentity& file, const TJTAG_Chain& chain, size_t index) {
  const std::string& idcode = chain.IDCodes[index];
  return {"IDCODE", "0x" + idcode, PatternText(file.IDCode),
          OutcomeOf(!file.IDCode.empty(), IDCodeMatchesBSDL(file.IDCode, idcode))};
}

// An unknown length is not checked, but a file length of zero or less turns the row into a
// mismatch regardless.
TCheckRow IRLengthRow(int32_t fileIRLength, const TJTAG_Chain& chain, size_t index) {
  const bool known = chain.IRLenKnown[index];
  TCheckRow row{"IR length", known ? std::to_string(chain.Devices[index].IRLen) : "unknown",
                std::to_string(fileIRLength),
                OutcomeOf(known, chain.Devices[index].IRLen == fileIRLength)};
  if (fileIRLength <= 0) row.Outcome = TCheckOutcome::Mismatch;
  return row;
}

TCheckRow IRCaptureRow(const TBSDLIdentity& file, TBoundaryScan& scan) {
  const std::optional<std::string> capture = scan.CaptureInstructionRegister();
  const std::string inFile = file.InstructionCapture.empty() ? "none" : file.InstructionCapture;
  // A failed scan counts as a mismatch even when the file gives no capture pattern.
  if (!capture) return {"IR capture", "scan failed", inFile, TCheckOutcome::Mismatch};
  return {"IR capture", *capture, inFile,
          OutcomeOf(!file.InstructionCapture.empty(),
                    BitPatternMatches(file.InstructionCapture, *capture))};
}

TCheckRow BoundaryLengthRow(const TBSDLIdentity& file, TBoundaryScan& scan) {
  const int32_t expected = file.BoundaryLength.value_or(0);
  // A file length of 500 allows up to 2024 bits; with no length in the file the limit is 1024.
  const uint32_t limit = static_cast<uint32_t>(std::max(expected, 0)) * 2 + kBoundaryMargin;
  const std::optional<int32_t> measured = scan.MeasureBoundaryLength(limit);
  const std::string inFile = file.BoundaryLength ? std::to_string(expected) : "none";
  if (!measured) {
    return {"Boundary length", "not measured (over " + std::to_string(limit) + " bits or no scan)",
            inFile, TCheckOutcome::Mismatch};
  }
  // A length measured against a file without one is not checked.
  return {"Boundary length", std::to_string(*measured), inFile,
          OutcomeOf(file.BoundaryLength.has_value(), *measured == expected)};
}

}  // namespace

// The first match in chain order wins; -1 when no IDCODE matches.
int32_t FirstPositionWithIDCode(const TJTAG_Chain& chain, const std::string& bsdlIDCode) {
  for (size_t i = 0; i < chain.IDCodes.size(); ++i) {
    if (IDCodeMatchesBSDL(bsdlIDCode, chain.IDCodes[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<TCheckRow> IdentifyDevice(const TBSDLIdentity& file, int32_t fileIRLength,
                                      const TJTAG_Chain& chain, int32_t position) {
  // An invalid position gives no rows, and ProbeDevice relies on this to skip its scans.
  if (position < 0 || position >= chain.DeviceCount) return {};
  const auto index = static_cast<size_t>(position);
  return {IDCodeRow(file, chain, index), IRLengthRow(fileIRLength, chain, index)};
}

std::vector<TCheckRow> ProbeDevice(const TBSDLIdentity& file, int32_t fileIRLength,
                                   const TJTAG_Chain& chain, int32_t position,
                                   TBoundaryScan& scan) {
  std::vector<TCheckRow> rows = IdentifyDevice(file, fileIRLength, chain, position);
  if (rows.empty()) return rows;
  rows.push_back(IRCaptureRow(file, scan));
  rows.push_back(BoundaryLengthRow(file, scan));
  return rows;
}

bool AnyMismatch(const std::vector<TCheckRow>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const TCheckRow& r) { return r.Outcome == TCheckOutcome::Mismatch; });
}

std::string CheckOutcomeName(TCheckOutcome outcome) {
  static constexpr const char* kNames[] = {"match", "mismatch", "not checked"};
  // The outcome's underlying value indexes the three names.
  return kNames[static_cast<size_t>(outcome)];
}

// Gives, for example, "IR length: device 8, file 10: mismatch".
std::string CheckRowText(const TCheckRow& row) {
  return row.What + ": device " + row.OnChain + ", file " + row.InFile + ": " +
         CheckOutcomeName(row.Outcome);
}

// Only mismatching rows are logged, in row order, all in the given colour.
void LogMismatches(const std::vector<TCheckRow>& rows, TColor colour) {
  for (const TCheckRow& row : rows) {
    if (row.Outcome == TCheckOutcome::Mismatch) AddToProtocol(CheckRowText(row), colour);
  }
}
