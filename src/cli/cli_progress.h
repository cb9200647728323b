#pragma once
// The progress bar of a long run on the terminal: follows the session's progress and
// shows the percentage, the rate and the time left on the status line.

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/cli_session.h"

class TCliProgress {
 public:
  // `totalBytes`: the work the gauge's 100 % stands for (for the rate).
  TCliProgress(TCliSession& session, std::string label, uint64_t totalBytes);
  ~TCliProgress();
  TCliProgress(const TCliProgress&) = delete;
  TCliProgress& operator=(const TCliProgress&) = delete;

  // "label [#####.....]  50%  12.3 KiB/s  ETA 0:42" for a position after `seconds`.
  static std::string Line(const std::string& label, int percent, uint64_t totalBytes,
                          double seconds);

 private:
  void Show();

  TCliSession& session_;
  std::string label_;
  uint64_t totalBytes_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();  // of the phase
  int position_ = 0;
  int token_ = 0;
};
