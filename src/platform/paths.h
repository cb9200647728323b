#pragma once

#include <string>

// True when the path is relative: false for an empty path, one shorter than two
// characters, one that begins with "$", "\", "~" or "/", and one whose second character
// is ":" (a drive path); true for all others, such as sub/file.bin.
bool IsRelativePath(const std::string& path);

// True when a regular file (or anything that is not a directory) exists at the path.
bool FileExists(const std::string& path);

// True when the path names a regular file (a symbolic link to one counts).
bool IsRegularFile(const std::string& path);

// The whole content of the regular file at the path. The file is opened without
// waiting, so a FIFO, a device or a socket is refused at once instead of blocking until
// a writer comes. Throws EPinloomError "Cannot open file "<path>". <reason>" when the
// path names no regular file or the file cannot be read.
std::string ReadRegularFile(const std::string& path);
