#pragma once
// The headless front end's session: the non-interactive host, the session (no window:
// the pages' settings live in the session), the global options and the log sinks,
// shared by every pinloom-cli command.

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "session/session.h"

// Message boxes go to the log stream; questions answer no, input boxes and file
// dialogs answer as cancelled; waits sleep. SIGINT and SIGTERM are its "cancel" button:
// the handler only notes the signal, and message processing turns it into
// OnInterrupt, as a click on cancel runs inside the GUI's message processing.
class TCliHost : public TSystemClockHost {
 public:
  TCliHost();
  ~TCliHost() override;
  TCliHost(const TCliHost&) = delete;
  TCliHost& operator=(const TCliHost&) = delete;

  void ProcessMessages() override;
  void ProcessMessagesFor(int32_t ms) override;
  void MessageBox(const std::string& text, TMsgKind kind) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultText) override;
  std::optional<std::string> OpenFileDialog(const std::string& filter,
                                            const std::string& initialDir) override;
  std::optional<std::string> SaveFileDialog(const std::string& filter,
                                            const std::string& defaultExt,
                                            const std::string& initialDir) override;
  void SetBusyCursor(bool) override {}
  void ShowError(const std::string& message) override;

  // Message-box texts and errors, in order, for a command's JSON result.
  std::vector<std::string> Messages;
  std::vector<std::string> Errors;
  bool quiet = false;  // --json: the texts go into the document only
  // Runs at every message processing once SIGINT or SIGTERM came (again at each, so
  // that a job which resets the cancel request when it starts still sees it).
  std::function<void()> OnInterrupt;
  // The signal that came (SIGINT, SIGTERM), 0 while none did.
  int Interrupted() const;
};

// The exit status of a command stopped by SIGINT or SIGTERM.
constexpr int kExitInterrupted = 130;

struct TCliOptions {
  bool json = false;
  std::string adapter;        // item index or a text the item contains
  int clockDivisor = -1;      // -1: keep the program's default
  std::string board;          // simulated board file
  bool freshBoard = false;    // the built-in board's flashes start as its file says
  std::string remoteBitbang;  // HOST:PORT
  bool highSpeed = false;     // the high-speed clock of H-series FTDI adapters
  std::string openocd;        // an OpenOCD config file or commands
  std::string project;        // project file loaded before the command runs
  std::string recordSvf;      // SVF file recording every scan of the command
};

class TCliSession : private TLogSink {
 public:
  explicit TCliSession(const TCliOptions& options);
  ~TCliSession() override;

  const TCliOptions& Options() const { return options_; }
  TCliHost& Host() { return host_; }
  // The session the commands drive.
  TSession& Core() { return core_; }

  // A status line below the log (a progress bar): only on a terminal and without
  // --json; log lines keep it at the bottom.
  bool ShowsStatus() const;
  void SetStatus(const std::string& text);
  void ClearStatus();
  // A line on standard error, above the status line (not under --json).
  void WriteLine(const std::string& text);

  // Runs the start-up work once (a blank line, the adapter list, the device database),
  // as the GUI's message loop does 250 ms after start.
  void StartUp();
  bool StartedUp() const { return startedUp_; }
  // The adapter the connect step takes: an index into the adapter list (the first, or
  // what --adapter chose).
  int AdapterIndex = 0;

  // Project files. A command reads a loaded project's settings from the session's
  // pages (Core().Settings(), image names as full paths), as the GUI reads its pages;
  // its own options then override single settings.
  //
  // Loads the project file through File > open's loader; false, with the reason in the
  // log (and a JSON document with "ok": false under --json), when --project names one
  // that cannot be loaded. True without --project.
  bool LoadProjectFromOptions();
  // Loads a project file as File > open does; false (logged) when it is missing, no
  // project file or fails to load.
  bool LoadProject(const std::string& path);
  // True once a project file has been loaded in this session.
  bool ProjectLoaded() const { return projectLoaded_; }

