#pragma once
// The BSDL library: directories of BSDL files indexed by IDCODE and entity name, so that
// each device of a detected chain finds its file. The index is kept in a cache file and
// a file is parsed again only when its size or time stamp changed. Directories are
// searched in the order given, the files of a directory (and its subdirectories) in
// name order; when two files claim one IDCODE, the first wins.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One file of the library, as the index keeps it.
struct TBsdlLibraryEntry {
  std::string Path;
  bool Usable = false;  // parsed into a device description
  std::string Problem;  // why not, for a file that is not usable
  std::string Entity;
  std::string IDCode;  // 32 of '0', '1', 'X', most significant first; "" when none
  int32_t IRLength = 0;
  // The file as it was indexed.
  uint64_t Size = 0;
  int64_t Stamp = 0;  // modification time, nanoseconds
  bool operator==(const TBsdlLibraryEntry&) const = default;
};

// What the last refresh did.
struct TBsdlLibraryStats {
  size_t Files = 0;    // BSDL files found
  size_t Parsed = 0;   // read and parsed (new or changed since the cache)
  size_t Cached = 0;   // taken from the cache
  size_t Skipped = 0;  // not usable
};

class TBsdlLibrary {
 public:
  // `cachePath` names the index cache ("" keeps no cache).
  explicit TBsdlLibrary(std::string cachePath);

  const std::vector<std::string>& Directories() const { return directories_; }
  void SetDirectories(std::vector<std::string> directories);
  const std::string& CachePath() const { return cachePath_; }

  // Indexes the directories: files that changed are parsed, the others come from the
  // cache. Writes an orange line for a directory that is missing or not readable, for
  // each file that is not usable and for each IDCODE that two files claim (the first
  // wins), then saves the cache (a cache that cannot be written is left as it was).
  TBsdlLibraryStats Refresh();

  // The usable files, in search order.
  const std::vector<TBsdlLibraryEntry>& Entries() const { return entries_; }
  // The first file whose IDCODE fits the device's (8 hex digits; the version field and
  // the file's X bits not compared); nullptr when none does.
  const TBsdlLibraryEntry* FindByIDCode(const std::string& idcode) const;
  // The first file of that entity (case ignored); nullptr when none is.
  const TBsdlLibraryEntry* FindByEntity(std::string_view entity) const;

 private:
  std::string cachePath_;
  std::vector<std::string> directories_;
  std::vector<TBsdlLibraryEntry> entries_;
};

// Where the index cache lives: $XDG_CACHE_HOME/pinloom/bsdl-index, else
// $HOME/.cache/pinloom/bsdl-index; "" when neither variable is set.
std::string BsdlIndexCachePath();

// The file names a library indexes: *.bsd, *.bsdl and *.bsm, case ignored.
bool IsBsdlFileName(std::string_view name);
