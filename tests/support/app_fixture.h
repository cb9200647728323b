#pragma once
// A fresh set of the three windows on a scripted host, for each test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/uMain.h"
#include "app/windows.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"
#include "support/log_lines.h"
#include "support/scripted_host.h"

class AppFixture : public ::testing::Test {
 protected:
  TScriptedHost host;
  TApplicationWindows windows{host};
  TForm1& form = *Form1;

  TSession& Session() { return windows.Session(); }

  // The log lines' messages (the text after the time stamp and " - ") and their
  // colours, from the mark on.
  std::vector<std::string> LogMessages() const { return log_.Messages(); }
  std::vector<std::pair<std::string, TColor>> LogEntries() const { return log_.Entries(); }
  // Later LogMessages/LogEntries begin after the lines written so far.
  void MarkLog() { log_.Mark(); }

 private:
  // The lines the protocol window shows, as the session's log hands them out.
  TLogLines log_{windows.Session()};
};
