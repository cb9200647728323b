#pragma once
// What a long run (counter, programmers) needs of the program around it: the progress
// gauge, the run's phases, the cancel request, message processing and waits.

#include <cstdint>
#include <string>

// What a phase's amount counts.
enum class TPhaseUnit { Bytes, Steps };

class TRunControl {
 public:
  virtual ~TRunControl() = default;
  // A phase of the run starts ("erase", "program", "verify", "read", ...): `amount` is
  // the work its 100 % stands for, so that the front ends can show a rate and the time
  // left. The gauge then goes from 0 to 100 again for this phase.
  virtual void BeginPhase(const std::string& name, uint64_t amount, TPhaseUnit unit) = 0;
  // The progress gauge, 0 ... 100.
  virtual void SetProgress(int percent) = 0;
  // The running phase's amount done, as counted in whole units, for a run that stops
  // with more done than the gauge's last step says (a page in flight when the user
  // stopped it counts as written). The gauge does not move.
  virtual void SetPhaseDone(uint64_t amount) = 0;
  // Whether the user pressed "cancel" since the request was last reset.
  virtual bool Cancelled() const = 0;
  virtual void ResetCancel() = 0;
  // Lets pending window messages (a click on cancel among them) run.
  virtual void ProcessMessages() = 0;
  // Waits more than `ms` milliseconds, processing messages meanwhile.
  virtual void Wait(int32_t ms) = 0;
};
