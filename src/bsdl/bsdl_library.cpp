/*
 * Keeps an index of the BSDL files below a list of directories so that a chain device can be
 * matched to a file by IDCODE or entity name. Refresh lists the files, reuses each cached entry
 * whose size and modification stamp still match, and parses the rest. It then keeps only the
 * usable entries for lookup and warns about skipped files and IDCODEs claimed twice. Last it
 * rewrites the tab-separated cache file, which also keeps entries from directories not scanned
 * this time. The lookups return the first match in entries_, which follows directory order first
 * and path order within each directory.
 */
#include "bsdl/bsdl_library.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "bsdl/bsdl_file.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

namespace fs = std::filesystem;

// First line of the cache file; a file that starts with any other line is ignored as a whole.
constexpr const char* kCacheHeader = "PINLOOM BSDL INDEX 1";
constexpr const char* kLinePrefix = "BSDL library: ";
// The IDCODE bits two files must share to claim one IDCODE: all but the version field.
constexpr size_t kVersionBits = 4;

// A file found in a directory, with what identifies its content.
struct TFound {
  std::string Path;
  uint64_t Size = 0;
  // Last write time in nanoseconds since the file clock's epoch; Size and Stamp stay 0 when the
  // file is not regular.
  int64_t Stamp = 0;
  bool Regular = false;
};

void Warn(const std::string& text) {
  AddToProtocol(kLinePrefix + text, clOrange);
}

// ---- The cache: a header line, then one line per file, its fields tab-separated ----

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  while (true) {
    const size_t tab = line.find('\t', from);
    // When no tab remains, tab - from is huge and substr takes the rest of the line: "a\tb" gives
    // {"a", "b"}, and a trailing tab gives an empty last field.
    fields.push_back(line.substr(from, tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

// A path or text the cache can hold on one line.
bool Storable(const std::string& text) {
  // An entry whose path, entity or problem fails this is not written, so that file is parsed again
  // on the next Refresh.
  return text.find_first_of("\t\r\n") == std::string::npos;
}

std::unordered_map<std::string, TBsdlLibraryEntry> ReadCache(const std::string& path) {
  std::unordered_map<std::string, TBsdlLibraryEntry> cache;
  // A missing or unreadable cache gives an empty map, which makes Refresh parse every file.
  if (path.empty() || !IsRegularFile(path)) return cache;
  std::istringstream in;
  try {
    in.str(ReadRegularFile(path));
  } catch (const EPinloomError&) {
    return cache;
  }
  std::string line;
  if (!std::getline(in, line) || line != kCacheHeader) return cache;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = SplitTabs(line);
    // Only lines with exactly the eight fields WriteCache writes are used.
    if (f.size() != 8) continue;
    TBsdlLibraryEntry e;
    e.Path = f[0];
    char* end = nullptr;
    e.Size = std::strtoull(f[1].c_str(), &end, 10);
    e.Stamp = std::strtoll(f[2].c_str(), &end, 10);
    e.Usable = f[3] == "1";
    e.Entity = f[4];
    e.IDCode = f[5];
    e.IRLength = static_cast<int32_t>(std::strtol(f[6].c_str(), &end, 10));
    e.Problem = f[7];
    // emplace keeps the first line seen for a path.
    cache.emplace(e.Path, std::move(e));
  }
  return cache;
}

void WriteCache(const std::string& path, const std::vector<TBsdlLibraryEntry>& entries) {
  std::error_code ec;
  // An error here is ignored; opening the temporary then fails and nothing is written.
  fs::create_directories(fs::path(path).parent_path(), ec);
  // Written beside and renamed over the old one, so that a reader never sees half.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << kCacheHeader << '\n';
    for (const TBsdlLibraryEntry& e : entries) {
      if (!Storable(e.Path) || !Storable(e.Entity) || !Storable(e.Problem)) continue;
      out << e.Path << '\t' << e.Size << '\t' << e.Stamp << '\t' << (e.Usable ? 1 : 0) << '\t'
          << e.Entity << '\t' << e.IDCode << '\t' << e.IRLength << '\t' << e.Problem << '\n';
    }
    // On a failed write the temporary is removed, and the previous cache stays in place.
    if (!out.flush()) {
      out.close();
      fs::remove(temporary, ec);
      return;
    }
  }
  fs::rename(temporary, path, ec);
  // If the rename fails, the old cache stays and the temporary is removed.
  if (ec) fs::remove(temporary, ec);
}

// ---- Directories ----

TFound Examine(const fs::directory_entry& entry) {
  TFound found{entry.path().string()};
  std::error_code ec;
  // A link to a regular file counts as regular, while a broken link is later indexed with the
  // problem "not a regular file".
  found.Regular = entry.is_regular_file(ec);  // follows a symbolic link
  if (!found.Regular) return found;
  found.Size = entry.file_size(ec);
  const auto stamp = entry.last_write_time(ec);
  found.Stamp =
      std::chrono::duration_cast<std::chrono::nanoseconds>(stamp.time_since_epoch()).count();
  return found;
}

// The BSDL files below a directory, in name order; false (logged) when the directory
// cannot be read.
bool ListDirectory(const std::string& directory, std::vector<TFound>& files) {
  std::error_code ec;
  const fs::file_status status = fs::status(directory, ec);
  if (!fs::exists(status)) {
    Warn("directory not found: " + directory);
    return false;
  }
  if (!fs::is_directory(status)) {
    Warn("not a directory: " + directory);
    return false;
  }
  // Subdirectories that cannot be opened are skipped without an error.
  fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    Warn("cannot read " + directory + ": " + ec.message());
    return false;
  }
  std::vector<TFound> found;
  // An error during iteration stops this directory, but what was found so far is kept and the call
  // still returns true.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      Warn("cannot read all of " + directory + ": " + ec.message());
      break;
    }
    if (IsBsdlFileName(it->path().filename().string()) && !it->is_directory(ec)) {
      found.push_back(Examine(*it));
    }
  }
  // Sorting per directory and appending keeps the configured directory order ahead of name order.
  std::sort(found.begin(), found.end(),
            [](const TFound& a, const TFound& b) { return a.Path < b.Path; });
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

