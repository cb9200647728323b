#include "cli/cli_progress.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "platform/paths.h"
#include "support/cli_runner.h"

namespace {

// What a terminal shows of `output` line by line: each line from its last carriage
// return on, without the erase-line sequences.
std::vector<std::string> VisibleLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (const size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    for (size_t k; (k = line.find("\x1b[K")) != std::string::npos;) line.erase(k, 3);
    lines.push_back(line);
  }
  return lines;
}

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

// On a terminal a flash job's bar stands on the last line while it runs; once the job has
// ended it is gone, so the command's closing lines start on a line of their own.
TEST(CliProgress, AFinishedJobLeavesNoBarBeforeTheClosingLines) {
  const std::string demo = DemoDirectory();
  const std::string cli = std::string(PINLOOM_BINARY_DIR) + "/src/cli/pinloom-cli";
  const std::pair<const char*, const char*> jobs[] = {
      {"nor program", "NOR program:"},
      {"spi program", "SPI program:"},
  };
  for (const auto& [job, closing] : jobs) {
    // script(1) gives the command a terminal for both its outputs, as a user's shell does.
    const std::string command =
        "XDG_STATE_HOME='" + CliStateHome() + "' script -qec \"env -u PINLOOM_BOARD " + cli +
        " --fresh-board --project " + demo + "demo.bsc_prj " + job + "\" /dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job << "\n" << output;

    const std::regex bar(R"(\[[#.]{30}\])");
    bool closed = false;
    for (const std::string& line : VisibleLines(output)) {
      EXPECT_FALSE(std::regex_search(line, bar)) << job << ": '" << line << "'";
      closed = closed || line.rfind(closing, 0) == 0;
    }
    EXPECT_TRUE(closed) << job << "\n" << output;
    // The bar was drawn: the job ran on a terminal.
    EXPECT_TRUE(std::regex_search(output, bar)) << job;
  }
}

}  // namespace
