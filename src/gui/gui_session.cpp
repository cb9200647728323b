/*
 * Builds the GUI session in order: the error host, then the core's windows, then the Qt windows
 * bound to them. The destructor tears these down in reverse order, so each Qt window goes before
 * the core window it is bound to. Start is a separate, later step.
 */
#include "gui/gui_session.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/uMain.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "gui/bindings.h"
#include "gui/bsdl_window.h"
#include "gui/main_window.h"
#include "gui/pinloom_application.h"
#include "gui/protocol_window.h"
#include "log/uProtocolWindow.h"

TGuiSession::TGuiSession(TPinloomApplication& app) : app_(app) {
  // Set before any window is built, so errors raised while building them already reach the host.
  app_.SetErrorHost(&host_);
  windows_ = std::make_unique<TApplicationWindows>(host_);
  TForm1& form = windows_->Main();

  // Closing the main window ends the program, after whatever the core does on close.
  form.OnClose = [previous = form.OnClose] {
    if (previous) previous();
    QCoreApplication::quit();
  };

  main_ = std::make_unique<TMainWindow>(form);
  bsdl_ = std::make_unique<TBSDLWindow>(windows_->BSDL());
  protocol_ = std::make_unique<TProtocolWindow>(windows_->Protocol());
  // Only the side windows hide on close; Start binds the main window with EndsProgram.
  Bind(windows_->BSDL(), bsdl_.get(), TCloseBehaviour::HideOnly);
  Bind(windows_->Protocol(), protocol_.get(), TCloseBehaviour::HideOnly);
}

TGuiSession::~TGuiSession() {
  protocol_.reset();
  bsdl_.reset();
  main_.reset();
  windows_.reset();
  app_.SetErrorHost(nullptr);
}

void TGuiSession::Start() {
  TForm1& form = windows_->Main();
  // Binding the main window's form shows it (the form is visible as designed).
  Bind(form, main_.get(), TCloseBehaviour::EndsProgram);
  form.MainMenu1.Loaded();
  form.RestoreBsdlLibrary();
  // Uses the timer's designed interval, but fires once through Qt and runs the firing inside
  // RunUserAction.
  QTimer::singleShot(form.Timer_StartUp.Interval(), main_.get(),
                     [&form] { RunUserAction([&form] { form.Timer_StartUp.Fire(); }); });
}
