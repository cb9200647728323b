#pragma once
// The binary counter: drives up to six pins of the selected chain device as the bits of
// a 6-bit counter and steps it once through the values 0 ... 63, a pause after each
// step. The values are queued write-only and sent eight at a time.

#include <array>
#include <cstdint>
#include <string>

class THost;
class TPinSeam;
class TRunControl;

struct TCounterSettings {
  std::array<std::string, 6> Ports;  // bit 0 (least significant) first
  std::string PauseText;             // milliseconds; not an integer means 100
  // The bits driven, from bit 0 on: the page drives all six; the other bits' pins are
  // left alone (the count still takes its 64 steps).
  int Bits = 6;
};

struct TCounterResult {
  bool Ran = false;         // the 64 steps were made
  int Steps = 0;            // values queued
  int FailedTransfers = 0;  // scans or batch executions the adapter refused
  int32_t Pause = 0;        // the pause used, in milliseconds
};

class TBinaryCounter {
 public:
  static constexpr int kBits = 6;
  static constexpr int kSteps = 64;
  static constexpr int kBatch = 8;
  static constexpr int32_t kDefaultPause = 100;

  TBinaryCounter(TPinSeam& pins, TRunControl& run, THost& host)
      : pins_(pins), run_(run), host_(host) {}

  // The run; it cannot be cancelled. Stops before any scan when no chain position is
  // chosen or a port has no output cell.
  TCounterResult Run(const TCounterSettings& settings);

  // The pause a text gives: its integer value, or 100 when it is none.
  static int32_t PauseFrom(const std::string& text);

 private:
  bool FindOutputCells(const TCounterSettings& settings, std::array<int32_t, kBits>& outputs);
  void FindControlCells(const TCounterSettings& settings, std::array<int32_t, kBits>& controls);
  void StepThroughValues(const std::array<int32_t, kBits>& outputs, int bits,
                         TCounterResult& result);

  TPinSeam& pins_;
  TRunControl& run_;
  THost& host_;
};
