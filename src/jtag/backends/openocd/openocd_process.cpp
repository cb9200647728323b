/*
 * Starts and ends the OpenOCD child and keeps its output. Start finds the program on PATH before
 * forking, then runs it with stdout and stderr joined into one non-blocking pipe. A second,
 * close-on-exec pipe carries the errno back when exec fails. DrainOutput appends whatever has
 * arrived to a bounded tail while counting every byte, so OutputMark and OutputSince can pick out
 * text written after a given point. HasExited reaps without blocking; Stop escalates from SIGTERM
 * to SIGKILL, draining output meanwhile, and the destructor calls it again.
 */
#include "jtag/backends/openocd/openocd_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(pid_t parent, int outputFd, int statusFd, char* const argv[]) {
  // Asks the kernel to send SIGTERM to the child when the forking thread ends.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // the parent died before prctl
  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) dup2(devNull, STDIN_FILENO);
  // dup2 gives descriptors 1 and 2 without close-on-exec, so the output survives exec while the
  // original pipe ends close.
  dup2(outputFd, STDOUT_FILENO);
  dup2(outputFd, STDERR_FILENO);
  execv(argv[0], argv);
  const int error = errno;
  (void)!write(statusFd, &error, sizeof error);
  _exit(127);
}

}  // namespace

std::unique_ptr<TOpenOcdProcess> TOpenOcdProcess::Start(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        std::string* error) {
  // Found before the fork: the child may only make async-signal-safe calls.
  const std::string path = FindProgramOnPath(program);
  if (path.empty()) {
    *error = program + " is not installed (not found on PATH)";
    return nullptr;
  }
  // argv[0] is the resolved path; argv points into `words`, which must outlive the fork, and it
  // ends in the null that execv needs.
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int output[2], status[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (pipe2(status, O_CLOEXEC) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    close(output[0]);
    close(output[1]);
    return nullptr;
  }
  // Taken before fork so the child can compare it with getppid.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) ExecChild(parent, output[1], status[1], argv.data());
  // The parent closes its copies of the write ends, so the status read below sees end of file once
  // the child execs, and the output pipe ends when the child does.
  close(output[1]);
  close(status[1]);
  if (pid < 0) {
    *error = std::string("cannot start ") + program + ": " + std::strerror(errno);
    close(output[0]);
    close(status[0]);
    return nullptr;
  }
  // The status pipe closes at exec; an errno arrives when exec failed.
  int execError = 0;
  ssize_t n;
  // Blocks until the child either execs (0 bytes, end of file) or writes its errno; EINTR is
  // retried.
  do {
    n = read(status[0], &execError, sizeof execError);
  } while (n < 0 && errno == EINTR);
  close(status[0]);
  // A full errno means exec failed and the child has exited with 127; reaping it leaves no zombie.
  if (n == static_cast<ssize_t>(sizeof execError)) {
    *error = "cannot start " + program + ": " + std::strerror(execError);
    close(output[0]);
    waitpid(pid, nullptr, 0);
    return nullptr;
  }
  // Non-blocking so DrainOutput can read until EAGAIN without stalling.
  fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<TOpenOcdProcess>(new TOpenOcdProcess(pid, output[0]));
}

TOpenOcdProcess::~TOpenOcdProcess() {
  Stop();
}

void TOpenOcdProcess::DrainOutput() {
  if (outputFd_ < 0) return;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(outputFd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
      outputTotal_ += static_cast<uint64_t>(n);
      // The tail grows to twice kKeptOutput before it is cut back to kKeptOutput, so the erase
      // runs once per kKeptOutput bytes rather than on every read.
      if (output_.size() > 2 * kKeptOutput) output_.erase(0, output_.size() - kKeptOutput);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file or a real read error closes the pipe; EAGAIN only means nothing more for now.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      close(outputFd_);
      outputFd_ = -1;
    }
    return;
  }
}

std::string TOpenOcdProcess::OutputSince(uint64_t mark) const {
  const uint64_t kept = output_.size();
  const uint64_t first = outputTotal_ - kept;  // the total offset of output_[0]
  if (mark >= outputTotal_) return {};
  // Example: 100000 bytes in all with 65536 kept puts output_[0] at 34464; a mark of 40000 returns
  // the tail from index 5536, and any mark below 34464 returns the whole tail.
  const uint64_t from = mark > first ? mark - first : 0;
  return output_.substr(static_cast<size_t>(from));
}

bool TOpenOcdProcess::HasExited() {
  if (!exited_ && pid_ > 0) {
    pid_t r;
    do {
      r = waitpid(pid_, &waitStatus_, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD means there is no such child left to wait for, so it counts as ended.
    exited_ = r == pid_ || (r < 0 && errno == ECHILD);
  }
  return exited_;
}

std::string TOpenOcdProcess::ExitDescription() const {
  if (!exited_) return "running";
  if (WIFEXITED(waitStatus_)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus_));
  if (WIFSIGNALED(waitStatus_)) return "signal " + std::to_string(WTERMSIG(waitStatus_));
  return "ended";
}

void TOpenOcdProcess::Stop(int graceMs) {
  // Nothing is signalled once the child is known to have ended, which makes repeated calls
  // harmless.
  if (pid_ > 0 && !HasExited()) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!HasExited() && std::chrono::steady_clock::now() < deadline) {
      // Keep reading its output, so that a child writing its last words never blocks.
      pollfd p{outputFd_, POLLIN, 0};
      // Waits up to 10 ms for output, or sleeps 5 ms when the pipe is closed or quiet, so the loop
      // checks HasExited without spinning.
      if (outputFd_ < 0 || poll(&p, 1, 10) <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      DrainOutput();
    }
    if (!HasExited()) {
      kill(pid_, SIGKILL);
      // A blocking wait after SIGKILL, retried on EINTR, reaps the child.
      while (waitpid(pid_, &waitStatus_, 0) < 0 && errno == EINTR) {
      }
      exited_ = true;
    }
  }
  // Collects what remains in the pipe before closing it, so OutputSince still sees the child's
  // final text.
  DrainOutput();
  if (outputFd_ >= 0) {
    close(outputFd_);
    outputFd_ = -1;
  }
}

// Returns 0 when no socket can be made or bound; the kernel picks the port for port 0.
uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

std::string FindProgramOnPath(const std::string& name) {
  // A name containing '/' is used as given, not searched.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  // With PATH unset, /usr/bin and /bin are searched.
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing ':' yield one last empty entry; empty entries mean the current
  // directory, so "a::b" tries a, then ., then b.
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}
