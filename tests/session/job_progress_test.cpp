#include "session/job_progress.h"

#include <gtest/gtest.h>

namespace {

// A phase stopped short says how much of it was done, as the run counted it: never
// rounded up to done, nor down to nothing when something was written.
TEST(JobProgress, AStoppedPhaseShowsTheShareTheRunCounted) {
  const struct {
    uint64_t Amount;
    uint64_t Done;
    int Percent;
    const char* Line;
  } cases[] = {
      {65536, 256, 0, "program: 256 bytes in 1 s (256 bytes/s), stopped at 0.3%"},
      {1000, 999, 99, "program: 999 bytes in 1 s (999 bytes/s), stopped at 99.9%"},
      {700, 512, 73, "program: 512 bytes in 1 s (512 bytes/s), stopped at 73.1%"},
      {700, 700, 100, "program: 700 bytes in 1 s (700 bytes/s)"},
      {700, 900, 100, "program: 700 bytes in 1 s (700 bytes/s)"},
  };
  for (const auto& c : cases) {
    TJobProgress job;
    job.Start("SPI program", 0);
    job.BeginPhase("program", c.Amount, TPhaseUnit::Bytes, 0);
    job.SetPercent(0, 500);
    job.SetDone(c.Done, 1000);
    job.Finish(false, "stopped", 1000);
    const TJobPhase& phase = job.Phases().back();
    EXPECT_EQ(phase.Percent, c.Percent) << c.Done;
    EXPECT_EQ(TJobProgress::PhaseSummary(phase), c.Line);
  }
}

// The gauge's next step is newer than a count: the phase follows the percent again.
TEST(JobProgress, APercentAfterACountReplacesIt) {
  TJobProgress job;
  job.Start("SPI program", 0);
  job.BeginPhase("program", 1000, TPhaseUnit::Bytes, 0);
  job.SetDone(999, 1000);
  job.SetPercent(50, 1000);
  EXPECT_EQ(job.Phases().back().DoneAmount(), 500u);
  EXPECT_EQ(TJobProgress::PhaseSummary(job.Phases().back()),
            "program: 500 bytes in 1 s (500 bytes/s), stopped at 50%");
}

}  // namespace
