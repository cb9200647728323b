#include "cli/cli_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(CliProgress, TheLineShowsPhaseBarPercentRateAndTimeLeft) {
  const std::string empty(30, '.');
  const std::pair<TJobPhase, std::string> cases[] = {
      {{"erase", 1024, TPhaseUnit::Bytes, 0, 0.0, {}}, "erase [" + empty + "]   0%"},
      {{"program", 1048576, TPhaseUnit::Bytes, 50, 10.0, {}},
       "program [" + std::string(15, '#') + std::string(15, '.') + "]  50%  51.2 KiB/s  ETA 0:10"},
      {{"verify", 4u << 20, TPhaseUnit::Bytes, 100, 2.0, {}},
       "verify [" + std::string(30, '#') + "] 100%  2.0 MiB/s"},
      {{"read", 65536, TPhaseUnit::Bytes, 25, 3600.0, {}},
       "read [" + std::string(7, '#') + std::string(23, '.') + "]  25%  5 bytes/s  ETA 3:00:00"},
      {{"counter", 64, TPhaseUnit::Steps, 50, 1.0, {}},
       "counter [" + std::string(15, '#') + std::string(15, '.') + "]  50%  32 steps/s  ETA 0:01"},
      {{"erase", 1, TPhaseUnit::Bytes, 130, 1.0, {}},
       "erase [" + std::string(30, '#') + "] 100%  1 bytes/s"},
  };
  for (const auto& [phase, line] : cases) EXPECT_EQ(TCliProgress::Line(phase), line) << phase.Name;
}

}  // namespace