  // The log lines so far as [{"time","severity","colour","message","text"}].
  nlohmann::json LogJson() const;
  // The selected device's cells as [{"num","port","function","value","direction"}], and
  // as a table on standard output.
  nlohmann::json CellsJson();
  void PrintCells();
  // Prints one JSON document on standard output, the one every command's --json path
  // prints (docs/json/): `result` plus "ok", "error" (null when ok: `error`, else the
  // first error line of the log, else the first message box), "log" and "messages".
  void PrintJson(nlohmann::json result, bool ok,
                 const std::optional<std::string>& error = std::nullopt) const;
  // The last job's outcome, phases and times, for a command's document:
  // {"outcome","seconds","phases":[{"name","amount","unit","percent","seconds",
  // "rate"}]}.
  nlohmann::json JobJson() const;
  // The summary line on standard output: the last job's outcome, or, when the command
  // failed without the job saying so, `command` and the first problem logged.
  void PrintOutcome(const std::string& command, bool ok) const;
  // The signal that stopped the command (SIGINT, SIGTERM), 0 when none did.
  int Interrupted() const { return host_.Interrupted(); }

  // --record-svf: starts recording every scan into the file it names; false (logged)
  // when the file cannot be written. True without --record-svf.
  bool StartRecordingFromOptions();
  // Completes the recording of the command that ended with `status` (noted in the file
  // when it failed); the status to exit with (1 when the file could not be written).
  int FinishRecording(int status);

 private:
  // The log follows on standard error as it is written (not under --json).
  void Add(const TLogEntry& entry) override;
  // The first error line of the log, else the first error or message box shown.
  std::optional<std::string> FirstProblem() const;

  TCliOptions options_;
  TCliHost host_;
  TSession core_{host_};
  TLogRecord record_;       // every line, for the JSON document
  bool colourLog_ = false;  // standard error is a terminal
  std::string status_;
  bool projectLoaded_ = false;
  bool startedUp_ = false;
  bool interruptLogged_ = false;
};

// A pinloom-cli command: registers its sub-command and options on the app; the
// callback runs the command and returns the exit status.
struct TCliCommand {
  CLI::App* sub;
  std::function<int(TCliSession&)> run;
};
using TCliCommandFactory = std::function<TCliCommand(CLI::App&)>;

// Commands of the subsystems, each defined in its own file.
TCliCommand RegisterDemoCommand(CLI::App& app);
TCliCommand RegisterListCommand(CLI::App& app);
TCliCommand RegisterConnectCommand(CLI::App& app);

// Adapters (cli_adapter.cpp). Installs the backends the global options name (--board,
// --remote-bitbang, --openocd, else PINLOOM_BOARD / PINLOOM_REMOTE_BITBANG /
// PINLOOM_OPENOCD, else the demo board) once per session; true when it installed them
// now. What cannot be installed is logged in orange, a backend's failures in red.
bool InstallBackendsFromOptions(TCliSession& session);
// Installs the backends and refreshes the adapter selector (the start-up, when it has
// not run yet).
void RefreshAdapters(TCliSession& session);
// Installs the backends, refreshes the selector, selects the item --adapter names
// (an index, or a text the item contains) and connects as the "connect" button does,
// with the high-speed clock that --high-speed asks for. True when connected.
bool ConnectFromOptions(TCliSession& session);
TCliCommand RegisterBsdlCommand(CLI::App& app);
TCliCommand RegisterDetectCommand(CLI::App& app);
TCliCommand RegisterSampleCommand(CLI::App& app);
TCliCommand RegisterExtestCommand(CLI::App& app);
TCliCommand RegisterCounterCommand(CLI::App& app);
TCliCommand RegisterInitCommand(CLI::App& app);
TCliCommand RegisterProjectCommand(CLI::App& app);
TCliCommand RegisterNorCommand(CLI::App& app);
TCliCommand RegisterCheckCommand(CLI::App& app);
TCliCommand RegisterChainCommand(CLI::App& app);
TCliCommand RegisterSpiCommand(CLI::App& app);
TCliCommand RegisterMonitorCommand(CLI::App& app);
TCliCommand RegisterConnectionTestCommand(CLI::App& app);
TCliCommand RegisterSvfCommand(CLI::App& app);
