#pragma once
// Sessions without a window, for the tests of the subsystems: a fresh session on a
// scripted host, or one on the simulated demo board (see demo_session.h); the log's
// lines as a sink records them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log/uProtocolWindow.h"
#include "session/session.h"
#include "support/demo_session.h"
#include "support/log_lines.h"
#include "support/scripted_host.h"

class SessionFixture : public ::testing::Test {
 protected:
  TScriptedHost host;
  TSession session{host};
  TLogLines log{session};

  TSession& Session() { return session; }
  std::vector<std::string> LogMessages() const { return log.Messages(); }
  std::vector<std::pair<std::string, TColor>> LogEntries() const { return log.Entries(); }
  void MarkLog() { log.Mark(); }
};

class DemoSessionFixture : public ::testing::Test {
 protected:
  TDemoSession demo;
  TSession& session = demo.Session();
  TScriptedHost& host = demo.Host();
  TSimBoard* board = &demo.Board();

  void SetUp() override { ASSERT_TRUE(demo.Ready()); }
};
