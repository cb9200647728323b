/*
 * Reads and writes INI files and writes files to disk. Adopt keeps the whole text, splits it into
 * line views and indexes the first section of each upper-cased name, together with that section's
 * key lines. A lookup then goes through the hash and the keys of one section. Each change builds
 * the complete new text from the existing lines plus the new entry and hands it to Commit. Commit
 * writes the text through WriteFileAtomically (a temporary file renamed over the target, links
 * followed) unless writes are held, then adopts it, so the views and index are rebuilt after every
 * change.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

// Marks a key that is not found; FindKey returns it.
constexpr size_t npos = static_cast<size_t>(-1);

// CR LF, a lone CR and a lone LF each end a line. For example, "a\r\nb\n" gives "a" and "b": a
// final line end adds no empty line, a last line without one is kept, and empty content gives no
// lines.
std::vector<std::string_view> SplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(content.substr(start, i - start));
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < content.size()) lines.push_back(content.substr(start));
  return lines;
}

// The section name of a header line "[name]".
bool SectionName(std::string_view line, std::string_view& name) {
  const std::string_view t = text::TrimView(line);
  // Text after the first "]" is ignored, so "[Main] ; note" names "Main".
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = text::TrimView(t.substr(1, close - 1));
  return true;
}

bool KeyOfLine(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = text::TrimView(line);
  // Comment lines and header lines are never keys, and neither is a line without "=".
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  // The split is at the first "=", so "k = a=b" gives key "k" and raw value " a=b", trimmed later
  // by Unquoted.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = text::TrimView(line.substr(0, eq));
  value = line.substr(eq + 1);
  return true;
}

// The value trimmed and without one pair of enclosing matching quotes.
std::string Unquoted(std::string_view raw) {
  std::string v = text::Trim(raw);
  // The quotes go only when both ends carry the same quote character, so 'abc" keeps both.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

// The file `path` names once its symbolic links are followed: a save through a link
// replaces the file it points to and keeps the link. A dangling link names the file to
// create.
std::string FollowLinks(const std::string& path) {
  namespace fs = std::filesystem;
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  std::string target = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    std::error_code ec;
    // An error in symlink_status reads as "not a link", so a path that does not exist is returned
    // as the file to create.
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) throw EPinloomError("Cannot write " + path + ": " + ec.message());
    // A relative link target is taken against the directory of the link itself.
    target = link.is_absolute() ? link.string() : (fs::path(target).parent_path() / link).string();
  }
  throw EPinloomError("Cannot write " + path + ": " + std::strerror(ELOOP));
}

// Writes all of `content` to the descriptor and closes it (after an fsync when asked);
// 0 when everything succeeded, else the first error number.
int WriteAllAndClose(int fd, const std::string& content, bool sync) {
  const char* data = content.data();
  size_t left = content.size();
  int error = 0;
  // EINTR retries the write; any other error ends the loop and is reported after the close.
  while (left > 0 && error == 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (error == 0 && sync && ::fsync(fd) != 0) error = errno;
  // A file system may report a failed write only when the file is closed.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

void WriteFileChecked(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // O_TRUNC empties an existing file before the first write.
  const int error = fd < 0 ? errno : WriteAllAndClose(fd, content, false);
  if (error != 0) throw EPinloomError("Cannot write " + path + ": " + std::strerror(error));
}

void WriteFileAtomically(const std::string& linkOrFile, const std::string& content) {
  const std::string path = FollowLinks(linkOrFile);
  const size_t slash = path.rfind('/');
  // The directory keeps its slash; a bare name uses "./", so "conf/a.ini" gives
  // "conf/.pinloom-XXXXXX" and "a.ini" gives "./.pinloom-XXXXXX".
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string tmpl = (slash == std::string::npos ? std::string("./") : dir) + ".pinloom-XXXXXX";
  // mkstemp fills in the XXXXXX of tmpl in place, which is why tmpl is a mutable string.
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) throw EPinloomError("Cannot create " + path + ": " + std::strerror(errno));
  // Synced before the rename, so the new content is on disk before it replaces the old file.
  if (const int error = WriteAllAndClose(fd, content, true); error != 0) {
    ::unlink(tmpl.c_str());
    throw EPinloomError("Cannot write " + path + ": " + std::strerror(error));
  }
  // Keep the permissions of an existing file; a new file gets the usual 0666 & ~umask.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    ::chmod(tmpl.c_str(), st.st_mode & 07777);
  } else {
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(tmpl.c_str(), 0666 & ~mask);
  }
  // The temporary file lies in the target's directory, so the rename replaces the file in one
  // step.
  if (std::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    throw EPinloomError("Cannot write " + path + ": " + std::strerror(e));
  }
}

// A path that does not exist, or whose check fails, leaves the content empty.
TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  if (std::filesystem::exists(path_, ec)) Adopt(ReadRegularFile(path_));
}

// content_ must be set first because lines_ and the key views point into it.
void TIniFile::Adopt(std::string content) {
  content_ = std::move(content);
  lines_ = SplitLines(content_);
  sections_.clear();
  keys_.clear();
  std::string_view name, key, value;
  TSection* current = nullptr;  // the section being read, unless its name came before
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], name)) {
      // The previous section ends at this header line.
      if (current != nullptr) current->end = i;
      // try_emplace keeps only the first section of a name; a repeated one leaves current null, so
      // its keys are never indexed. The end starts at the file's last line, for a last section.
      const auto [at, first] = sections_.try_emplace(
          text::UpperCase(name), TSection{i, lines_.size(), keys_.size(), keys_.size()});
      current = first ? &at->second : nullptr;
    } else if (current != nullptr && KeyOfLine(lines_[i], key, value)) {
      keys_.push_back({key, i});
      // Each section's keys stay contiguous in keys_ because lines are read in file order.
      current->lastKey = keys_.size();
    }
  }
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& section) const {
  const auto found = sections_.find(text::UpperCase(section));
  return found == sections_.end() ? nullptr : &found->second;
}

size_t TIniFile::FindKey(const TSection& section, const std::string& key) const {
  // The first case-insensitive match in the section wins.
  for (size_t k = section.firstKey; k < section.lastKey; ++k) {
    if (text::SameText(keys_[k].key, key)) return keys_[k].line;
  }
  return npos;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

std::vector<std::string> TIniFile::SectionNames() const {
  std::vector<std::string> names;
  std::string_view name;
  // Scans every line, so a repeated section name appears once for each header.
  for (const std::string_view line : lines_) {
    if (SectionName(line, name)) names.emplace_back(name);
  }
  return names;
}

std::optional<std::string> TIniFile::WholeValue(const std::string& section,
                                                const std::string& key) const {
  const TSection* s = FindSection(section);
  if (s == nullptr) return std::nullopt;
  const size_t line = FindKey(*s, key);
  if (line == npos) return std::nullopt;
  std::string_view k, v;
  // The line is parsed again only to get its raw value.
  KeyOfLine(lines_[line], k, v);
  return Unquoted(v);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  std::optional<std::string> value = WholeValue(section, key);
  if (!value) return defaultValue;
  // A longer value is cut to 2047 characters; IsCut reports it.
  if (value->size() > kMaxValueLength) value->resize(kMaxValueLength);
  return *value;
}

bool TIniFile::IsCut(const std::string& section, const std::string& key) const {
  const std::optional<std::string> value = WholeValue(section, key);
  return value && value->size() > kMaxValueLength;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
  // A missing key reads as ""; anything ParseInteger rejects gives defaultValue.
  const std::string v = ReadString(section, key, "");
  const auto parsed = text::ParseInteger(v);
  return parsed ? *parsed : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  const std::string entry = key + "=" + value + "\r\n";
  const size_t n = lines_.size();
  const TSection* s = FindSection(section);
  if (s == nullptr) {
    // A missing section is appended at the end of the file, with its name as written by the
    // caller.
    Commit(Joined(0, n) + "[" + section + "]\r\n" + entry);
  } else if (const size_t line = FindKey(*s, key); line != npos) {
    // Replaces the key's first line in place; the other lines keep their order.
    Commit(Joined(0, line) + entry + Joined(line + 1, n));
  } else {
    // Behind the section's last non-blank line, so blank separators stay at its end.
    size_t at = s->end;
    while (at > s->header + 1 && text::TrimView(lines_[at - 1]).empty()) --at;
    Commit(Joined(0, at) + entry + Joined(at, n));
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

// Removes the header through the section's end, for the first section of that name only.
void TIniFile::EraseSection(const std::string& section) {
  const TSection* s = FindSection(section);
  if (s == nullptr) return;
  Commit(Joined(0, s->header) + Joined(s->end, lines_.size()));
}

// Every line, the last one included, gets CR LF, so each rewrite ends the file with a line end and
// turns lone CR or LF endings into CR LF.
std::string TIniFile::Joined(size_t from, size_t to) const {
  std::string text;
  for (size_t i = from; i < to; ++i) {
    text += lines_[i];
    text += "\r\n";
  }
  return text;
}

void TIniFile::Commit(std::string content) {
  // Adopted only once on disk, so the in-memory view never runs ahead of the file
  // (unless the caller holds the writes back).
  if (!holding_) WriteFileAtomically(path_, content);
  // If the write throws, this line is not reached and the memory keeps the old text.
  Adopt(std::move(content));
}

// holding_ is cleared only after a successful write, so after a throw the writes stay held.
void TIniFile::WriteHeld() {
  WriteFileAtomically(path_, Joined(0, lines_.size()));
  holding_ = false;
}
