#pragma once
// TScanRecorder: a listener the adapter library tells of every scan it sends, and the
// scan engine of what the job says about them: the bits it checks and its waits on a
// flash. The SVF recorder implements it; scans are numbered by the library, in order.

#include <cstdint>

#include "jtag/jtag_adapter.h"

class TScanRecorder {
 public:
  virtual ~TScanRecorder() = default;

  // ---- From the adapter library ----
  // The adapter was initialised: every TAP reset and back in Run-Test/Idle, TCK at `hz`.
  virtual void Reset(uint32_t hz) = 0;
  // TCK set to `hz`.
  virtual void Clock(uint32_t hz) = 0;
  // A scan from Run-Test/Idle back to it, shifted now or queued. A scan that ends in
  // Update-xR (kEndStateUpdate) comes here too: its register updates as it would on the
  // way to Run-Test/Idle, and the next scan starts from either state with the same walk,
  // so a replay through Run-Test/Idle drives the pins alike, a TCK cycle later.
  virtual void Scan(uint64_t serial, bool instruction, uint32_t bits, const uint8_t* tdi) = 0;
  // A TAP command queued (a scan-file player's).
  virtual void TapCommand(uint64_t serial, const TTapCommand& command) = 0;
  // The scans so far have been shifted (an immediate scan, or a queue sent).
  virtual void Sent() = 0;

  // ---- From the job, through the scan engine ----
  // The job checks bit `bit` of scan `serial` (counted in the whole stream it shifted)
  // against `value`. Told after the scan's read-back arrived, before the next scan.
  virtual void Expect(uint64_t serial, uint32_t bit, bool value) = 0;
  // A wait on a flash of at most `seconds` begins: the scans until EndWait poll its
  // status and stand for the wait.
  virtual void BeginWait(double seconds) = 0;
  virtual void EndWait() = 0;
};
