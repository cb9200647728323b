#pragma once
// A value change dump (IEEE 1364 VCD) of one-bit signals, written as the simulation
// runs: only changes, collected in a buffer and written in large pieces. Several
// variables may show one signal (two ports wired to one net share its code).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TVcdWriter {
 public:
  struct TVar {
    std::string Scope;  // below the top scope "board"
    std::string Name;
    uint32_t Signal;  // index into the signals; 0 ... signal count - 1
  };

  // Creates the file and writes the declarations and every signal's value at
  // `timePs`. Throws EPinloomError when the file cannot be written or the path is
  // not a regular file.
  TVcdWriter(const std::string& path, const std::vector<TVar>& vars,
             const std::vector<bool>& initial, uint64_t timePs);
  ~TVcdWriter();
  TVcdWriter(const TVcdWriter&) = delete;
  TVcdWriter& operator=(const TVcdWriter&) = delete;

  // A signal's new level at a time (never before the last one written; an earlier
  // time counts as the last).
  void Change(uint64_t timePs, uint32_t signal, bool level);
  // Writes out the buffer, ending with `timePs`, so that the file is complete up to
  // then. Throws EPinloomError when writing failed, now or since the last flush.
  void Flush(uint64_t timePs);

 private:
  void Stamp(uint64_t timePs);
  void AppendCode(uint32_t signal);
  void WriteOut();

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  uint64_t time_ = 0;  // of the last time stamp written
  std::string error_;  // the first write failure
};
