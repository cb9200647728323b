// Fuzzes the Intel HEX and S-record readers: any input is read or refused with an
// EImageError, never a crash, a hang or unbounded memory.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "images/flash_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A small flash, so records far out are refused as they would be on a real one.
  const TImageLimits limits{1u << 20};
  for (auto* reader : {&ReadIntelHex, &ReadSRecord}) {
    std::istringstream in(text);
    try {
      (void)reader(in, "fuzz", limits);
    } catch (const EImageError&) {
    }
  }
  return 0;
}
