/*
 * Gives bounds-checked access to single bits of the scan engine's write area (what the next scan
 * drives) and read area (the capture); out-of-range indexes, -1 included, are ignored or read
 * false.
 */
#include "programmers/pin_seam.h"

void TPinSeam::SetImageBit(int32_t index, bool value) {
  if (index < 0 || static_cast<size_t>(index) >= kMaxScanBits) return;
  PutBit(engine_.WriteArea(), static_cast<size_t>(index), value);
}

bool TPinSeam::ImageBit(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= kMaxScanBits) return false;
  return GetBit(engine_.WriteArea(), static_cast<size_t>(index));
}

bool TPinSeam::CapturedBit(int32_t index) const {
  // The read area is bounded by its own byte size times eight, not by kMaxScanBits.
  if (index < 0 || static_cast<size_t>(index) >= kReadAreaSize * 8) return false;
  return GetBit(engine_.ReadArea(), static_cast<size_t>(index));
}
