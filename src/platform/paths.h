#pragma once

#include <cstdint>
#include <string>

// True when the path is relative, as Linux decides it: every path but one that begins
// with "/", also "a", "~x", "$x" and "a:b" (no shell expands "~" or "$" here). The
// Windows spellings a project file may hold keep their Windows meaning: a drive path
// ("C:\x", "c:/x") and one that begins with "\" (a root or a share) are absolute, while
// "img\fw.bin" is relative. The empty path is not relative.
bool IsRelativePath(const std::string& path);

// A relative path taken relative to the directory of `baseFile` (the working directory
// when `baseFile` is empty) and made absolute, with "." and ".." resolved; any other
// path unchanged.
std::string ResolveAgainstFile(const std::string& path, const std::string& baseFile);

// A base directory of the XDG scheme: the variable's value when it is an absolute path,
// else $HOME/`homeFallback`; empty when neither is set. "XDG_CONFIG_HOME" with
// ".config", "XDG_DATA_HOME" with ".local/share", "XDG_STATE_HOME" with ".local/state".
std::string XdgDirectory(const char* variable, const char* homeFallback);

// True when a regular file (or anything that is not a directory) exists at the path.
bool FileExists(const std::string& path);

// Where the programs find their data files. A program counts as installed when
// "../share/pinloom/" exists beside its directory (<prefix>/bin/../share/pinloom/); it
// then takes every data file from there and never from the source tree it was built in.
// A program run from its build tree takes the demo board from the source tree's demo/.

// "<prefix>/share/pinloom/" (normalised, trailing "/") for a program installed in
// <prefix>/bin/, empty when the program directory has no such directory beside it.
std::string InstalledDataDirectory(const std::string& programDirectory);

// The demo board's directory (BSDL files, board file, project, images), trailing "/":
// the installed data directory's demo/ for an installed program, else
// `buildTreeDemoDirectory`.
std::string DemoDirectory(const std::string& programDirectory,
                          const std::string& buildTreeDemoDirectory);

// DemoDirectory() of the running program, with this build's source tree demo/.
std::string DemoDirectory();
// True when the path names a regular file (a symbolic link to one counts).
bool IsRegularFile(const std::string& path);

// The content of the regular file at the path, at most `maxBytes` of it (a caller that
// reads one byte more than it can take learns that the file is too large without
// reading it all). The file is opened without waiting, so a FIFO, a device or a socket
// is refused at once instead of blocking until a writer comes. Throws EPinloomError
// "Cannot open file "<path>". <reason>" when the path names no regular file or the file
// cannot be read.
std::string ReadRegularFile(const std::string& path, size_t maxBytes = SIZE_MAX);

// A regular file read piece by piece (memory stays flat however large it is), opened as
// ReadRegularFile opens it; throws the same EPinloomError when it cannot be.
class TRegularFileReader {
 public:
  explicit TRegularFileReader(const std::string& path);
  ~TRegularFileReader();
  TRegularFileReader(const TRegularFileReader&) = delete;
  TRegularFileReader& operator=(const TRegularFileReader&) = delete;

  // The size the file had when it was opened.
  uint64_t Size() const { return size_; }
  // Up to `size` bytes into `data`; 0 at the end. Throws EPinloomError when reading fails.
  size_t Read(char* data, size_t size);

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};
