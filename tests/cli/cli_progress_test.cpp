#include "cli/cli_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(CliProgress, TheLineShowsBarPercentRateAndTimeLeft) {
  const std::string empty(30, '.');
  const std::pair<std::tuple<int, uint64_t, double>, std::string> cases[] = {
      {{0, 1024, 0.0}, "spi [" + empty + "]   0%"},
      {{50, 1048576, 10.0},
       "spi [" + std::string(15, '#') + std::string(15, '.') + "]  50%  51.2 KiB/s  ETA 0:10"},
      {{100, 4u << 20, 2.0}, "spi [" + std::string(30, '#') + "] 100%  2.0 MiB/s"},
      {{25, 65536, 3600.0},
       "spi [" + std::string(7, '#') + std::string(23, '.') + "]  25%  0.0 KiB/s  ETA 3:00:00"},
      {{130, 1, 1.0}, "spi [" + std::string(30, '#') + "] 100%  0.0 KiB/s"},
  };
  for (const auto& [in, line] : cases) {
    const auto& [percent, total, seconds] = in;
    EXPECT_EQ(TCliProgress::Line("spi", percent, total, seconds), line) << percent;
  }
}

}  // namespace
