#pragma once
// Runs the built pinloom-cli with arguments, for the command tests.

#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

struct TRun {
  int status = -1;
  std::string out;
};

// The built-in board keeps its flashes between runs in $XDG_STATE_HOME: the runs of one
// test share a directory of their own (below one of the process, removed when it ends),
// so that tests never see each other's flashes.
class TCliStateHome {
 public:
  TCliStateHome()
      : path_(std::filesystem::temp_directory_path() /
              ("pinloom_cli_state_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
  }
  ~TCliStateHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TCliStateHome(const TCliStateHome&) = delete;
  TCliStateHome& operator=(const TCliStateHome&) = delete;
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline std::string CliStateHome() {
  static const TCliStateHome home;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return home.Path();
  return home.Path() + "/" + test->test_suite_name() + "." + test->name();
}

// Runs pinloom-cli with the arguments, behind `prefix` (such as an env command);
// standard error is discarded.
inline TRun RunCli(const std::string& args, const std::string& prefix = "") {
  const std::string command = "XDG_STATE_HOME='" + CliStateHome() + "' " + prefix +
                              std::string(PINLOOM_BINARY_DIR) + "/src/cli/pinloom-cli " + args +
                              " 2>/dev/null";
  TRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
