// libFuzzer target: any bytes as a simulator board file beside the demo board's BSDL
// files and images. Loading may refuse the board with its own error; anything else
// (a crash, another exception, a sanitizer report, a hang) is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "sim_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzFile file("board.ini", [] {
    std::vector<std::string> demo;
    for (const char* name :
         {"pl_cpld36.bsd", "pl_mcu100.bsd", "pl_iox16.bsd", "spi_image.bin", "nor_image.bin"}) {
      demo.push_back(DemoDirectory() + name);
    }
    return demo;
  }());
  try {
    LoadSimBoard(file.Write(data, size));
  } catch (const EPinloomError&) {
  }
  return 0;
}
