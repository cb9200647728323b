#pragma once
// How a long job goes, for every front end: the job's phases (erase, program, verify,
// read, counter, ...) with their percent, rate and time left while it runs, and when it
// ends its outcome in one line ("SPI program: 256 KiB, verify OK, 14 s"). The GUI's
// gauge and pinloom-cli's progress line and summary show the same values.
//
// Times are the host's millisecond ticks, passed in, so the arithmetic is testable.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/uProtocolWindow.h"
#include "programmers/run_control.h"

struct TJobPhase {
  std::string Name;
  uint64_t Amount = 0;  // what its 100 % stands for
  TPhaseUnit Unit = TPhaseUnit::Bytes;
  int Percent = 0;
  double Seconds = 0;  // from its start to its last update (its end, once over)
  // The amount done as the run counted it, when it did (a stopped run's whole units, a
  // page in flight among them); otherwise the percent of the amount.
  std::optional<uint64_t> Done;
  uint64_t DoneAmount() const;
  // The amount per second so far; nothing before any of it is done.
  std::optional<double> Rate() const;
  // The time left at that rate; nothing without a rate or once at 100 %.
  std::optional<double> SecondsLeft() const;
};

struct TJobOutcome {
  bool Ok = false;
  std::string Text;  // "SPI program: 256 KiB, verify OK, 14 s (18.3 KiB/s)"
  double Seconds = 0;
};

class TJobProgress : public TLogSink {
 public:
  // A job starts: the phases and outcome of the last one are forgotten.
  void Start(std::string job, uint32_t nowMs);
  // `stopping`: the user asked the run to stop, so the last phase is not done.
  void BeginPhase(std::string name, uint64_t amount, TPhaseUnit unit, uint32_t nowMs,
                  bool stopping = false);
  void SetPercent(int percent, uint32_t nowMs);
  // The running phase has done `amount` of its amount (its percent follows, rounded down).
  void SetDone(uint64_t amount, uint32_t nowMs);
  // The job ends with `text` as its outcome.
  void Finish(bool ok, std::string text, uint32_t nowMs);

  bool Running() const { return running_; }
  const std::string& Job() const { return job_; }
  // The job's phases so far, the running one last.
  const std::vector<TJobPhase>& Phases() const { return phases_; }
  const TJobPhase* CurrentPhase() const { return phases_.empty() ? nullptr : &phases_.back(); }
  // Seconds since the job started.
  double Seconds(uint32_t nowMs) const;
  // The last job's outcome, until the next one starts.
  const std::optional<TJobOutcome>& Outcome() const { return outcome_; }
  // The first error line logged while the job ran (its reason when it failed).
  const std::string& FirstError() const { return firstError_; }

  // The running phase as one line: "program  45%  12.3 KiB/s  ETA 0:42".
  static std::string StatusText(const TJobPhase& phase);
  // A phase that ended: "program: 4 KiB in 0.5 s (8.0 KiB/s)"; one stopped short adds
  // ", stopped at 33.2%", the share of its amount done.
  static std::string PhaseSummary(const TJobPhase& phase);

  // TLogSink: watches for the job's first error line.
  void Add(const TLogEntry& entry) override;

 private:
  void CompletePhase(uint32_t nowMs);

  bool running_ = false;
  std::string job_;
  uint32_t startMs_ = 0;
  uint32_t phaseStartMs_ = 0;
  std::vector<TJobPhase> phases_;
  std::optional<TJobOutcome> outcome_;
  std::string firstError_;
};

// "600 bytes", "4 KiB", "2.5 MiB"; steps as "64 steps".
std::string AmountText(uint64_t amount, TPhaseUnit unit);
// "12.3 KiB/s", "1.5 MiB/s", "850 bytes/s"; "45 steps/s".
std::string RateText(double perSecond, TPhaseUnit unit);
// A time left: "0:42", "1:02:03".
std::string ClockText(double seconds);
// A time taken: "0.42 s", "14 s", "2 min 5 s".
std::string SecondsText(double seconds);
