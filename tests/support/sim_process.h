#pragma once
// pinloom-sim (or another built program) as a child process, for the tests that check the
// program itself: started with the given arguments and the test's environment, its
// standard output and error read as one stream of lines.
// The process is ended (SIGKILL) when the object goes while it still runs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

class TSimProcess {
 public:
  static std::string Program() { return std::string(PINLOOM_BINARY_DIR) + "/sim/pinloom-sim"; }

  // Starts `program` and reads its first line (pinloom-sim's listening line, or the error).
  explicit TSimProcess(const std::vector<std::string>& args, int firstLineTimeoutMs = 10000,
                       const std::string& program = Program()) {
    if (!std::filesystem::exists(program)) return;
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(out[0]);
      return;
    }
    out_ = out[0];
    firstLine_ = ReadLine(firstLineTimeoutMs);
    // "pinloom-sim: ... listening on 127.0.0.1:PORT"
    const size_t at = firstLine_.rfind("127.0.0.1:");
    if (at != std::string::npos) endpoint_ = firstLine_.substr(at);
  }
  ~TSimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // "127.0.0.1:PORT" from the listening line; empty when the program did not listen.
  const std::string& Endpoint() const { return endpoint_; }
  // The OpenOCD commands that reach this simulator through OpenOCD's remote_bitbang driver.
  std::string OpenOcdCommands() const {
    return "adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
           endpoint_.substr(endpoint_.rfind(':') + 1);
  }
  const std::string& FirstLine() const { return firstLine_; }

  void Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }

  // The next line of output without its line end; empty when none came in time.
  std::string ReadLine(int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) break;
      char c = 0;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Waits for the end: the exit status, or -1 when the process still runs after
  // `timeoutMs` (or was ended by a signal).
  int WaitExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (r < 0 || std::chrono::steady_clock::now() > deadline) return -1;
      usleep(10000);
    }
    return -1;
  }

  // Waits until the simulator has handled all a client sent before it left: it serves
  // one client at a time, so a reading client of its own is answered only then. False
  // when no answer came within `timeoutMs`.
  bool WaitServed(int timeoutMs) const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port =
        htons(static_cast<uint16_t>(std::stoi(endpoint_.substr(endpoint_.rfind(':') + 1))));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char answer = 0;
    pollfd p{fd, POLLIN, 0};
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    send(fd, "RQ", 2, MSG_NOSIGNAL) == 2 && poll(&p, 1, timeoutMs) == 1 &&
                    recv(fd, &answer, 1, 0) == 1;
    close(fd);
    return ok;
  }

  // Everything printed after the lines read so far, up to the end of the output.
  std::string RestOfOutput() {
    std::string rest;
    char buffer[4096];
    ssize_t n = 0;
    while (out_ >= 0 && (n = read(out_, buffer, sizeof buffer)) > 0) rest.append(buffer, n);
    return rest;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string firstLine_;
  std::string endpoint_;
};
