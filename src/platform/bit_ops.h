#pragma once
// Bit strings in the scan layout shared by the scan engine, the adapters and the
// simulator: bit k is bit (k mod 8) of byte (k div 8), bit 0 shifted first.

#include <cstddef>
#include <cstdint>

constexpr size_t BytesForBits(size_t bits) {
  return (bits + 7) / 8;
}

inline bool GetBit(const uint8_t* area, size_t bit) {
  return ((area[bit / 8] >> (bit % 8)) & 1u) != 0;
}

inline void PutBit(uint8_t* area, size_t bit, bool value) {
  const auto mask = static_cast<uint8_t>(1u << (bit % 8));
  if (value) {
    area[bit / 8] |= mask;
  } else {
    area[bit / 8] &= static_cast<uint8_t>(~mask);
  }
}

// Copies `count` bits from bit `srcBit` of `src` to bit `dstBit` of `dst`, a byte at a
// time. Bits of `dst` outside the target range keep their values. `src` is read only
// within bytes srcBit / 8 ... (srcBit + count - 1) / 8. The areas may overlap when the
// copy moves bits towards lower positions (dstBit <= srcBit, same buffer).
void CopyBits(const uint8_t* src, size_t srcBit, uint8_t* dst, size_t dstBit, size_t count);
