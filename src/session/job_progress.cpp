/*
 * Tracks a running job as a list of phases, each with an amount, either a counted done amount or a
 * percent, and its elapsed time. It also formats amounts, rates and durations. Start resets
 * everything. BeginPhase closes the previous phase and opens a new one; SetPercent and SetDone
 * update only the newest phase. Finish records the outcome, and Add keeps the first error logged
 * while the job runs. Times come from a 32-bit millisecond tick counter.
 */
#include "session/job_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;

// "%.1f" without a trailing ".0": 4 KiB, 2.5 KiB.
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  // 4.0 becomes "4" while 2.5 stays "2.5"; the size check keeps a bare ".0" from being cut.
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return out;
}

// The share of a stopped phase's amount done: to a tenth of a percent, rounded down, when
// the run counted it (so that one page of 256 is not "0%"), else the gauge's percent.
std::string ShareText(const TJobPhase& phase) {
  // With no counted amount, or an amount of zero, the gauge's percent is shown.
  if (!phase.Done || phase.Amount == 0) return std::to_string(phase.Percent);
  // Integer per-mille, rounded down: 1 of 256 gives 1000 / 256 = 3, shown as "0.3".
  return Decimal(static_cast<double>(*phase.Done * 1000 / phase.Amount) / 10.0);
}

double Elapsed(uint32_t fromMs, uint32_t nowMs) {
  // Unsigned difference: a tick counter that wrapped around does no harm.
  return static_cast<double>(static_cast<uint32_t>(nowMs - fromMs)) / 1000.0;
}

}  // namespace

uint64_t TJobPhase::DoneAmount() const {
  // A counted amount is capped at Amount; otherwise the percent's share is used: 37% of 1000 gives
  // 370.
  if (Done) return std::min(*Done, Amount);
  return static_cast<uint64_t>(static_cast<double>(Amount) * std::clamp(Percent, 0, 100) / 100.0);
}

std::optional<double> TJobPhase::Rate() const {
  const auto done = static_cast<double>(DoneAmount());
  // There is no rate before any time has passed or any amount has been done.
  if (Seconds <= 0 || done <= 0) return std::nullopt;
  return done / Seconds;
}

std::optional<double> TJobPhase::SecondsLeft() const {
  const std::optional<double> rate = Rate();
  // There is no estimate at 100%. Amount minus DoneAmount cannot go negative, since DoneAmount
  // never exceeds Amount.
  if (!rate || Percent >= 100) return std::nullopt;
  return static_cast<double>(Amount - DoneAmount()) / *rate;
}

void TJobProgress::Start(std::string job, uint32_t nowMs) {
  running_ = true;
  job_ = std::move(job);
  startMs_ = nowMs;
  phaseStartMs_ = nowMs;
  phases_.clear();
  outcome_.reset();
  firstError_.clear();
}

void TJobProgress::BeginPhase(std::string name, uint64_t amount, TPhaseUnit unit, uint32_t nowMs,
                              bool stopping) {
  // A run goes on to its next phase when the last one is done, whatever its gauge showed
  // last (the programmers set it before each step); one that is being stopped passes
  // through its remaining phases without doing them.
  if (stopping) {
    // A stopping run records the last phase's time but keeps its percent, so PhaseSummary can show
    // where it stopped.
    if (!phases_.empty()) phases_.back().Seconds = Elapsed(phaseStartMs_, nowMs);
  } else {
    CompletePhase(nowMs);
  }
  phaseStartMs_ = nowMs;
  // The new phase starts with no progress, no time and no counted amount.
  phases_.push_back({std::move(name), amount, unit, 0, 0, std::nullopt});
}

void TJobProgress::SetPercent(int percent, uint32_t nowMs) {
  if (phases_.empty()) return;
  TJobPhase& phase = phases_.back();
  phase.Percent = std::clamp(percent, 0, 100);
  // Dropping Done makes DoneAmount and ShareText use this percent.
  phase.Done.reset();
  phase.Seconds = Elapsed(phaseStartMs_, nowMs);
}

void TJobProgress::SetDone(uint64_t amount, uint32_t nowMs) {
  if (phases_.empty()) return;
  TJobPhase& phase = phases_.back();
  phase.Done = std::min(amount, phase.Amount);
  // An amount of zero counts as 100%; 64 of 256 gives 25.
  phase.Percent = phase.Amount > 0 ? static_cast<int>(*phase.Done * 100 / phase.Amount) : 100;
  phase.Seconds = Elapsed(phaseStartMs_, nowMs);
}

