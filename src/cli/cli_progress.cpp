#include "cli/cli_progress.h"

#include <algorithm>
#include <iostream>

namespace {

constexpr int kBarWidth = 30;

}  // namespace

TCliProgress::TCliProgress(TCliSession& session) : session_(session) {
  if (session_.Options().json) return;  // the document carries the phases
  token_ = session_.Core().Subscribe([this](TSessionChange change) { Follow(change); });
}

TCliProgress::~TCliProgress() {
  if (token_ == 0) return;
  session_.Core().Unsubscribe(token_);
  ReportEndedPhases(true);
  session_.ClearStatus();
}

void TCliProgress::Follow(TSessionChange change) {
  if (change == TSessionChange::Job) {
    const bool running = session_.Core().Job().Running();
    if (running) phasesReported_ = 0;  // a new job: its phases start afresh
    ReportEndedPhases(!running);
    // An ended job's bar goes: what the command prints next starts on a clean line.
    if (!running) session_.ClearStatus();
  } else if (change == TSessionChange::Progress) {
    ReportEndedPhases(false);
    if (const TJobPhase* phase = session_.Core().Job().CurrentPhase()) {
      session_.SetStatus(Line(*phase));
    }
  }
}

void TCliProgress::ReportEndedPhases(bool jobEnded) {
  const std::vector<TJobPhase>& phases = session_.Core().Job().Phases();
  const size_t ended = jobEnded ? phases.size() : (phases.empty() ? 0 : phases.size() - 1);
  for (; phasesReported_ < ended; ++phasesReported_) {
    session_.WriteLine(TJobProgress::PhaseSummary(phases[phasesReported_]));
  }
}

std::string TCliProgress::Line(const TJobPhase& phase) {
  const int percent = std::clamp(phase.Percent, 0, 100);
  const int filled = percent * kBarWidth / 100;
  const std::string status = TJobProgress::StatusText(phase);
  // The bar between the phase's name and its figures.
  const size_t name = phase.Name.size();
  return phase.Name + " [" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]" + status.substr(name);
}
