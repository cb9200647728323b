#pragma once
// What the board sees of a parallel NOR flash, whatever its command set: the pins it
// takes, the data lines it drives, whether its outputs change with time alone, and its
// memory (for images, dumps and the tests' look at what it holds).

#include <cstdint>
#include <string>
#include <vector>

struct TNorPins {
  uint32_t Address = 0;  // A0 upwards (word address lines)
  uint16_t Data = 0;     // DQ0 ... DQ15 as they read on the bus
  bool CeN = true, OeN = true, WeN = true;
  bool ResetN = true;
  bool ByteN = true;  // high: word mode
  bool WpN = true;
};

class TSimNorChip {
 public:
  explicit TSimNorChip(uint32_t size) : memory_(size, 0xFF) {}
  virtual ~TSimNorChip() = default;
  TSimNorChip(const TSimNorChip&) = delete;
  TSimNorChip& operator=(const TSimNorChip&) = delete;

  // New pin levels at time `nowPs`; bus cycles are taken from the changes against the
  // previous call.
  virtual void SetPins(const TNorPins& pins, uint64_t nowPs) = 0;
  // DQ lines the flash drives now and their levels.
  virtual uint16_t DriveMask() const = 0;
  virtual uint16_t DriveValue() const = 0;
  // True while the driven data can change with time alone (an operation runs).
  virtual bool TimeDependent() const = 0;
  // A fault for tests: operations started from now on never end, as on a flash whose
  // operation hangs; a reset ends them.
  virtual void SetOperationsHang(bool hang) = 0;

  uint32_t Size() const { return static_cast<uint32_t>(memory_.size()); }
  std::vector<uint8_t>& Memory() { return memory_; }
  const std::vector<uint8_t>& Memory() const { return memory_; }
  // The flash's contents from a file (the rest erased) and to a file.
  void LoadFile(const std::string& path);
  void DumpFile(const std::string& path) const;

 protected:
  std::vector<uint8_t> memory_;
};
