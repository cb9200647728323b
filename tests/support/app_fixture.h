#pragma once
// A fresh set of the three windows on a scripted host, for each test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/uMain.h"
#include "app/windows.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"
#include "support/scripted_host.h"

class AppFixture : public ::testing::Test {
 protected:
  TScriptedHost host;
  TApplicationWindows windows{host};
  TForm1& form = *Form1;

  // The log lines' messages (the text after the time stamp and " - "), from the mark
  // on.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> out;
    for (const auto& [message, colour] : LogEntries()) out.push_back(message);
    return out;
  }
  std::vector<std::pair<std::string, TColor>> LogEntries() const {
    std::vector<std::pair<std::string, TColor>> out;
    const std::vector<TLogLine>& lines = Frm_Protocol->RichEdit1.Lines();
    for (size_t n = logMark_; n < lines.size(); ++n) {
      out.emplace_back(lines[n].Text.substr(lines[n].Text.find(" - ") + 3), lines[n].Colour);
    }
    return out;
  }
  // Later LogMessages/LogEntries begin after the lines written so far.
  void MarkLog() { logMark_ = Frm_Protocol->RichEdit1.Lines().size(); }

 private:
  size_t logMark_ = 0;
};
