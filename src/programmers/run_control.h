#pragma once
// What a long run (counter, programmers) needs of the program around it: the progress
// gauge, the cancel request, message processing and waits.

#include <cstdint>

class TRunControl {
 public:
  virtual ~TRunControl() = default;
  // The progress gauge, 0 ... 100.
  virtual void SetProgress(int percent) = 0;
  // Whether the user pressed "cancel" since the request was last reset.
  virtual bool Cancelled() const = 0;
  virtual void ResetCancel() = 0;
  // Lets pending window messages (a click on cancel among them) run.
  virtual void ProcessMessages() = 0;
  // Waits more than `ms` milliseconds, processing messages meanwhile.
  virtual void Wait(int32_t ms) = 0;
};
