#pragma once
// A bus master on a simulated NOR flash's pins, for the flash models' tests.

#include <cstdint>

#include "nor_chip.h"

// A bus master on the flash's pins. In byte mode the addresses are byte addresses:
// A-1 goes out on DQ15.
struct TNorHost {
  TSimNorChip& flash;
  bool byteMode = false;
  bool wp = true;
  uint64_t now = 0;

  TNorPins Bus(uint32_t a, uint16_t d) const {
    TNorPins p;
    p.ByteN = !byteMode;
    p.WpN = wp;
    p.Address = byteMode ? a >> 1 : a;
    p.Data = byteMode ? static_cast<uint16_t>((d & 0xFF) | ((a & 1) << 15)) : d;
    return p;
  }
  void Apply(const TNorPins& p) {
    now += 100'000;  // 100 ns
    flash.SetPins(p, now);
  }
  void Write(uint32_t a, uint16_t d) {
    TNorPins p = Bus(a, d);
    Apply(p);
    p.CeN = p.WeN = false;
    Apply(p);
    p.WeN = p.CeN = true;
    Apply(p);
  }
  uint16_t Read(uint32_t a) {
    TNorPins p = Bus(a, 0);
    Apply(p);
    p.CeN = p.OeN = false;
    Apply(p);
    const uint16_t v = static_cast<uint16_t>((flash.DriveValue() & flash.DriveMask()) |
                                             (~flash.DriveMask() & (byteMode ? 0xFF : 0xFFFF)));
    p.CeN = p.OeN = true;
    Apply(p);
    return v;
  }
  void Unlock() {
    Write(byteMode ? 0xAAA : 0x555, 0xAA);
    Write(byteMode ? 0x555 : 0x2AA, 0x55);
  }
  void Command(uint8_t cmd) {
    Unlock();
    Write(byteMode ? 0xAAA : 0x555, cmd);
  }
  void Wait(double seconds) { now += static_cast<uint64_t>(seconds * 1e12); }
  void PulseReset() {
    TNorPins p = Bus(0, 0);
    p.ResetN = false;
    Apply(p);
    p.ResetN = true;
    Apply(p);
  }
};
