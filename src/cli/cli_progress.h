#pragma once
// How a long job goes, on the terminal: while the job runs, a progress line below the
// log with the phase, a bar, the percent, the rate and the time left (only on a
// terminal); when a phase ends, one line with what it did, how long it took and its
// rate (also without a terminal). The values are the session's (session/job_progress.h),
// the same the GUI's gauge shows. Every command that runs a job keeps one for its run.

#include <string>

#include "cli/cli_session.h"

class TCliProgress {
 public:
  explicit TCliProgress(TCliSession& session);
  ~TCliProgress();
  TCliProgress(const TCliProgress&) = delete;
  TCliProgress& operator=(const TCliProgress&) = delete;

  // "program [#####.....]  50%  12.3 KiB/s  ETA 0:42".
  static std::string Line(const TJobPhase& phase);

 private:
  void Follow(TSessionChange change);
  // Writes the line of every phase that has ended since the last call.
  void ReportEndedPhases(bool jobEnded);

  TCliSession& session_;
  int token_ = 0;
  size_t phasesReported_ = 0;
};
