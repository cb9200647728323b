#pragma once
// SPI through the boundary register: SCK, CS and MOSI are output cells, MISO an input
// cell, and every SPI bit takes three scans (mode 0, most significant bit first): the
// data bit with SCK low, SCK high, SCK low again. CS goes low with the first scan of a
// transfer and high with its final falling clock edge.
//
// How the scans reach the adapter: a transfer that needs its answer queues its scans as
// write-read batches (one blocking round trip per batch, each MISO bit taken from the
// capture of its bit's first scan) or, one scan at a time, waits for every scan; a
// transfer that needs no answer is queued write-only and streamed.
//
// Two scans per bit (Pinloom's own faster clocking): the data bit with SCK low, then
// SCK high; the SCK-low update that ends a bit is the next bit's data update, and one
// more scan (SCK low, CS high) ends the transfer. MISO is read from the capture of the
// SCK-high scan, taken before its update raises SCK, alone of all its bits; the scans
// are chained (Update-DR straight to Select-DR-Scan) and queued, a transfer that needs
// its answer in one batch.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "jtag/jtag_adapter.h"

class TPinSeam;

// The cells of the four lines; -1 for none (only MISO may lack one: nothing is read).
struct TSpiLines {
  int32_t Sck = -1;
  int32_t Cs = -1;
  int32_t Mosi = -1;
  int32_t Miso = -1;
};

// The answer a transfer must bring, for a scan recorder: the received bits whose `Mask`
// bit is set must equal `Expected` (both as long as the transfer; null: nothing is
// checked).
struct TSpiExpectation {
  const uint8_t* Expected = nullptr;
  const uint8_t* Mask = nullptr;
};

enum class TSpiScanMode : uint8_t {
  Batched,         // a read-back transfer costs one round trip per read-area batch
  OneScanAtATime,  // every read-back scan waits for its answer
  TwoScansPerBit,  // chained scans, two per bit and one per transfer
};

class TSpiBus {
 public:
  // A write-only queue is sent once it holds this many bits (three register lengths
  // per SPI bit are counted).
  static constexpr uint64_t kFlushBits = 65535;
  // TAP moves of a data-register scan from Run-Test/Idle back to it, and of a chained
  // scan from Update-DR to Update-DR.
  static constexpr uint64_t kScanTapCycles = 5;
  static constexpr uint64_t kChainedScanTapCycles = 4;
  // Chained write-only scans queued before a batch is sent.
  static constexpr size_t kChainedScansPerBatch = 16384;

  TSpiBus(TPinSeam& pins, const TSpiLines& lines, TSpiScanMode mode = TSpiScanMode::Batched);

  // Transfers `count` bytes and replaces each by the byte received. False when the
  // adapter refused a scan or a batch (Failure() says which); the buffer is then
  // undefined. `expect` tells a scan recorder what the answer must be.
  bool WriteRead(uint8_t* buffer, size_t count, const TSpiExpectation& expect = {});
  // The same pin sequence with queued write-only scans; nothing is received.
  bool WriteOnly(const uint8_t* buffer, size_t count);
  // Holds the lines as they are (CS high, SCK low) for at least `cycles` TCK cycles,
  // by write-only scans of the unchanged register. `between` runs after each sent
  // batch; the idle ends early when it returns false.
  bool Idle(uint64_t cycles, const std::function<bool()>& between);

  // The TCK cycles the bus has clocked so far, at least (each scan: the register's
  // bits and the TAP moves; bypass bits of other devices not counted).
  uint64_t Cycles() const { return cycles_; }
  // The cycles of one scan of the register, at least.
  uint64_t ScanCycles() const;
  // Scans per SPI bit.
  uint64_t ScansPerBit() const { return mode_ == TSpiScanMode::TwoScansPerBit ? 2 : 3; }
  // What failed last, for the log ("" while nothing failed).
  const std::string& Failure() const { return failure_; }

 private:
  // The three scans of one SPI bit (bit `bit` of the transfer); `received` gets MISO
  // from the first scan's capture (immediate mode only).
  bool ShiftBit(bool mosi, bool lastBit, bool* received, size_t bit);
  bool Scan();
  bool Send();
  bool WriteReadOneByOne(uint8_t* buffer, size_t count);
  bool WriteReadBatched(uint8_t* buffer, size_t count);
  // Two scans per bit: the transfer, with MISO into `buffer` unless it is null.
  bool TransferChained(const uint8_t* out, uint8_t* buffer, size_t count);
  // One chained scan reading `readCell` (-1: nothing); sends the queue when it is full.
  bool ChainedScan(int32_t readCell);
  bool SendChained(uint8_t* buffer);
  // Adds the bit of MISO captured in scan `capture` of the sent batch to the buffer.
  void CollectBits(uint8_t* buffer, size_t firstBit, size_t bits);
  // Tells a scan recorder what MISO must show for transfer bit `bit` (capture k of the
  // batch, or the last immediate scan when `capture` is empty).
  void Expect(size_t bit, std::optional<size_t> capture);
  bool Fail(const std::string& what, FTC_STATUS status);

  TPinSeam& pins_;
  TSpiLines lines_;
  TSpiScanMode mode_;
  uint64_t cycles_ = 0;
  std::string failure_;
  TSpiExpectation expect_;  // of the transfer running
  // Chained scans: queued since the last send, and the received bits they read.
  size_t chainedQueued_ = 0;
  size_t chainedFirstBit_ = 0;
  size_t chainedReads_ = 0;
};
