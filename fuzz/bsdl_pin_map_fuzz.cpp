// libFuzzer target: any bytes as a BSDL file's port list and pin map, read by the pin map
// reader and turned into the pins a pin view draws (with the cells of the system's
// parser when it accepts the text). The reader never throws; a crash, an exception, a
// sanitizer report or a hang is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bsdl/bsdl_parser.h"
#include "bsdl/bsdl_pin_map.h"
#include "monitor/pin_board.h"
#include "platform/pinloom_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TBSDLPinMap map = ReadBSDLPinMap(text);
  for (const std::string& pin : map.PinNames()) {
    if (map.FindPin(pin) == nullptr) __builtin_trap();
  }
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  int32_t irLength = 0;
  try {
    ParseBSDLText(
        text, cells, instructions, irLength, [](const std::string&, uint32_t) {}, [] {});
  } catch (const EPinloomError&) {
    cells.clear();
  }
  TDevicePins pins(0, "", text, cells);
  TDeviceCapture capture;
  capture.Captured.assign(cells.size(), 1);
  capture.Driven.assign(cells.size(), 0);
  pins.Apply(capture);
  if (pins.Layout().Pins.size() != pins.Pins().size()) __builtin_trap();
  return 0;
}
