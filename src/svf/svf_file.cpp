/*
 * Plays an SVF file on the open adapter through TSvfPlayer and writes the report to the protocol
 * log. PlaySvfFile opens the file, feeds its bytes to a TSvfReader, plays it, logs each reported
 * mismatch with LogMismatch and ends with LogOutcome. LogOutcome also runs when the adapter is
 * closed or a EPinloomError is thrown, so every call ends with one outcome line. MismatchWindow
 * shortens long hex strings to a window that starts at the first masked difference, which
 * FirstDifference finds.
 */
#include "svf/svf_file.h"

#include "jtag/adapter_connection.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"

namespace {

// Index of the most significant digit where actual and expected differ under the mask.
size_t FirstDifference(const TSvfMismatch& m) {
  // Digits are read as SvfHex writes them ('0' to '9', 'A' to 'F'). Index 0 is the most
  // significant digit, so the first hit is the highest differing one. With no difference under the
  // mask the result is 0.
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  for (size_t k = 0; k < m.Mask.size(); ++k) {
    if (((value(m.Expected[k]) ^ value(m.Actual[k])) & value(m.Mask[k])) != 0) return k;
  }
  return 0;
}

void LogMismatch(const TSvfMismatch& m) {
  AddToProtocol("SVF line " + std::to_string(m.Line) + ": " + m.Statement + ": TDO mismatch",
                clRed);
  // All three windows use the same mismatch and width, so they start at the same digit and stay
  // lined up under each other.
  AddToProtocol("  expected " + MismatchWindow(m, m.Expected), clRed);
  AddToProtocol("  actual   " + MismatchWindow(m, m.Actual), clRed);
  AddToProtocol("  mask     " + MismatchWindow(m, m.Mask), clRed);
}

void LogOutcome(const TSvfResult& r) {
  for (const std::string& warning : r.Warnings) AddToProtocol("SVF: " + warning, clOrange);
  const std::string counts =
      std::to_string(r.Statements) + " statements, " + std::to_string(r.Checks) + " TDO checks";
  // Mismatches keeps only the first kMaxReportedMismatches; this line counts the rest that were
  // not logged.
  if (r.MismatchCount > r.Mismatches.size()) {
    AddToProtocol("SVF: " + std::to_string(r.MismatchCount - r.Mismatches.size()) +
                      " more mismatches not shown",
                  clRed);
  }
  // Only one line is written, in this order of precedence: an error, then a cancel, then
  // mismatches, then success. An ErrorLine of 0 leaves out the "at line" part.
  if (!r.Error.empty()) {
    AddToProtocol("SVF: stopped" +
                      (r.ErrorLine > 0 ? " at line " + std::to_string(r.ErrorLine) : "") + ": " +
                      r.Error,
                  clRed);
  } else if (r.Cancelled) {
    AddToProtocol("SVF: stopped by user after " + counts, clOrange);
  } else if (r.MismatchCount > 0) {
    AddToProtocol("SVF: " + std::to_string(r.MismatchCount) + " of " + std::to_string(r.Checks) +
                      " TDO checks failed (" + counts + ")",
                  clRed);
  } else {
    AddToProtocol("SVF: done, " + counts + " passed", clGreen);
  }
}

}  // namespace

std::string MismatchWindow(const TSvfMismatch& m, const std::string& digits, size_t width) {
  if (digits.size() <= width) return digits;
  // The clamp keeps the window inside the string. Example: 100 digits, width 64, first difference
  // at digit 80 gives from = min(80, 36) = 36. That shows "..." and then digits 36 to 99, with no
  // trailing dots.
  const size_t from = std::min(FirstDifference(m), digits.size() - width);
  return (from > 0 ? "..." : "") + digits.substr(from, width) +
         (from + width < digits.size() ? "..." : "");
}

TSvfResult PlaySvfFile(TAdapterConnection& adapter, int32_t clockDivisor, const std::string& path,
                       const TSvfPlayOptions& options) {
  TSvfResult result;
  if (!adapter.IsOpen()) {
    result.Error = "not connected to a JTAG dongle";
    LogOutcome(result);
    return result;
  }
  try {
    // Failing to open or read the file throws EPinloomError, which the catch below turns into
    // result.Error. ErrorLine keeps its initial value.
    TRegularFileReader file(path);
    AddToProtocol("SVF: playing " + path + " (" + std::to_string(file.Size()) + " bytes)", clGray);
    TSvfReader reader([&file](char* data, size_t size) { return file.Read(data, size); });
    TSvfPlayer player(adapter.Library(), adapter.Handle(), static_cast<uint32_t>(clockDivisor));
    result = player.Play(reader, options);
    // Mismatches are logged before LogOutcome, so the summary line comes after their details.
    for (const TSvfMismatch& m : result.Mismatches) LogMismatch(m);
  } catch (const EPinloomError& e) {
    result.Error = e.what();
  }
  LogOutcome(result);
  return result;
}