void TJobProgress::CompletePhase(uint32_t nowMs) {
  if (phases_.empty()) return;
  phases_.back().Percent = 100;
  // Clearing Done makes DoneAmount the full Amount by way of the 100%.
  phases_.back().Done.reset();
  phases_.back().Seconds = Elapsed(phaseStartMs_, nowMs);
}

void TJobProgress::Finish(bool ok, std::string text, uint32_t nowMs) {
  // Only a successful job completes its last phase. A failed or stopped one keeps its partial
  // gauge, and its time is measured from Start.
  if (ok) CompletePhase(nowMs);
  running_ = false;
  outcome_ = TJobOutcome{ok, std::move(text), Elapsed(startMs_, nowMs)};
}

double TJobProgress::Seconds(uint32_t nowMs) const {
  return Elapsed(startMs_, nowMs);
}

void TJobProgress::Add(const TLogEntry& entry) {
  // Only the first error while running is kept; Start clears it for the next job.
  if (running_ && firstError_.empty() && entry.Severity == TSeverity::Error) {
    firstError_ = entry.Message;
  }
}

std::string TJobProgress::StatusText(const TJobPhase& phase) {
  char percent[8];
  // The width of 3 aligns the gauge: 7 gives "  7%".
  std::snprintf(percent, sizeof percent, "%3d%%", std::clamp(phase.Percent, 0, 100));
  std::string text = phase.Name + " " + percent;
  if (const std::optional<double> rate = phase.Rate()) text += "  " + RateText(*rate, phase.Unit);
  if (const std::optional<double> left = phase.SecondsLeft()) text += "  ETA " + ClockText(*left);
  return text;
}

std::string TJobProgress::PhaseSummary(const TJobPhase& phase) {
  std::string text = phase.Name + ": " + AmountText(phase.DoneAmount(), phase.Unit) + " in " +
                     SecondsText(phase.Seconds);
  if (const std::optional<double> rate = phase.Rate()) {
    text += " (" + RateText(*rate, phase.Unit) + ")";
  }
  // Phases left below 100% say where they stopped.
  if (phase.Percent < 100) text += ", stopped at " + ShareText(phase) + "%";
  return text;
}

std::string AmountText(uint64_t amount, TPhaseUnit unit) {
  if (unit == TPhaseUnit::Steps) return std::to_string(amount) + " steps";
  const auto value = static_cast<double>(amount);
  // 1536 bytes gives "1.5 KiB" and 1048576 gives "1 MiB"; below 1024 the exact count is shown.
  if (value >= kMiB) return Decimal(value / kMiB) + " MiB";
  if (value >= kKiB) return Decimal(value / kKiB) + " KiB";
  return std::to_string(amount) + " bytes";
}

std::string RateText(double perSecond, TPhaseUnit unit) {
  if (unit == TPhaseUnit::Steps) return Decimal(perSecond) + " steps/s";
  char text[32];
  // Byte rates keep one decimal even when it is ".0", unlike amounts.
  if (perSecond >= kMiB) {
    std::snprintf(text, sizeof text, "%.1f MiB/s", perSecond / kMiB);
  } else if (perSecond >= kKiB) {
    std::snprintf(text, sizeof text, "%.1f KiB/s", perSecond / kKiB);
  } else {
    std::snprintf(text, sizeof text, "%.0f bytes/s", perSecond);
  }
  return text;
}

std::string ClockText(double seconds) {
  // Rounds to whole seconds, with negatives as 0: 3725 gives "1:02:05" and 65 gives "1:05".
  const auto total = static_cast<long>(std::lround(std::max(seconds, 0.0)));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string SecondsText(double seconds) {
  seconds = std::max(seconds, 0.0);
  char text[32];
  if (seconds < 10) {
    // Two significant digits: 3.14159 gives "3.1 s".
    std::snprintf(text, sizeof text, "%.2g s", seconds);
  } else if (seconds < 120) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else {
    // 125.4 seconds rounds to 125, shown as "2 min 5 s".
    const auto total = static_cast<long>(std::lround(seconds));
    std::snprintf(text, sizeof text, "%ld min %ld s", total / 60, total % 60);
  }
  return text;
}
