#pragma once
// The hex text of a scan's bits as SVF writes them: the last bit in the first digit.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bit_ops.h"

inline std::string SvfHex(const std::vector<uint8_t>& bits, uint64_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const uint64_t digits = (count + 3) / 4;
  std::string text(digits, '0');
  for (uint64_t d = 0; d < digits; ++d) {
    int value = 0;
    for (uint64_t b = 0; b < 4 && 4 * d + b < count; ++b) {
      if (GetBit(bits.data(), 4 * d + b)) value |= 1 << b;
    }
    text[digits - 1 - d] = kDigits[value];
  }
  return text;
}
