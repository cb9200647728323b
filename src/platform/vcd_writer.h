#pragma once
// A value change dump (IEEE 1364 VCD) of one-bit signals, written as time runs: only
// changes, collected in a buffer and written in large pieces. Several variables may
// show one signal (two ports wired to one net share its code). The simulator writes
// its nets in simulated time; the pin monitor writes captured pins in host time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TVcdWriter {
 public:
  struct TVar {
    std::string Scope;  // below the top scope
    std::string Name;
    uint32_t Signal;  // index into the signals; 0 ... signal count - 1
  };
  struct THeader {
    std::string Version = "pinloom-sim";
    std::string Timescale = "1ps";
    std::string Top = "board";  // the top scope
    std::string Comment;        // a $comment after the version, when not empty
  };

  // Creates the file and writes the declarations and every signal's value at `time`:
  // one character per signal, '0', '1', 'x' or 'z'. Throws EPinloomError when the file
  // cannot be written or the path is not a regular file.
  TVcdWriter(const std::string& path, const THeader& header, const std::vector<TVar>& vars,
             const std::string& initial, uint64_t time);
  // The simulator's file: its header, levels as booleans, time in picoseconds.
  TVcdWriter(const std::string& path, const std::vector<TVar>& vars,
             const std::vector<bool>& initial, uint64_t timePs);
  ~TVcdWriter();
  TVcdWriter(const TVcdWriter&) = delete;
  TVcdWriter& operator=(const TVcdWriter&) = delete;

  // A signal's new level or value ('0', '1', 'x', 'z') at a time (never before the last
  // one written; an earlier time counts as the last).
  void Change(uint64_t time, uint32_t signal, bool level) {
    Change(time, signal, level ? '1' : '0');
  }
  void Change(uint64_t time, uint32_t signal, char value);
  // A $comment among the changes (a summary at the end of a recording).
  void Comment(const std::string& text);
  // Writes out the buffer, ending with `time`, so that the file is complete up to
  // then. Throws EPinloomError when writing failed, now or since the last flush.
  void Flush(uint64_t time);

 private:
  void Stamp(uint64_t time);
  void AppendCode(uint32_t signal);
  void WriteOut();

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  uint64_t time_ = 0;  // of the last time stamp written
  std::string error_;  // the first write failure
};
