#pragma once
// The OpenOCD child process: started with fork and exec, its standard output and error
// captured through one pipe so that its own error text can be reported, and ended with
// SIGTERM, then SIGKILL after a grace period, and reaped. The child also gets SIGTERM
// when the thread that started it ends (the program's main thread), so it never
// outlives the program, even one that is killed.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOpenOcdProcess {
 public:
  // Starts `program` (searched on PATH when it has no '/') with `args`. Returns null
  // and sets `error` when it cannot be started.
  static std::unique_ptr<TOpenOcdProcess> Start(const std::string& program,
                                                const std::vector<std::string>& args,
                                                std::string* error);
  ~TOpenOcdProcess();
  TOpenOcdProcess(const TOpenOcdProcess&) = delete;
  TOpenOcdProcess& operator=(const TOpenOcdProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The read end of the output pipe (non-blocking), -1 once it has reached its end.
  int OutputFd() const { return outputFd_; }
  // Reads what the child has written so far without blocking.
  void DrainOutput();
  // How much output has arrived in all; the text since such a mark (as far as the kept
  // tail still holds it).
  uint64_t OutputMark() const { return outputTotal_; }
  std::string OutputSince(uint64_t mark) const;
  // Whether the child has ended (it is reaped then), and how.
  bool HasExited();
  std::string ExitDescription() const;
  // Ends the child: SIGTERM, SIGKILL after `graceMs`, then reaps it. Idempotent.
  void Stop(int graceMs = 2000);

 private:
  TOpenOcdProcess(pid_t pid, int outputFd) : pid_(pid), outputFd_(outputFd) {}

  static constexpr size_t kKeptOutput = 64 * 1024;
  pid_t pid_ = -1;
  int outputFd_ = -1;
  bool exited_ = false;
  int waitStatus_ = 0;
  std::string output_;  // the last kKeptOutput bytes
  uint64_t outputTotal_ = 0;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0 and released).
uint16_t FreeLoopbackPort();
// The full path of `name` on PATH, or "" when it is not there.
std::string FindProgramOnPath(const std::string& name);
