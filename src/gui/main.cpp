// pinloom: the Qt 6 GUI. Builds the three windows in their start-up order, binds them
// to Qt windows, installs the adapter backends, serves the automation object on the
// session bus and runs the event loop until the main window closes (or, when a client
// started the program, until its last object is released).

#include <QCommandLineParser>
#include <iostream>

#include "app/form_automation.h"
#include "app/uMain.h"
#include "automation/com_server.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "gui/dbus_automation.h"
#include "gui/dbus_service_file.h"
#include "gui/gui_session.h"
#include "gui/pinloom_application.h"
#include "gui/qt_text.h"
#include "jtag/backends/install_backends.h"
#include "log/uProtocolWindow.h"
#include "platform/version_info.h"

namespace {

// -RegServer and -UnregServer: write or remove the bus's service file, no window.
int RunRegistration(TServerStart start) {
  const std::string problem =
      start == TServerStart::RegServer ? RegisterServer(ProgramFileName()) : UnregisterServer();
  if (problem.empty()) return 0;
  std::cerr << "pinloom: " << problem << "\n";
  return 1;
}

// The program's arguments without the automation start switches, for Qt's parser.
QStringList WithoutStartSwitches(const QStringList& arguments) {
  std::vector<std::string> args;
  for (qsizetype n = 1; n < arguments.size(); ++n) args.push_back(FromQt(arguments[n]));
  QStringList kept{arguments.value(0)};
  for (const std::string& arg : FindStartSwitches(args).Others) kept << ToQt(arg);
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  const TStartSwitches switches =
      FindStartSwitches(std::vector<std::string>(argv + 1, argv + argc));
  if (switches.Start == TServerStart::RegServer || switches.Start == TServerStart::UnregServer) {
    return RunRegistration(switches.Start);
  }
  TPinloomApplication app(argc, argv);
  TPinloomApplication::setApplicationVersion(ToQt(GetAppVersion()));
  // Lets the desktop match the windows to the installed desktop entry and its icon.
  TPinloomApplication::setDesktopFileName(QStringLiteral("org.pinloom.Pinloom"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Pinloom boundary-scan tool and flash programmer\n\n"
                     "Automation server on the D-Bus session bus (org.pinloom.Pinloom):\n"
                     "  -Automation    started by a client: ends when its last object is released\n"
                     "  -RegServer     registers the program for activation by clients, then ends\n"
                     "  -UnregServer   removes that registration, then ends"));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption board(QStringLiteral("board"),
                                 QStringLiteral("simulated board file (default: the demo board)"),
                                 QStringLiteral("FILE"));
  const QCommandLineOption remoteBitbang(
      QStringLiteral("remote-bitbang"),
      QStringLiteral("remote_bitbang JTAG server(s) as HOST:PORT, separated by commas"),
      QStringLiteral("HOST:PORT"));
  const QCommandLineOption openocd(
      QStringLiteral("openocd"),
      QStringLiteral("adapter driven by OpenOCD: its config file, or OpenOCD commands"),
      QStringLiteral("CONFIG"));
  const QCommandLineOption freshBoard(
      QStringLiteral("fresh-board"),
      QStringLiteral("start the simulated board as its file describes it (erased flashes)"));
  parser.addOption(board);
  parser.addOption(freshBoard);
  parser.addOption(remoteBitbang);
  parser.addOption(openocd);
  parser.process(WithoutStartSwitches(TPinloomApplication::arguments()));

  TGuiSession session(app);
  TBackendOptions options =
      BackendOptionsFrom(FromQt(parser.value(board)), FromQt(parser.value(remoteBitbang)),
                         FromQt(parser.value(openocd)));
  options.KeepBoardState = true;
  options.FreshBoard = parser.isSet(freshBoard);
  options.Report = [](const std::string& text) { AddToProtocol(text, clRed); };
  for (const std::string& problem : InstallBackends(Form1->Adapter.Library(), options)) {
    AddToProtocol(problem, clOrange);
  }

  TComServer comServer(switches.Start);
  TFormAutomationTarget target(*Form1, *Frm_BSDLFile);
  TDBusAutomation automation(comServer, target, session.Host(), *Form1);
  // Clients are served once the start-up timer has listed the adapters and read the
  // device database, so that a client's first call meets a program fully started.
  TTimer& startUp = Form1->Timer_StartUp;
  startUp.OnTimer = [&comServer, &automation, started = startUp.OnTimer] {
    if (started) started();
    const std::string problem = automation.Serve();
    if (problem.empty()) return;
    // A program started by a client that cannot serve it would never end by itself.
    if (comServer.StartedByClient()) {
      std::cerr << "pinloom: automation: " << problem << "\n";
      TPinloomApplication::exit(1);
    } else if (SessionBusKnown()) {
      qWarning("Pinloom automation: %s", problem.c_str());
    }
  };
  session.Start();
  return TPinloomApplication::exec();
}