TBsdlLibraryEntry IndexFile(const TFound& file) {
  TBsdlLibraryEntry entry;
  entry.Path = file.Path;
  entry.Size = file.Size;
  entry.Stamp = file.Stamp;
  if (!file.Regular) {
    entry.Problem = "not a regular file";
    return entry;
  }
  try {
    const TBsdlFile parsed = ParseBsdlFile(file.Path, ReadRegularFile(file.Path));
    entry.Usable = true;
    entry.Entity = parsed.Entity;
    entry.IDCode = parsed.Identity.IDCode;
    entry.IRLength = parsed.IRLength;
  } catch (const EPinloomError& e) {
    // The line that reports the problem names the file already.
    entry.Problem = e.what();
    const std::string named = file.Path + ": ";
    // This is a prefix test: "/lib/x.bsd: no cells" becomes "no cells".
    if (entry.Problem.rfind(named, 0) == 0) entry.Problem.erase(0, named.size());
  }
  return entry;
}

bool Below(const std::string& path, const std::vector<std::string>& directories) {
  return std::any_of(directories.begin(), directories.end(), [&path](const std::string& dir) {
    // The added slash keeps "/lib/bsd" from claiming "/lib/bsdl2/x.bsd"; an empty directory name
    // matches every path.
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    return path.rfind(prefix, 0) == 0;
  });
}

// Orange lines for the second and later files that claim an IDCODE.
void ReportSharedIDCodes(const std::vector<TBsdlLibraryEntry>& entries) {
  std::map<std::string, const TBsdlLibraryEntry*> first;
  for (const TBsdlLibraryEntry& e : entries) {
    if (e.IDCode.size() <= kVersionBits) continue;
    // The key drops the first four characters, the version field, so two files that differ only in
    // version collide and the later one is reported.
    const auto [at, inserted] = first.emplace(e.IDCode.substr(kVersionBits), &e);
    if (!inserted) {
      // "is used" holds because FindByIDCode returns the earlier entry, which matches every IDCODE
      // the later one would.
      Warn(e.Path + " and " + at->second->Path + " both claim IDCODE " + e.IDCode + "; " +
           at->second->Path + " is used");
    }
  }
}

}  // namespace

