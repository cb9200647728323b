/*
 * Checks, reads and writes the simulator's files. RequireRegularFile rejects anything but a
 * regular file. ReadSimFile and WriteSimFile wrap the platform read and write helpers so their
 * errors name the caller's `what`. RequireWritableFile tests a path once by opening it for
 * writing, and deletes the file again if it had to create it.
 */
#include "sim_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"

void RequireRegularFile(const std::string& path, const std::string& what) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw EPinloomError(what + " not found: " + path);
  if (!S_ISREG(st.st_mode)) throw EPinloomError(what + " is not a regular file: " + path);
}

std::string ReadSimFile(const std::string& path, const std::string& what) {
  RequireRegularFile(path, what);
  try {
    // The platform error's text becomes the reason in the rethrown message.
    return ReadRegularFile(path);
  } catch (const EPinloomError& e) {
    throw EPinloomError(what + " cannot be read: " + e.what());
  }
}

void RequireWritableFile(const std::string& path, const std::string& what) {
  auto fail = [&](const std::string& reason) {
    throw EPinloomError("cannot write " + what + " " + path + ": " + reason);
  };
  struct stat st {};
  // An existing path must be a regular file that opens for writing; O_WRONLY without O_TRUNC
  // leaves its content untouched.
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) fail("not a regular file");
    // O_NONBLOCK: nothing here may wait, whatever the path turns into meanwhile.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(std::strerror(errno));
    close(fd);
    return;
  }
  // For an absent path, O_EXCL creates the file only if it is still absent, and the unlink below
  // removes it again.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) fail(std::strerror(errno));
  close(fd);
  unlink(path.c_str());
}

void WriteSimFile(const std::string& path, const std::vector<uint8_t>& bytes,
                  const std::string& what) {
  try {
    // The bytes are copied into a string for WriteFileChecked.
    WriteFileChecked(path, std::string(bytes.begin(), bytes.end()));
  } catch (const EPinloomError& e) {
    throw EPinloomError("cannot write " + what + " (" + e.what() + ")");
  }
}
