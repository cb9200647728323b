#pragma once
// A session's log lines as a sink records them, for tests.

#include <string>
#include <utility>
#include <vector>

#include "log/uProtocolWindow.h"
#include "session/session.h"

// The lines a session's log wrote, from a mark on.
class TLogLines {
 public:
  explicit TLogLines(TSession& session) : session_(session) { session_.Log().AddSink(record_); }
  ~TLogLines() { session_.Log().RemoveSink(record_); }
  TLogLines(const TLogLines&) = delete;
  TLogLines& operator=(const TLogLines&) = delete;

  // The messages (the text after the time stamp and " - ") and their colours.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& [message, colour] : Entries()) out.push_back(message);
    return out;
  }
  std::vector<std::pair<std::string, TColor>> Entries() const {
    std::vector<std::pair<std::string, TColor>> out;
    const std::vector<TLogEntry>& entries = record_.Entries();
    for (size_t n = mark_; n < entries.size(); ++n) {
      out.emplace_back(entries[n].Message, entries[n].Colour);
    }
    return out;
  }
  // Later Messages/Entries begin after the lines written so far.
  void Mark() { mark_ = record_.Entries().size(); }

 private:
  TSession& session_;
  TLogRecord record_;
  size_t mark_ = 0;
};
