#include "programmers/init_script.h"

#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "programmers/pin_seam.h"

std::string TInitScript::Prepare(const std::string& line) {
  std::string text = line.substr(0, line.find("//"));
  // Only spaces go; tabs and other white space stay part of the text.
  return text::RemoveAll(text::UpperCase(text), " ");
}

void TInitScript::Apply(const std::vector<std::string>& lines) {
  AddToProtocol(" ", clGreen);
  AddToProtocol(" Init values", clGreen);
  AddToProtocol(" ", clGreen);
  for (const std::string& raw : lines) {
    const std::string line = Prepare(raw);
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    const std::string command = comma == std::string::npos ? "" : line.substr(0, comma);
    const std::string port = comma == std::string::npos ? line : line.substr(comma + 1);
    if (command == "IN" || command == "OUT") {
      ApplyDriverLine(command, port);
    } else {
      ApplyValueLine(line, command, port);
    }
  }
}

void TInitScript::ApplyDriverLine(const std::string& command, const std::string& port) {
  int32_t control = -1;
  pins_.ControlCell(port, control);
  pins_.SetControlCell(control, command == "OUT");
  pins_.Shift();
}

void TInitScript::ApplyValueLine(const std::string& line, const std::string& command,
                                 const std::string& port) {
  try {
    int32_t control = -1;
    pins_.ControlCell(port, control);
    if (control == -1) {
      host_.MessageBox("Warning: Index is -1 of " + port + " / " + line, TMsgKind::Warning);
      return;
    }
    const int32_t value = text::StrToInt(command);
    if (!pins_.SetCellValue(control, (value & 0xFF) != 0)) {
      throw EPinloomError("control cell " + std::to_string(control) + " is not a cell");
    }
    pins_.Shift();
  } catch (const EPinloomError&) {
    host_.MessageBox("Error Init-Values: " + line + " / " + command + " / " + port,
                     TMsgKind::Error);
  }
}
