/*
 * Finds directories, resolves paths and reads regular files. XDG directories fall back to the home
 * directory. Drive-letter paths count as absolute, and a relative path resolves against the
 * directory of a given file. The installed share directory is preferred over the build tree for
 * the demo files. TRegularFileReader opens a path and checks its type on the open descriptor
 * before keeping it, and ReadRegularFile reads through it in 64 KiB blocks up to a byte limit;
 * failures throw EPinloomError as "Cannot open file".
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/pinloom_error.h"
#include "platform/version_info.h"

namespace {

[[noreturn]] void FailToOpen(const std::string& path, const std::string& reason) {
  throw EPinloomError("Cannot open file \"" + path + "\". " + reason);
}

// Closes the descriptor when the reader is done or fails.
class TFileDescriptor {
 public:
  // A negative descriptor means there is none to close.
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  ~TFileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Hands the descriptor over: it is no longer closed here.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string XdgDirectory(const char* variable, const char* homeFallback) {
  // A relative value is invalid in the scheme and ignored.
  const char* value = std::getenv(variable);
  // An unset, empty or relative value falls through to HOME. For example, HOME=/home/u with the
  // fallback ".config" gives "/home/u/.config"; when neither variable is usable the result is "".
  if (value != nullptr && *value == '/') return value;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/" + homeFallback;
  return "";
}

bool IsRelativePath(const std::string& path) {
  // An empty path is not relative, and a leading backslash counts as absolute.
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  // "C:\x" and "c:/x" are absolute; "C:x" stays relative.
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return !drive;
}

std::string ResolveAgainstFile(const std::string& path, const std::string& baseFile) {
  if (!IsRelativePath(path)) return path;
  namespace fs = std::filesystem;
  std::error_code ec;
  // With no base file the current directory is used; errors pass through ec and are not thrown.
  const fs::path base = baseFile.empty() ? fs::current_path(ec) : fs::path(baseFile).parent_path();
  // For example, "../b.bsdl" against "/p/q/a.ini" gives "/p/b.bsdl".
  return fs::absolute(base / path, ec).lexically_normal().string();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // status follows links, so a dangling link or an error gives false; a non-directory such as a
  // FIFO counts as existing.
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

namespace {

std::string WithTrailingSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string InstalledDataDirectory(const std::string& programDirectory) {
  if (programDirectory.empty()) return "";
  // A program in "/usr/bin" gives "/usr/share/pinloom/".
  const std::filesystem::path share =
      (std::filesystem::path(programDirectory) / ".." / "share" / "pinloom").lexically_normal();
  std::error_code ec;
  if (!std::filesystem::is_directory(share, ec)) return "";
  return WithTrailingSlash(share.string());
}

std::string DemoDirectory(const std::string& programDirectory,
                          const std::string& buildTreeDemoDirectory) {
  const std::string installed = InstalledDataDirectory(programDirectory);
  // The build tree directory is used only when no installed share directory exists.
  return installed.empty() ? WithTrailingSlash(buildTreeDemoDirectory) : installed + "demo/";
}

std::string DemoDirectory() {
  // The only use of the build's source path: consulted only when the program is not
  // installed.
  return DemoDirectory(ProgramDirectory(), PINLOOM_BUILD_TREE_DEMO_DIR);
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string ReadRegularFile(const std::string& path, size_t maxBytes) {
  TRegularFileReader file(path);
  std::string content;
  content.reserve(static_cast<size_t>(std::min<uint64_t>(file.Size(), maxBytes)));
  char buffer[65536];
  // Each read asks for at most the bytes still allowed, so the content never exceeds maxBytes; a
  // read of 0 ends the loop at end of file.
  while (content.size() < maxBytes) {
    const size_t n = file.Read(buffer, std::min(sizeof buffer, maxBytes - content.size()));
    if (n == 0) break;
    content.append(buffer, n);
  }
  return content;
}

TRegularFileReader::TRegularFileReader(const std::string& path) : path_(path) {
  // O_NONBLOCK makes open() return at once for a FIFO without a writer; the type is
  // then checked on the open descriptor, so nothing can be swapped in between.
  TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) FailToOpen(path, std::strerror(errno));
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) FailToOpen(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) FailToOpen(path, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) FailToOpen(path, "Not a regular file");
  size_ = static_cast<uint64_t>(st.st_size);
  // The descriptor is taken over only after every check has passed.
  fd_ = file.Release();
}

TRegularFileReader::~TRegularFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// A read may return fewer bytes than asked; it returns 0 at end of file and retries after EINTR.
size_t TRegularFileReader::Read(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) FailToOpen(path_, std::strerror(errno));
  }
}
