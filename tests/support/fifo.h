#pragma once
// FIFOs for the tests of readers that must refuse them: opening one for reading waits
// for a writer that never comes.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Makes a FIFO at the path; false when the file system cannot hold one.
inline bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// Ends the test process (SIGALRM) when the guarded code has not returned after a while,
// so that a reader that blocks on a FIFO fails the test instead of hanging the run.
class THangGuard {
 public:
  THangGuard() { ::alarm(kSeconds); }
  ~THangGuard() { ::alarm(0); }
  THangGuard(const THangGuard&) = delete;
  THangGuard& operator=(const THangGuard&) = delete;

 private:
  static constexpr unsigned kSeconds = 30;
};
