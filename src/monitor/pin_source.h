#pragma once
// A source of pin states: one call refreshes every device it covers with one scan. The
// pin view and the pin monitor read the pins through it, so that they work the same on
// the selected device alone and on a whole chain. A device the source has in EXTEST
// drives its pins from the values the source shifts in; those can be changed between
// two scans (a click on a pin), effective with the next.

#include <cstdint>
#include <vector>

struct TPinCells;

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

// What a pin's cells are to drive: its driver off, or on at a level.
enum class TPinDrive : uint8_t { Released, High, Low };

class TPinStateSource {
 public:
  virtual ~TPinStateSource() = default;
  // Gets the devices ready for repeated scans; false, logged, when it cannot.
  virtual bool Start() = 0;
  // One scan (one round trip) into `scan`; false, logged, when it failed.
  virtual bool Refresh(TPinScan& scan) = 0;

  // Whether the device at a chain position drives its pins from the values shifted in
  // (EXTEST), so that SetDrive takes effect.
  virtual bool CanDrive(int32_t position) const = 0;
  // What the next scan drives at a pin of the device.
  virtual TPinDrive Drive(int32_t position, const TPinCells& cells) const = 0;
  // Changes it; false when the pin has no cell for it (no output, no control cell to
  // release it).
  virtual bool SetDrive(int32_t position, const TPinCells& cells, TPinDrive drive) = 0;
};
