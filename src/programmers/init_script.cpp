/*
 * Runs the Init values script against the pin seam and records each line's problem with its
 * 1-based line number. Apply prepares every line and splits it at the first comma into command and
 * port. IN and OUT go to ApplyDriverLine and everything else goes to ApplyValueLine. Driver lines
 * set the control cell and shift even when no cell was found. Value lines shift only after a
 * control cell is found and the number is accepted, and their failures also raise a message box
 * through the host.
 */
#include "programmers/init_script.h"

#include <algorithm>

#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "programmers/pin_seam.h"

// With no "//" the find gives npos and substr keeps the whole line. " out , pa3 // x" becomes
// "OUT,PA3".
std::string TInitScript::Prepare(const std::string& line) {
  std::string text = line.substr(0, line.find("//"));
  // Only spaces go; tabs and other white space stay part of the text.
  return text::RemoveAll(text::UpperCase(text), " ");
}

int TInitResult::Errors() const {
  return static_cast<int>(std::count_if(Problems.begin(), Problems.end(),
                                        [](const TInitProblem& p) { return p.Error; }));
}

int TInitResult::Warnings() const {
  // Every problem that is not an error counts as a warning.
  return static_cast<int>(Problems.size()) - Errors();
}

TInitResult TInitScript::Apply(const std::vector<std::string>& lines) {
  AddToProtocol(" ", clGreen);
  AddToProtocol(" Init values", clGreen);
  AddToProtocol(" ", clGreen);
  TInitResult result;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string line = Prepare(lines[n]);
    // Lines that are blank or comment-only after preparation are neither run nor counted in
    // LinesRun.
    if (line.empty()) continue;
    ++result.LinesRun;
    const size_t comma = line.find(',');
    // Without a comma the command is empty and the whole text is taken as the port; such a line
    // goes to ApplyValueLine.
    const std::string command = comma == std::string::npos ? "" : line.substr(0, comma);
    // Only the first comma splits the line, so any later comma stays part of the port.
    const std::string port = comma == std::string::npos ? line : line.substr(comma + 1);
    std::optional<TInitProblem> problem = command == "IN" || command == "OUT"
                                              ? ApplyDriverLine(command, port)
                                              : ApplyValueLine(line, command, port);
    if (problem) {
      problem->Line = static_cast<int>(n + 1);
      result.Problems.push_back(std::move(*problem));
    }
  }
  return result;
}

TInitProblem TInitScript::MissingControlCell(const std::string& port) const {
  // HasPort decides the severity: an unknown port is an error, while a known port without a
  // control cell is only a warning.
  if (!pins_.HasPort(port)) return {0, true, "the device has no port " + port};
  return {0, false, port + " has no control cell: nothing changed"};
}

std::optional<TInitProblem> TInitScript::ApplyDriverLine(const std::string& command,
                                                         const std::string& port) {
  int32_t control = -1;
  // control stays -1 when the port has no control cell; the cell write and the scan below run
  // either way, and only then is the problem reported.
  pins_.ControlCell(port, control);
  // OUT switches the output driver on and IN switches it off.
  pins_.SetControlCell(control, command == "OUT");
  pins_.Shift();
  if (control == -1) return MissingControlCell(port);
  return std::nullopt;
}

std::optional<TInitProblem> TInitScript::ApplyValueLine(const std::string& line,
                                                        const std::string& command,
                                                        const std::string& port) {
  try {
    int32_t control = -1;
    pins_.ControlCell(port, control);
    if (control == -1) {
      // The warning box appears before the problem is recorded, so every line without a cell shows
      // its own box.
      host_.MessageBox("Warning: Index is -1 of " + port + " / " + line, TMsgKind::Warning);
      return MissingControlCell(port);
    }
    // The catch below reports a command that is not a number as an error of this line.
    const int32_t value = text::StrToInt(command);
    // Only the lowest 8 bits decide the cell value: 3 sets it, and 256 clears it because 256 &
    // 0xFF is 0.
    if (!pins_.SetCellValue(control, (value & 0xFF) != 0)) {
      // Throwing routes a rejected cell index into the same catch, message box and error as a bad
      // command.
      throw EPinloomError("control cell " + std::to_string(control) + " is not a cell");
    }
    pins_.Shift();
  } catch (const EPinloomError&) {
    host_.MessageBox("Error Init-Values: " + line + " / " + command + " / " + port,
                     TMsgKind::Error);
    return TInitProblem{0, true,
                        command.empty() ? "no command before the port (COMMAND,PORT): " + line
                                        : command + " is neither IN, OUT nor a number: " + line};
  }
  return std::nullopt;
}