bool IsBsdlFileName(std::string_view name) {
  // The extension is the text after the last dot, compared without case: "CHIP.BSDL" matches,
  // "chip.bsd.bak" does not.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = text::LowerCase(name.substr(dot + 1));
  return extension == "bsd" || extension == "bsdl" || extension == "bsm";
}

std::string BsdlIndexCachePath() {
  // XDG_CACHE_HOME is used only when it holds an absolute path.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') {
    return std::string(xdg) + "/pinloom/bsdl-index";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.cache/pinloom/bsdl-index";
  }
  // An empty path turns the cache off, so ReadCache returns nothing and Refresh writes nothing.
  return {};
}

TBsdlLibrary::TBsdlLibrary(std::string cachePath) : cachePath_(std::move(cachePath)) {}

void TBsdlLibrary::SetDirectories(std::vector<std::string> directories) {
  directories_ = std::move(directories);
}

TBsdlLibraryStats TBsdlLibrary::Refresh() {
  std::unordered_map<std::string, TBsdlLibraryEntry> cache = ReadCache(cachePath_);
  std::vector<TFound> files;
  std::vector<std::string> scanned;
  for (const std::string& directory : directories_) {
    if (ListDirectory(directory, files)) scanned.push_back(directory);
  }

  TBsdlLibraryStats stats;
  std::vector<TBsdlLibraryEntry> indexed;
  std::unordered_map<std::string, bool> seen;
  for (const TFound& file : files) {
    // A file reached through two overlapping directories is indexed only once, under the position
    // it was first reached.
    if (!seen.emplace(file.Path, true).second) continue;  // reached through two directories
    const auto cached = cache.find(file.Path);
    // A cached entry is reused only when the file is regular and both its size and stamp are
    // unchanged; otherwise the file is indexed again.
    if (file.Regular && cached != cache.end() && cached->second.Size == file.Size &&
        cached->second.Stamp == file.Stamp) {
      indexed.push_back(cached->second);
      ++stats.Cached;
    } else {
      indexed.push_back(IndexFile(file));
      stats.Parsed += file.Regular ? 1 : 0;
    }
  }
  stats.Files = indexed.size();

  // FindByIDCode and FindByEntity return pointers into entries_, so each Refresh invalidates any
  // pointer they gave earlier.
  entries_.clear();
  for (const TBsdlLibraryEntry& e : indexed) {
    if (e.Usable) {
      entries_.push_back(e);
    } else {
      ++stats.Skipped;
      Warn("skipped " + e.Path + ": " + e.Problem);
    }
  }
  ReportSharedIDCodes(entries_);

  if (!cachePath_.empty()) {
    // The other directories' files stay in the cache; the scanned ones are replaced.
    std::vector<TBsdlLibraryEntry> keep;
    for (auto& [path, entry] : cache) {
      // Files of other directories stay while they exist.
      std::error_code ec;
      // Only directories that were listed successfully are replaced, so a directory that could not
      // be read keeps its cached files while they exist.
      if (!Below(path, scanned) && fs::exists(path, ec)) keep.push_back(std::move(entry));
    }
    // Unusable entries are cached too, so a broken file is not parsed again until its size or
    // stamp changes.
    keep.insert(keep.end(), indexed.begin(), indexed.end());
    WriteCache(cachePath_, keep);
  }
  return stats;
}

const TBsdlLibraryEntry* TBsdlLibrary::FindByIDCode(const std::string& idcode) const {
  for (const TBsdlLibraryEntry& e : entries_) {
    // Each entry's pattern is tested with the version field and the file's X bits ignored, and the
    // first match in entries_ order wins.
    if (IDCodeMatchesBSDL(e.IDCode, idcode)) return &e;
  }
  return nullptr;
}

const TBsdlLibraryEntry* TBsdlLibrary::FindByEntity(std::string_view entity) const {
  for (const TBsdlLibraryEntry& e : entries_) {
    // An entry with no entity name never matches, not even an empty name.
    if (!e.Entity.empty() && text::SameText(e.Entity, entity)) return &e;
  }
  return nullptr;
}
