#include "platform/paths.h"

#include <filesystem>
#include <system_error>

#include "platform/version_info.h"

bool IsRelativePath(const std::string& path) {
  if (path.size() < 2) return false;
  const char first = path[0];
  // "/" starts an absolute path on this platform, as a drive does elsewhere.
  if (first == '$' || first == '\\' || first == '~' || first == '/') return false;
  return path[1] != ':';
}

std::string ResolveAgainstFile(const std::string& path, const std::string& baseFile) {
  if (!IsRelativePath(path)) return path;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = baseFile.empty() ? fs::current_path(ec) : fs::path(baseFile).parent_path();
  return fs::absolute(base / path, ec).lexically_normal().string();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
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
  const std::filesystem::path share =
      (std::filesystem::path(programDirectory) / ".." / "share" / "pinloom").lexically_normal();
  std::error_code ec;
  if (!std::filesystem::is_directory(share, ec)) return "";
  return WithTrailingSlash(share.string());
}

std::string DemoDirectory(const std::string& programDirectory,
                          const std::string& buildTreeDemoDirectory) {
  const std::string installed = InstalledDataDirectory(programDirectory);
  return installed.empty() ? WithTrailingSlash(buildTreeDemoDirectory) : installed + "demo/";
}

std::string DemoDirectory() {
  // The only use of the build's source path: consulted only when the program is not
  // installed.
  return DemoDirectory(ProgramDirectory(), PINLOOM_BUILD_TREE_DEMO_DIR);
}
