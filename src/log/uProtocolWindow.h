#pragma once
// The protocol log: AddToProtocol, the log that stamps each line with the time of day
// and hands it to its sinks, and the protocol window, one of those sinks. The session
// (src/session/) holds the log; the GUI's protocol window, the CLI's standard error
// and JSON document, and tests are sinks of it.

#include <cstdint>
#include <string>
#include <vector>

#include "controls/controls.h"

class THost;

// Colours in the form 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clOrange = 0x0080FF;
constexpr TColor clGray = 0x808080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clBlack = 0x000000;

// "red", "orange", "gray", "green", "navy", "black" (or "#RRGGBB" for any other).
std::string ColourName(TColor colour);

// What a line reports, told by its colour (red errors, orange warnings, gray progress,
// green results, navy details).
enum class TSeverity { Error, Warning, Progress, Result, Detail, Plain };
TSeverity SeverityOf(TColor colour);
// "error", "warning", "progress", "result", "detail", "plain".
std::string SeverityName(TSeverity severity);

// One line of the log as the sinks receive it.
struct TLogEntry {
  std::string Time;  // the time of day in the user's long time format
  std::string Message;
  TColor Colour = clBlack;
  TSeverity Severity = TSeverity::Plain;
  // The line as the protocol window shows it: time of day + " - " + message.
  std::string Text() const { return Time + " - " + Message; }
};

// Where the log's lines go.
class TLogSink {
 public:
  virtual ~TLogSink() = default;
  virtual void Add(const TLogEntry& entry) = 0;
};

// The log: stamps each line with the host's time of day and hands it to every sink, in
// the order they were added. One log is the current one, the one AddToProtocol writes
// to (the session's).
class TLog {
 public:
  explicit TLog(THost& host) : host_(host) {}
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  void Add(const std::string& message, TColor colour);
  void AddSink(TLogSink& sink);
  void RemoveSink(TLogSink& sink);

  // AddToProtocol writes to this log from now on (until another is made current or
  // this one ends).
  void MakeCurrent();
  static TLog* Current();

 private:
  THost& host_;
  std::vector<TLogSink*> sinks_;
};

// A sink that keeps every line (the CLI's JSON log, tests).
class TLogRecord : public TLogSink {
 public:
  void Add(const TLogEntry& entry) override { entries_.push_back(entry); }
  const std::vector<TLogEntry>& Entries() const { return entries_; }

 private:
  std::vector<TLogEntry> entries_;
};

struct TLogLine {
  std::string Text;  // time of day + " - " + message
  TColor Colour;
};

// The log's rich-text control: a growing sequence of coloured lines. Observers are
// told TChange::Items after each append; the new line is Lines().back().
class TLogText : public TControl {
 public:
  explicit TLogText(std::string name) : TControl(std::move(name)) {}
  const std::vector<TLogLine>& Lines() const { return lines_; }
  void Append(TLogLine line);

 private:
  std::vector<TLogLine> lines_;
};

class TFrm_Protocol : public TForm, public TLogSink {
 public:
  explicit TFrm_Protocol(THost& host);

  THost& Host() { return host_; }
  TLogText RichEdit1{"RichEdit1"};

  // Appends one line: time of day + " - " + message, entirely in `colour`.
  void Add(const std::string& message, TColor colour);
  // As a sink of the log: the entry's line, entirely in its colour.
  void Add(const TLogEntry& entry) override;

 private:
  THost& host_;
};

// The protocol window, created once at start (see app/windows.h).
extern TFrm_Protocol* Frm_Protocol;

// The system's log call; writes to the current log (TLog::Current, the session's),
// whose sinks include the protocol window. Does nothing while there is none.
void AddToProtocol(const std::string& message, TColor colour);
