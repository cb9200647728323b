// libFuzzer target: any bytes as a netlist, KiCad's s-expressions and CSV. Reading may
// refuse the text with its own error; anything else (a crash, another exception, a
// sanitizer report, a hang, a blow-up) is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conntest/netlist.h"
#include "platform/pinloom_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto read : {&ReadKicadNetlist, &ReadCsvNetlist}) {
    try {
      read(text, "fuzz");
    } catch (const EPinloomError&) {
    }
  }
  return 0;
}
