#pragma once
// The SVF player: runs the statements of an SVF file (revision E) on an open adapter
// through the adapter library's TAP commands, so that it runs on every backend.
//
// Statements are queued and sent in batches: a file without TDO checks costs one round
// trip per batch, and a TDO check is compared when its batch returns, its mismatch
// reported with the statement's line. Everything is read as it is played: memory stays
// flat whatever the file's size.
//
// Scans: HIR/HDR are the bits shifted first (the devices between the addressed one and
// TDO), TIR/TDR the bits shifted last. A header or trailer given without TDI is all
// ones (BYPASS) for the instruction register, zeros for the data register; its TDO and
// MASK are checked with every scan until it is given again. TDI, MASK and SMASK keep
// their value while the length stays the same; a SIR/SDR whose length changes must
// give TDI; MASK and SMASK then default to all ones. TDO is checked only in the
// statement that gives it. A hex string shorter than the length is padded with zeros;
// one with bits set beyond the length is an error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jtag/FT2232CJTAGUnit.h"
#include "svf/svf_reader.h"

// The longest scan a file may ask for (header and trailer included): 128 Mbit.
constexpr uint64_t kMaxSvfScanBits = uint64_t{TSvfReader::kMaxHexDigits} * 4;

struct TSvfMismatch {
  uint64_t Line = 0;
  std::string Statement;  // "SDR 96"
  // Over the whole scan (header and trailer included), most significant digit first.
  std::string Expected, Actual, Mask;
};

struct TSvfPlayOptions {
  bool KeepGoing = false;  // report every mismatch and play on
  // A RUNTEST that waits longer (by its time or its clocks at the current TCK) is
  // refused.
  double MaxWaitSeconds = 1000;
  // After each statement: statements run and bytes read so far.
  std::function<void(uint64_t statements, uint64_t bytes)> Progress;
  // Asked before each statement; true stops the play.
  std::function<bool()> Cancelled;
};

struct TSvfResult {
  bool Ok = false;  // every statement ran and every TDO check passed
  uint64_t Statements = 0;
  uint64_t Checks = 0;  // TDO checks compared
  uint64_t MismatchCount = 0;
  std::vector<TSvfMismatch> Mismatches;  // the first kMaxReportedMismatches
  std::string Error;                     // why the play stopped early ("" when it did not)
  uint64_t ErrorLine = 0;
  bool Cancelled = false;
  std::vector<std::string> Warnings;
  static constexpr size_t kMaxReportedMismatches = 100;
};

class TSvfPlayer {
 public:
  // The adapter behind `handle` runs at `clockDivisor`; a FREQUENCY statement changes
  // its clock for the rest of the file, and the play sets the divisor back at its end.
  TSvfPlayer(TJtagLibrary& library, FTC_HANDLE handle, uint32_t clockDivisor);
  ~TSvfPlayer();
  TSvfPlayer(const TSvfPlayer&) = delete;
  TSvfPlayer& operator=(const TSvfPlayer&) = delete;

  // Plays the statements to the end, an error or (without KeepGoing) the first
  // mismatch. The TAP rests in Run-Test/Idle afterwards, TRST released.
  TSvfResult Play(TSvfReader& reader, const TSvfPlayOptions& options);

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};
