/*
 * Builds the program's windows on a session and tears them down in reverse order. The main window
 * is created and its FormCreate run, the BSDL window is the session's own object, and the protocol
 * window is created here and registered as a sink of the session's log.
 */
#include "app/windows.h"

#include "app/uMain.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"
#include "session/session.h"

TForm1* Form1 = nullptr;

TApplicationWindows::TApplicationWindows(THost& host)
    : ownSession_(std::make_unique<TSession>(host)) {
  Create(*ownSession_);
}

TApplicationWindows::TApplicationWindows(TSession& session) {
  Create(session);
}

void TApplicationWindows::Create(TSession& session) {
  session_ = &session;
  Form1 = new TForm1(session);
  Form1->FormCreate();
  // The BSDL interpreter window shows the session's BSDL model and cell list.
  Frm_BSDLFile = &session.Bsdl();
  Frm_Protocol = new TFrm_Protocol(session.Host());
  session.Log().AddSink(*Frm_Protocol);
}

TApplicationWindows::~TApplicationWindows() {
  // The sink is removed before the window is deleted, so the log never writes to a freed window.
  session_->Log().RemoveSink(*Frm_Protocol);
  delete Frm_Protocol;
  Frm_Protocol = nullptr;
  Frm_BSDLFile = nullptr;
  delete Form1;
  Form1 = nullptr;
}
