#pragma once
// The program's three windows, each created once at start and living to the end.
// These three globals are the program's only global state; Frm_BSDLFile and
// Frm_Protocol are defined with their windows (bsdl/, log/), Form1 here.

#include <memory>

class THost;
class TSession;
class TForm1;
class TFrm_BSDLFile;
class TFrm_Protocol;

extern TForm1* Form1;
extern TFrm_BSDLFile* Frm_BSDLFile;
extern TFrm_Protocol* Frm_Protocol;

// Creates the three windows on a session in the start-up order (the main window, whose
// creation runs FormCreate, then the BSDL interpreter window, which shows the
// session's BSDL model, then the protocol window, a sink of the session's log) and
// publishes them in the globals; destroys them and clears the globals at the end.
// One instance lives for the program run (a test makes one per test).
class TApplicationWindows {
 public:
  // On a session of its own, on the host.
  explicit TApplicationWindows(THost& host);
  // On a session that lives longer (shared with another front end).
  explicit TApplicationWindows(TSession& session);
  ~TApplicationWindows();
  TApplicationWindows(const TApplicationWindows&) = delete;
  TApplicationWindows& operator=(const TApplicationWindows&) = delete;

  TForm1& Main() { return *Form1; }
  TFrm_BSDLFile& BSDL() { return *Frm_BSDLFile; }
  TFrm_Protocol& Protocol() { return *Frm_Protocol; }
  TSession& Session() { return *session_; }

 private:
  void Create(TSession& session);

  std::unique_ptr<TSession> ownSession_;
  TSession* session_ = nullptr;
};
