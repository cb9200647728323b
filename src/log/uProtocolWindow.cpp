/*
 * Turns log colours into names and severities, and spreads each log message to the sinks
 * registered on a TLog. One TLog at a time can be current; AddToProtocol writes through it and
 * drops the message when none is. TFrm_Protocol appends timestamped, coloured lines to its
 * RichEdit1.
 */
#include "log/uProtocolWindow.h"

#include "platform/host.h"
#include "platform/text_utils.h"

// Unnamed colours come out as hex; e.g. 0x00336699 becomes "#996633".
std::string ColourName(TColor colour) {
  switch (colour) {
    case clRed:
      return "red";
    case clOrange:
      return "orange";
    case clGray:
      return "gray";
    case clGreen:
      return "green";
    case clNavy:
      return "navy";
    case clBlack:
      return "black";
    default:
      break;
  }
  // 0x00BBGGRR shown as #RRGGBB.
  return "#" + text::IntToHex(colour & 0xFF, 2) + text::IntToHex((colour >> 8) & 0xFF, 2) +
         text::IntToHex((colour >> 16) & 0xFF, 2);
}

// Any colour other than the five listed maps to Plain.
TSeverity SeverityOf(TColor colour) {
  switch (colour) {
    case clRed:
      return TSeverity::Error;
    case clOrange:
      return TSeverity::Warning;
    case clGray:
      return TSeverity::Progress;
    case clGreen:
      return TSeverity::Result;
    case clNavy:
      return TSeverity::Detail;
    default:
      return TSeverity::Plain;
  }
}

std::string SeverityName(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error:
      return "error";
    case TSeverity::Warning:
      return "warning";
    case TSeverity::Progress:
      return "progress";
    case TSeverity::Result:
      return "result";
    case TSeverity::Detail:
      return "detail";
    case TSeverity::Plain:
      break;
  }
  return "plain";
}

namespace {

TLog* currentLog = nullptr;

}  // namespace

// Clears the current log only if it is this one, so destroying another log leaves the current one
// in place.
TLog::~TLog() {
  if (currentLog == this) currentLog = nullptr;
}

void TLog::Add(const std::string& message, TColor colour) {
  const TLogEntry entry{host_.TimeOfDayText(), message, colour, SeverityOf(colour)};
  // A copy: a sink may add or remove sinks while it is told.
  const std::vector<TLogSink*> sinks = sinks_;
  for (TLogSink* sink : sinks) sink->Add(entry);
}

void TLog::AddSink(TLogSink& sink) {
  // The same sink may be added twice and is then told twice.
  sinks_.push_back(&sink);
}

void TLog::RemoveSink(TLogSink& sink) {
  // Removes every registration of the sink, not just one.
  std::erase(sinks_, &sink);
}

void TLog::MakeCurrent() {
  currentLog = this;
}

TLog* TLog::Current() {
  return currentLog;
}

void TLogText::Append(TLogLine line) {
  lines_.push_back(std::move(line));
  // Notifies after the line is stored, so observers already see it.
  Notify(TChange::Items);
}

TFrm_Protocol::TFrm_Protocol(THost& host)
    : TForm("Frm_Protocol", "Protocol Window", 192, 114, 620, 396), host_(host) {
  SetVisible(false);
}

void TFrm_Protocol::Add(const std::string& message, TColor colour) {
  // The colour belongs to the line alone: the next line starts from black again.
  RichEdit1.Append({host_.TimeOfDayText() + " - " + message, colour});
}

void TFrm_Protocol::Add(const TLogEntry& entry) {
  RichEdit1.Append({entry.Text(), entry.Colour});
}

// Stays null until something assigns the form.
TFrm_Protocol* Frm_Protocol = nullptr;

// Goes through the current TLog; with none current the message is lost.
void AddToProtocol(const std::string& message, TColor colour) {
  if (TLog* log = TLog::Current()) log->Add(message, colour);
}
