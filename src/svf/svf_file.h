#pragma once
// Playing an SVF file on the connected adapter, with the report in the protocol log:
// what the CLI's "svf play" and the GUI's File menu item run.

#include <cstdint>
#include <string>

#include "svf/svf_player.h"

class TAdapterConnection;

// Plays the file at `path` on the open adapter, whose clock divisor is `clockDivisor`
// (set back at the end). Logs the start, warnings, every mismatch reported (line,
// statement, expected, actual and mask in hex) and the outcome. A file that cannot be
// opened, or no open adapter, is an error of the result (line 0).
TSvfResult PlaySvfFile(TAdapterConnection& adapter, int32_t clockDivisor, const std::string& path,
                       const TSvfPlayOptions& options);

// The hex digits of a mismatch as the log shows them: all of a short scan, else a
// window of `width` digits from the most significant digit that differs.
std::string MismatchWindow(const TSvfMismatch& m, const std::string& digits, size_t width = 64);
