#pragma once
// Sessions without a window, for the tests of the subsystems: a fresh session on a
// scripted host, or one on the simulated demo board (see demo_session.h); the log's
// lines as a sink records them.

#include <gtest/gtest.h>

#include <optional>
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

// A session like DemoSessionFixture's on the demo board or another board file (ConnectTo);
// `session`, `host` and `board` are set once SetUp has run.
class BoardSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override { ConnectTo(DemoBoardPath()); }
  void ConnectTo(const std::string& boardFile) {
    TBoardSetup setup;
    setup.BoardFile = boardFile;
    log_.reset();
    demo_.emplace(TDemoSession::TWrap{}, setup);
    ASSERT_TRUE(demo_->Ready());
    session = &demo_->Session();
    host = &demo_->Host();
    board = &demo_->Board();
    log_.emplace(*session);
  }
  std::vector<std::string> LogMessages() const { return log_->Messages(); }
  std::vector<std::pair<std::string, TColor>> LogEntries() const { return log_->Entries(); }
  void MarkLog() { log_->Mark(); }
  TSession& Session() { return *session; }

  TSession* session = nullptr;
  TScriptedHost* host = nullptr;
  TSimBoard* board = nullptr;

 private:
  std::optional<TDemoSession> demo_;
  std::optional<TLogLines> log_;
};
