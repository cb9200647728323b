#include "project/project_paths.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/text_utils.h"

namespace {

// How a path is spelled: Linux ("/" separates, names compare exactly) or with a drive
// or share ("\" separates, "/" is taken as well, names compare without regard to case).
struct TSpelling {
  bool Windows = false;

  bool IsSeparator(char c) const { return c == '/' || (Windows && c == '\\'); }
  char Separator() const { return Windows ? '\\' : '/'; }
  bool Same(std::string_view a, std::string_view b) const {
    return Windows ? text::SameText(a, b) : a == b;
  }
};

TSpelling SpellingOf(const std::string& projectFile) {
  const bool drive = projectFile.size() >= 2 && projectFile[1] == ':';
  const bool share = projectFile.rfind("\\\\", 0) == 0;
  return {drive || share};
}

// A path cut into its root, the names of its directory and its file name.
struct TPathParts {
  std::string Root;  // "/", "C:", "\\server\share", or empty for a relative path
  std::vector<std::string> Directories;
  std::string FileName;
};

// The root: for Windows spelling the drive ("C:") or the server and share of
// "\\server\share\..." (up to, not including, the backslash behind the share name);
// for Linux spelling "/" when the path starts with it.
std::string RootOf(const std::string& path, const TSpelling& spelling) {
  if (!spelling.Windows) return path.rfind('/', 0) == 0 ? "/" : "";
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (path.rfind("\\\\", 0) != 0) return "";
  const size_t server = path.find('\\', 2);
  if (server == std::string::npos) return path;
  const size_t share = path.find('\\', server + 1);
  return share == std::string::npos ? path : path.substr(0, share);
}

TPathParts Split(const std::string& path, const TSpelling& spelling) {
  TPathParts parts;
  parts.Root = RootOf(path, spelling);
  std::string name;
  for (size_t i = parts.Root.size(); i < path.size(); ++i) {
    if (!spelling.IsSeparator(path[i])) {
      name.push_back(path[i]);
    } else if (!name.empty()) {
      parts.Directories.push_back(std::move(name));
      name.clear();
    }
  }
  parts.FileName = std::move(name);
  return parts;
}

}  // namespace

std::string RelativeProjectPath(const std::string& projectFile, const std::string& path) {
  const TSpelling spelling = SpellingOf(projectFile);
  const TPathParts project = Split(projectFile, spelling);
  const TPathParts target = Split(path, spelling);
  if (target.Root.empty() || !spelling.Same(project.Root, target.Root)) return path;

  const auto [projectRest, targetRest] = std::mismatch(
      project.Directories.begin(), project.Directories.end(), target.Directories.begin(),
      target.Directories.end(),
      [&](const std::string& a, const std::string& b) { return spelling.Same(a, b); });
  std::string stored;
  for (auto it = projectRest; it != project.Directories.end(); ++it) {
    stored += "..";
    stored += spelling.Separator();
  }
  for (auto it = targetRest; it != target.Directories.end(); ++it) {
    stored += *it;
    stored += spelling.Separator();
  }
  return stored + target.FileName;
}

std::string ResolvedProjectPath(const std::string& projectFile, const std::string& stored) {
  if (!IsRelativePath(stored)) return stored;
  std::string name = stored;
  std::replace(name.begin(), name.end(), '\\', '/');
  return ResolveAgainstFile(name, projectFile);
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  return std::filesystem::absolute(path).lexically_normal().string();
}
