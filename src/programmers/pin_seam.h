#pragma once
// The pin-level seam of the programmers: pins by port name, single cells, the Sample and
// Extest actions, scans of the selected device in the current shift mode, the adapter's
// command queue and the captured bits. The counter, the Init script and the flash
// programmers see the boundary-scan register only through it.

#include <algorithm>
#include <cstdint>
#include <string>

#include "bscan/boundary_scan.h"
#include "bscan/pin_addressing.h"
#include "jtag/scan_engine.h"

class TPinSeam {
 public:
  TPinSeam(TBoundaryScan& bscan, TPinAddressing& pins, TScanEngine& engine)
      : bscan_(bscan), pins_(pins), engine_(engine) {}

  // ---- Pins by port name (each lookup logs its navy line) ----
  bool OutputCell(const std::string& port, int32_t& index) const {
    return pins_.GetBitIndexOutput(port, index);
  }
  bool InputCell(const std::string& port, int32_t& index) const {
    return pins_.GetBitIndexInput(port, index);
  }
  bool ControlCell(const std::string& port, int32_t& index) const {
    return pins_.GetBitIndexDDR(port, index);
  }
  bool HasPort(const std::string& port) const { return pins_.HasPort(port); }

  // ---- The actions of the boundary-scan register ----
  TSampleResult Sample() { return bscan_.Sample(); }
  bool Extest() { return bscan_.Extest(); }

  // ---- Cells: the cell list and the image at once ----
  bool SetCellValue(int32_t index, bool value) { return pins_.SetCellValue(index, value); }
  bool SetControlCell(int32_t index, bool enable) { return pins_.SetControlCell(index, enable); }
  // Only the image's bit, for loops that leave the cell list alone; -1 is ignored.
  void SetImageBit(int32_t index, bool value);
  // The image's bit of a cell (false for -1): what the next scan drives into it.
  bool ImageBit(int32_t index) const;
  // The captured bit of a cell in the read area (false for -1).
  bool CapturedBit(int32_t index) const;

  // ---- Scans ----
  // The chain position the scans address, -1 while none is chosen.
  int32_t ChainPosition() const { return engine_.Target().Position(); }
  TShiftMode ShiftMode() const { return engine_.Target().Mode(); }
  void SetShiftMode(TShiftMode mode) { engine_.Target().SetMode(mode); }
  // ShiftCurrentData: one scan of the selected device in the current mode.
  TScanResult Shift() { return engine_.ShiftCurrentData(); }
  // The bits of the register Shift scans (after Extest: the boundary register's length).
  int32_t RegisterBits() const { return engine_.Settings().BitCount; }
  // Queues a chained scan (TScanEngine::QueueChainedScan) that reads back the cell
  // `readCell` alone (-1: nothing), or the whole register.
  FTC_STATUS ShiftChained(int32_t readCell) {
    return readCell < 0 ? engine_.QueueChainedScan(0, 0)
                        : engine_.QueueChainedScan(static_cast<uint32_t>(readCell), 1);
  }
  FTC_STATUS ShiftChainedReadingAll() {
    return engine_.QueueChainedScan(0, static_cast<uint32_t>(std::max(RegisterBits(), 0)));
  }
  // Sends the queued scans; the read-back lands in the read area.
  FTC_STATUS Execute() { return engine_.ExecuteCmdSequence(); }
  // After a queued read of the boundary register, aligns the capture as an immediate
  // scan would have.
  void RealignCapture(uint32_t bits) { engine_.RealignReadArea(bits); }
  // Batched reads: queue write-read scans (mode AddOnly without WriteOnly), Execute, then
  // the cell's bit in capture k of the batch (k in queue order). Read them before
  // queueing more.
  bool CapturedBit(size_t capture, int32_t index) const {
    return index >= 0 && engine_.CapturedBit(capture, static_cast<uint32_t>(index));
  }
  size_t SentCaptures() const { return engine_.SentCaptures(); }
  // Read-back bytes queued so far; a batch's read-back must fit kReadAreaSize.
  size_t QueuedReadBytes() const { return engine_.QueuedReadBytes(); }

  // ---- For a scan recorder: the values a job checks ----
  // The cell's bit in capture k of the batch (or of the last immediate scan) must be
  // `value`; told right after reading it. -1 is ignored.
  void ExpectCapturedBit(size_t capture, int32_t index, bool value) {
    if (index >= 0) engine_.ExpectCapturedBit(capture, static_cast<uint32_t>(index), value);
  }
  void ExpectCapturedBit(int32_t index, bool value) {
    if (index >= 0) engine_.ExpectReadBit(static_cast<uint32_t>(index), value);
  }

 private:
  TBoundaryScan& bscan_;
  TPinAddressing& pins_;
  TScanEngine& engine_;
  friend class TFlashWait;
};

// A wait on the flash (a status poll loop) of at most `maxSeconds`, the flash's
// maximum time for the operation: a scan recorder writes the scans made while it
// lives as one wait of that length, which a player sits out without polling.
class TFlashWait {
 public:
  TFlashWait(TPinSeam& pins, double maxSeconds) : engine_(pins.engine_) {
    engine_.BeginFlashWait(maxSeconds);
  }
  ~TFlashWait() { engine_.EndFlashWait(); }
  TFlashWait(const TFlashWait&) = delete;
  TFlashWait& operator=(const TFlashWait&) = delete;

 private:
  TScanEngine& engine_;
};
