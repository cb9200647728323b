#pragma once
// The SVF recorder: listens to the adapter library and writes every scan a job makes as
// an SVF file that other players replay without Pinloom. A scan the job checked (an
// IDCODE, a flash's identification, a verify read) carries the TDO and MASK the job
// expected; a wait on a flash (its status poll loop) becomes one RUNTEST of the flash's
// maximum time, so that a player that does not poll still leaves the flash ready.

#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "jtag/scan_recorder.h"

class TSvfRecorder : public TScanRecorder {
 public:
  // Creates (or empties) the file; `hz` is the TCK the adapter runs at now (0: not
  // known yet). Throws EPinloomError when the file cannot be written.
  TSvfRecorder(const std::string& path, uint32_t hz);
  ~TSvfRecorder() override;
  TSvfRecorder(const TSvfRecorder&) = delete;
  TSvfRecorder& operator=(const TSvfRecorder&) = delete;

  // Writes what is still held, `note` as a closing comment when it is not empty, and
  // closes the file; true when all of it reached the disk.
  bool Finish(const std::string& note = "");
  const std::string& Path() const { return path_; }

  void Reset(uint32_t hz) override;
  void Clock(uint32_t hz) override;
  void Scan(uint64_t serial, bool instruction, uint32_t bits, const uint8_t* tdi) override;
  void TapCommand(uint64_t serial, const TTapCommand& command) override;
  void Sent() override;
  void Expect(uint64_t serial, uint32_t bit, bool value) override;
  void BeginWait(double seconds) override;
  void EndWait() override;

 private:
  // A scan or TAP command held until nothing more can be said of it, or a wait.
  struct TItem {
    enum TKind : uint8_t { Scan, Tap, Wait } Kind;
    uint64_t Serial = 0;
    TTapCommand Command;  // Scan: Op Scan between Idle states; Tap: as queued
    std::vector<uint8_t> Data, Expected, Mask;
    bool Checked = false;
    bool Sent = false;
    double Seconds = 0;  // Wait
  };

  void Header();
  void Hold(TItem item);
  // Writes the held items up to the first one not yet sent (all with `all`).
  void WriteHeld(bool all);
  void Write(const TItem& item);
  void WriteScan(const TItem& item);
  void WriteTap(const TTapCommand& c);
  void WriteWait(double seconds);
  void EndStates(TTapState ir, TTapState dr);
  void Frequency(uint32_t hz);

  std::string path_;
  std::ofstream out_;
  bool headerDone_ = false;
  bool finished_ = false;
  uint32_t hz_ = 0;
  uint32_t writtenHz_ = 0;
  TTapState endIr_ = TTapState::RunTestIdle;
  TTapState endDr_ = TTapState::RunTestIdle;
  int waits_ = 0;  // nesting of BeginWait
  std::deque<TItem> held_;
};
