/*
 * Runs the binary counter over the pin seam. It checks the bit count and the chain position, then
 * resolves each port's output cell (required) and control cell (optional). It then calls Sample,
 * sets the control cells and calls Extest, in that order, before stepping through the 64 values in
 * queued write-only scans.
 */
#include "programmers/binary_counter.h"

#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/text_utils.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"

int32_t TBinaryCounter::PauseFrom(const std::string& text) {
  // Whatever ParseInteger accepts counts, so " 50", "$64" (100) and "0x10" (16) all work; anything
  // else gives kDefaultPause.
  return text::ParseInteger(text).value_or(kDefaultPause);
}

bool TBinaryCounter::FindOutputCells(const TCounterSettings& settings,
                                     std::array<int32_t, kBits>& outputs) {
  // Only the first settings.Bits ports are looked up. The first port without an output cell ends
  // the search with a warning box.
  for (int k = 0; k < settings.Bits; ++k) {
    const std::string& port = settings.Ports[static_cast<size_t>(k)];
    if (!pins_.OutputCell(port, outputs[static_cast<size_t>(k)])) {
      host_.MessageBox("Output PinIndex not found for " + port, TMsgKind::Warning);
      return false;
    }
  }
  return true;
}

void TBinaryCounter::FindControlCells(const TCounterSettings& settings,
                                      std::array<int32_t, kBits>& controls) {
  for (int k = 0; k < settings.Bits; ++k) {
    const std::string& port = settings.Ports[static_cast<size_t>(k)];
    // A port without a control cell is driven by its output cell alone.
    if (!pins_.ControlCell(port, controls[static_cast<size_t>(k)])) {
      AddToProtocol("DDR PinIndex not found for " + port, clOrange);
    }
  }
}

void TBinaryCounter::StepThroughValues(const std::array<int32_t, kBits>& outputs, int bits,
                                       TCounterResult& result) {
  // Every scan from here on is only queued, write-only; each eighth value sends the
  // batch, so the pins run through eight values at adapter speed.
  pins_.SetShiftMode({true, true});
  run_.BeginPhase("counter", kSteps, TPhaseUnit::Steps);
  run_.SetProgress(0);
  for (int i = 0; i < kSteps; ++i) {
    // Progress reaches 98 on the last step; 100 is set after the loop.
    run_.SetProgress(i * 100 / kSteps);
    for (int k = 0; k < bits; ++k) {
      // Bit k of value i drives output k. For i = 5 with three bits, outputs 0 and 2 go high and
      // output 1 goes low.
      pins_.SetImageBit(outputs[static_cast<size_t>(k)], ((i >> k) & 1) != 0);
    }
    if (!pins_.Shift().Ok()) ++result.FailedTransfers;
    ++result.Steps;
    // Steps 8, 16, ..., 64 each execute the queued batch, so the 64 values go out in eight
    // executions while AddOnly holds.
    if ((i + 1) % kBatch == 0 && pins_.ShiftMode().AddOnly) {
      if (pins_.Execute() != 0) ++result.FailedTransfers;
    }
    if (result.Pause != 0) run_.Wait(result.Pause);
  }
  pins_.SetShiftMode({});
  run_.SetProgress(100);
}

TCounterResult TBinaryCounter::Run(const TCounterSettings& settings) {
  TCounterResult result;
  if (settings.Bits < 1 || settings.Bits > kBits) {
    AddToProtocol(
        "Binary counter: " + std::to_string(settings.Bits) + " bits asked, 1 to 6 possible", clRed);
    return result;
  }
  if (pins_.ChainPosition() < 0) {
    AddToProtocol(" Not connected to a JTAG device", clRed);
    return result;
  }
  result.Pause = PauseFrom(settings.PauseText);
  std::array<int32_t, kBits> outputs{};
  std::array<int32_t, kBits> controls;
  controls.fill(-1);
  if (!FindOutputCells(settings, outputs)) return result;
  FindControlCells(settings, controls);

  pins_.Sample();
  for (int32_t control : controls) pins_.SetControlCell(control, true);
  pins_.Extest();
  StepThroughValues(outputs, settings.Bits, result);
  result.Ran = true;
  return result;
}
