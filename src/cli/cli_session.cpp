#include "cli/cli_session.h"

#include <unistd.h>

#include <chrono>
#include <iomanip>
#include <iostream>
#include <thread>

#include "log/uProtocolWindow.h"

namespace {

// ANSI colour of a log line on a terminal.
const char* AnsiColour(TColor colour) {
  switch (colour) {
    case clRed:
      return "\x1b[31m";
    case clOrange:
      return "\x1b[33m";
    case clGray:
      return "\x1b[90m";
    case clGreen:
      return "\x1b[32m";
    case clNavy:
      return "\x1b[34m";
    default:
      return "";
  }
}

}  // namespace

void TCliHost::ProcessMessagesFor(int32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TCliHost::MessageBox(const std::string& text, TMsgKind) {
  Messages.push_back(text);
  if (!quiet) std::cerr << "[message] " << text << "\n";
}

bool TCliHost::AskYesNo(const std::string&, const std::string&) {
  return false;
}

std::string TCliHost::InputBox(const std::string&, const std::string&,
                               const std::string& defaultText) {
  return defaultText;
}

std::optional<std::string> TCliHost::OpenFileDialog(const std::string&, const std::string&) {
  return std::nullopt;
}

std::optional<std::string> TCliHost::SaveFileDialog(const std::string&, const std::string&) {
  return std::nullopt;
}

void TCliHost::ShowError(const std::string& message) {
  Errors.push_back(message);
  if (!quiet) std::cerr << "Error: " << message << "\n";
}

TCliSession::TCliSession(const TCliOptions& options) : options_(options) {
  host_.quiet = options_.json;
  colourLog_ = ::isatty(STDERR_FILENO) == 1;
  core_.Log().AddSink(record_);
  if (!options_.json) core_.Log().AddSink(*this);
  if (options_.clockDivisor >= 0) core_.ClockDivisor = options_.clockDivisor;
}

TCliSession::~TCliSession() = default;

void TCliSession::Add(const TLogEntry& entry) {
  const std::string line = entry.Text();
  // The status line stays below the log: cleared, the line written, drawn again.
  if (!status_.empty()) std::cerr << "\r\x1b[K";
  if (colourLog_ && entry.Colour != clBlack) {
    std::cerr << AnsiColour(entry.Colour) << line << "\x1b[0m\n";
  } else {
    std::cerr << line << "\n";
  }
  if (!status_.empty()) std::cerr << status_ << std::flush;
}

bool TCliSession::StartRecordingFromOptions() {
  return options_.recordSvf.empty() || core_.StartSvfRecording(options_.recordSvf);
}

int TCliSession::FinishRecording(int status) {
  if (!core_.SvfRecording()) return status;
  const bool written = core_.FinishSvfRecording(
      status == 0 ? ""
                  : "The job failed (exit status " + std::to_string(status) +
                        "): the recording ends where it stopped.");
  return written ? status : 1;
}

bool TCliSession::ShowsStatus() const {
  return colourLog_ && !options_.json;
}

void TCliSession::SetStatus(const std::string& text) {
  if (!ShowsStatus()) return;
  status_ = text;
  std::cerr << "\r\x1b[K" << status_ << std::flush;
}

void TCliSession::ClearStatus() {
  if (status_.empty()) return;
  status_.clear();
  std::cerr << "\r\x1b[K" << std::flush;
}

void TCliSession::StartUp() {
  if (startedUp_) return;
  startedUp_ = true;
  core_.StartUp();
}

bool TCliSession::LoadProject(const std::string& path) {
  const TProjectLoad result = core_.OpenProject(path);
  if (result == TProjectLoad::Missing) AddToProtocol("Project file not found: " + path, clRed);
  projectLoaded_ = projectLoaded_ || result == TProjectLoad::Loaded;
  return result == TProjectLoad::Loaded;
}

bool TCliSession::LoadProjectFromOptions() {
  if (options_.project.empty() || LoadProject(options_.project)) return true;
  if (options_.json) PrintJson({{"project", options_.project}, {"ok", false}});
  return false;
}

nlohmann::json TCliSession::LogJson() const {
  nlohmann::json log = nlohmann::json::array();
  for (const TLogEntry& entry : record_.Entries()) {
    log.push_back({{"colour", ColourName(entry.Colour)}, {"text", entry.Text()}});
  }
  return log;
}

nlohmann::json TCliSession::CellsJson() {
  nlohmann::json cells = nlohmann::json::array();
  const TCellList list = core_.Bsdl().CellList();
  for (int row = 0; row < list.Count(); ++row) {
    cells.push_back({{"num", list.Num(row)},
                     {"port", list.Port(row)},
                     {"function", list.Function(row)},
                     {"value", list.ValueText(row)},
                     {"direction", list.DirectionText(row)}});
  }
  return cells;
}

void TCliSession::PrintCells() {
  const TCellList list = core_.Bsdl().CellList();
  for (int row = 0; row < list.Count(); ++row) {
    std::cout << std::setw(5) << list.Num(row) << "  " << std::setw(16) << std::left
              << list.Port(row) << std::setw(14) << list.Function(row) << std::right << std::setw(2)
              << list.ValueText(row) << "  " << list.DirectionText(row) << "\n";
  }
}

void TCliSession::PrintJson(nlohmann::json result) const {
  result["log"] = LogJson();
  if (!host_.Messages.empty()) result["messages"] = host_.Messages;
  // Texts are 8-bit; replace what is not valid UTF-8 rather than fail.
  std::cout << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}
