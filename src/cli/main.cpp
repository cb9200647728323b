// pinloom-cli: the headless front end. Every command drives a session (no window), as
// the GUI does; --json prints one JSON document with the result and the log.

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/cli_session.h"
#include "platform/pinloom_error.h"
#include "platform/version_info.h"

namespace {

// Recurses through every subcommand and marks it fallthrough, so an option a subcommand lacks is
// passed up to its parent; that is how --json given after a command still reaches the top-level
// option.
void AcceptGlobalOptionsAnywhere(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->fallthrough();
    AcceptGlobalOptionsAnywhere(*sub);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Pinloom boundary-scan tool and flash programmer (headless)", "pinloom-cli"};
  app.set_version_flag("--version", [] { return "pinloom-cli " + GetAppVersion(); });
  // Zero or one subcommand: none runs the demo below, and more than one is rejected at parse time.
  app.require_subcommand(0, 1);

  TCliOptions options;
  app.add_option("--adapter", options.adapter,
                 "adapter to connect: item index, or a text the item contains");
  // For example n = 2 gives TCK = 6 MHz / 3 = 2 MHz, or 10 MHz with --high-speed.
  app.add_option("--clock", options.clockDivisor, "JTAG clock divisor: TCK = 6 MHz / (1 + n)")
      ->check(CLI::Range(0, 65535));
  app.add_flag("--high-speed", options.highSpeed,
               "H-series FTDI adapters (FT2232H, FT4232H, FT232H): TCK = 30 MHz / (1 + n)");
  app.add_option("--board", options.board, "simulated board file (default: the demo board)");
  app.add_flag("--fresh-board", options.freshBoard,
               "start the built-in board as its file describes it (erased flashes), forgetting "
               "what earlier runs wrote into them");
  app.add_option("--remote-bitbang", options.remoteBitbang,
                 "remote_bitbang JTAG server as HOST:PORT");
  app.add_option("--openocd", options.openocd,
                 "adapter driven by OpenOCD: its config file, or OpenOCD commands");
  app.add_option("--record-svf", options.recordSvf,
                 "write every scan of the command to an SVF file that other players replay");
  app.add_option("--project", options.project,
                 "project file (.bsc_prj) loaded before the command runs; the command's "
                 "options override its settings");
  app.add_flag("--json", options.json,
               "print one JSON document with the result and the log (docs/json/); taken "
               "anywhere on the line");

  std::vector<TCliCommand> commands;
  // The demo must stay first in this list, because a line without a command runs commands.front().
  for (const TCliCommandFactory& factory :
       {TCliCommandFactory(RegisterDemoCommand), TCliCommandFactory(RegisterBsdlCommand),
        TCliCommandFactory(RegisterListCommand), TCliCommandFactory(RegisterConnectCommand),
        TCliCommandFactory(RegisterDetectCommand), TCliCommandFactory(RegisterSampleCommand),
        TCliCommandFactory(RegisterExtestCommand), TCliCommandFactory(RegisterCounterCommand),
        TCliCommandFactory(RegisterInitCommand), TCliCommandFactory(RegisterProjectCommand),
        TCliCommandFactory(RegisterNorCommand), TCliCommandFactory(RegisterSpiCommand),
        TCliCommandFactory(RegisterCheckCommand), TCliCommandFactory(RegisterChainCommand),
        TCliCommandFactory(RegisterMonitorCommand), TCliCommandFactory(RegisterSvfCommand),
        TCliCommandFactory(RegisterConnectionTestCommand)}) {
    // Each factory adds its subcommand to app and returns the command that later runs it.
    commands.push_back(factory(app));
  }
  // The global options, --json among them, are taken after any command too.
  AcceptGlobalOptionsAnywhere(app);

  // CLI11_PARSE returns from main with the parser's exit code on a parse error, --help or
  // --version, so nothing below runs then.
  CLI11_PARSE(app, argc, argv);

  // Status starts at 1, so a failed recording start or project load reports failure without
  // running the command; FinishRecording runs in every case and may change the status, and an
  // interruption overrides any status with kExitInterrupted.
  const auto run = [&options](TCliCommand& command) {
    TCliSession session(options);
    int status = 1;
    if (session.StartRecordingFromOptions() && session.LoadProjectFromOptions()) {
      status = command.run(session);
    }
    status = session.FinishRecording(status);
    return session.Interrupted() != 0 ? kExitInterrupted : status;
  };
  try {
    for (TCliCommand& command : commands) {
      // Only the first parsed subcommand runs; the parser allows at most one.
      if (command.sub->parsed()) return run(command);
    }
    // Without a command: the demo.
    return run(commands.front());
  } catch (const EPinloomError& e) {
    // Only EPinloomError is caught here; it ends the run with exit code 1.
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
}
