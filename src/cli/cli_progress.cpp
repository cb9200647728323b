#include "cli/cli_progress.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBarWidth = 30;

std::string Rate(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  }
  return text;
}

std::string Duration(double seconds) {
  const auto total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

TCliProgress::TCliProgress(TCliSession& session, std::string label, uint64_t totalBytes)
    : session_(session), label_(std::move(label)), totalBytes_(totalBytes) {
  if (!session_.ShowsStatus()) return;
  token_ = session_.Core().Subscribe([this](TSessionChange change) {
    if (change == TSessionChange::Progress) Show();
  });
}

TCliProgress::~TCliProgress() {
  if (token_ != 0) session_.Core().Unsubscribe(token_);
  session_.ClearStatus();
}

void TCliProgress::Show() {
  const auto now = std::chrono::steady_clock::now();
  // A run's phases (erase, program, verify) each take the gauge from 0 again; the rate
  // and the time left are the current phase's.
  const int position = session_.Core().Progress();
  if (position < position_) start_ = now;
  position_ = position;
  const std::chrono::duration<double> elapsed = now - start_;
  session_.SetStatus(Line(label_, position_, totalBytes_, elapsed.count()));
}

std::string TCliProgress::Line(const std::string& label, int percent, uint64_t totalBytes,
                               double seconds) {
  percent = std::clamp(percent, 0, 100);
  const int filled = percent * kBarWidth / 100;
  std::string line = label + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  line += number;
  const double done = static_cast<double>(totalBytes) * percent / 100.0;
  if (seconds > 0.0 && done > 0.0) {
    const double rate = done / seconds;
    line += "  " + Rate(rate);
    if (percent < 100) line += "  ETA " + Duration((static_cast<double>(totalBytes) - done) / rate);
  }
  return line;
}
