#pragma once
// INI files in the system's dialect: 8-bit text, CR LF line ends, section and key
// names compared without regard to case, values trimmed with one pair of matching
// quotes dropped, at most 2047 characters of a value read, integers in decimal or in
// hexadecimal behind "0x" or "$".
//
// Every change is written to disk at once, whole, through a temporary file in the
// same directory that is then renamed over the original: a failed write (disk full,
// no permission, a crash) never leaves a half-written or emptied file behind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TIniFile {
 public:
  static constexpr size_t kMaxValueLength = 2047;

  // Reads the file if it exists; a missing file reads as empty and is created by the
  // first write. Throws EPinloomError when the path names something other than a
  // regular file (a directory, a FIFO) or the file cannot be read.
  explicit TIniFile(std::string path);
  // The index points into the text: a TIniFile stays where it was made.
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t defaultValue) const;
  // True when the key's value is longer than kMaxValueLength, so that ReadString gives
  // it cut.
  bool IsCut(const std::string& section, const std::string& key) const;
  bool SectionExists(const std::string& section) const;
  // The section names in file order, as written.
  std::vector<std::string> SectionNames() const;

  // Write and erase throw EPinloomError when the file cannot be written; the file on
  // disk then keeps its previous content.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void EraseSection(const std::string& section);

  // Changes that must land together: from HoldWrites() on, writes and erasures change
  // only the content in memory; WriteHeld() then writes it to disk in one atomic step
  // (or throws and leaves the file as it was).
  void HoldWrites() { holding_ = true; }
  void WriteHeld();

 private:
  struct TSection {
    size_t header;    // its header line
    size_t end;       // one past its last line
    size_t firstKey;  // its key lines are keys_[firstKey, lastKey)
    size_t lastKey;
  };
  struct TKeyLine {
    std::string_view key;  // as written, trimmed
    size_t line;
  };

  // The first section of the name, or nullptr.
  const TSection* FindSection(const std::string& section) const;
  // The first line of the key in the section, or npos.
  size_t FindKey(const TSection& section, const std::string& key) const;
  // The key's value, trimmed and without its quotes but not cut; nothing when the
  // section or key is missing.
  std::optional<std::string> WholeValue(const std::string& section, const std::string& key) const;
  // The lines [from, to), each ended by CR LF.
  std::string Joined(size_t from, size_t to) const;
  // Writes `content` as the whole file, then makes it the file's content.
  void Commit(std::string content);
  // Takes `content` as the file's text: splits it into lines and indexes them. A lookup
  // then costs the same in a file of any size: the section through a hash, the key
  // among the key lines of its own section.
  void Adopt(std::string content);

  std::string path_;
  std::string content_;
  std::vector<std::string_view> lines_;  // into content_
  // Upper-cased section name -> the first section of that name; later ones are never
  // read.
  std::unordered_map<std::string, TSection> sections_;
  std::vector<TKeyLine> keys_;  // the key lines of every indexed section, in file order
  bool holding_ = false;
};

// Writes `content` to `path` through a temporary file in the same directory and a
// rename, so the old file survives any failure. A symbolic link is written through: its
// target gets the content and the link stays. Throws EPinloomError on failure.
void WriteFileAtomically(const std::string& path, const std::string& content);

// Writes `content` to `path` as it stands (a file created or emptied, a device, a pipe),
// every write and the close checked: a full disk or /dev/full throws EPinloomError
// "Cannot write <path>: <reason>" however small the content. For output that is no
// settings file, such as a flash read into a file.
void WriteFileChecked(const std::string& path, const std::string& content);
