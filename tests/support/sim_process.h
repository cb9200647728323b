#pragma once
// pinloom-sim run as a program on a free port of 127.0.0.1, for one test; ended with
// SIGTERM when the object goes. Endpoint() is empty when it is not built or did not
// start.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sim/sim_board.h"

extern char** environ;

// pinloom-sim on a free port, for one test.
class TSimProcess {
 public:
  explicit TSimProcess(const std::string& board = DemoBoardPath()) {
    const std::string program = std::string(PINLOOM_BINARY_DIR) + "/sim/pinloom-sim";
    if (!std::filesystem::exists(program)) return;
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program.c_str()),
                    const_cast<char*>("--board"),
                    const_cast<char*>(board.c_str()),
                    const_cast<char*>("--port"),
                    const_cast<char*>("0"),
                    nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(out[0]);
      return;
    }
    // "pinloom-sim: ... listening on 127.0.0.1:PORT"
    FILE* in = fdopen(out[0], "r");
    char line[512];
    if (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
      const std::string text = line;
      const size_t at = text.rfind("127.0.0.1:");
      if (at != std::string::npos) endpoint_ = text.substr(at, text.find_first_of("\r\n", at) - at);
    }
    if (in != nullptr) std::fclose(in);
  }
  ~TSimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Endpoint() const { return endpoint_; }
  // OpenOCD commands that drive it with OpenOCD's remote_bitbang driver.
  std::string OpenOcdCommands() const {
    return "adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
           endpoint_.substr(endpoint_.rfind(':') + 1);
  }

 private:
  pid_t pid_ = -1;
  std::string endpoint_;
};
