#pragma once
// A source of pin states: one call refreshes every device it covers with one scan. The
// pin view and the pin monitor read the pins through it, so that they work the same on
// the selected device alone and on a whole chain.

#include <cstdint>
#include <vector>

// One device's boundary register after a scan, bit k for cell k.
struct TDeviceCapture {
  int32_t Position = -1;  // in the chain
  // The device drives its pins from the boundary register (EXTEST): a driver's level
  // and enable are what was shifted in, not what was captured.
  bool Extest = false;
  std::vector<uint8_t> Captured;  // what each cell captured
  std::vector<uint8_t> Driven;    // what the scan shifted in
};

struct TPinScan {
  std::vector<TDeviceCapture> Devices;
};

class TPinStateSource {
 public:
  virtual ~TPinStateSource() = default;
  // Gets the devices ready for repeated scans; false, logged, when it cannot.
  virtual bool Start() = 0;
  // One scan (one round trip) into `scan`; false, logged, when it failed.
  virtual bool Refresh(TPinScan& scan) = 0;
};
