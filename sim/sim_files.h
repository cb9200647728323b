#pragma once
// File checks of the simulator: what it reads must be a regular file (a FIFO or a
// device would block the open or never end), and what it will write later is tried
// once at start, so that a wrong path is reported before anything is served.

#include <cstdint>
#include <string>
#include <vector>

// Throws EPinloomError "<what> not found: <path>" when nothing is there, and "<what> is
// not a regular file: <path>" for a directory, FIFO, socket or device.
void RequireRegularFile(const std::string& path, const std::string& what);

// RequireRegularFile, then the whole content, read without waiting on a FIFO or device
// (the path may change between the two); "<what> cannot be read: <reason>" when it
// cannot be read.
std::string ReadSimFile(const std::string& path, const std::string& what);

// Throws EPinloomError "cannot write <what> <path>: <reason>" unless a regular file can
// be written there. Leaves an existing file as it is and creates none that stays.
void RequireWritableFile(const std::string& path, const std::string& what);

// Writes `bytes` as the file at the path, every write and the close checked; throws
// EPinloomError "cannot write <what> (Cannot write <path>: <reason>)" when any fails.
void WriteSimFile(const std::string& path, const std::vector<uint8_t>& bytes,
                  const std::string& what);
