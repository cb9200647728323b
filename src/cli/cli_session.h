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
// dialogs answer as cancelled; waits sleep.
class TCliHost : public TSystemClockHost {
 public:
  void ProcessMessages() override {}
  void ProcessMessagesFor(int32_t ms) override;
  void MessageBox(const std::string& text, TMsgKind kind) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultText) override;
  std::optional<std::string> OpenFileDialog(const std::string& filter,
                                            const std::string& initialDir) override;
  std::optional<std::string> SaveFileDialog(const std::string& filter,
                                            const std::string& defaultExt) override;
  void SetBusyCursor(bool) override {}
  void ShowError(const std::string& message) override;

  // Message-box texts and errors, in order, for a command's JSON result.
  std::vector<std::string> Messages;
  std::vector<std::string> Errors;
  bool quiet = false;  // --json: the texts go into the document only
};

struct TCliOptions {
  bool json = false;
  std::string adapter;        // item index or a text the item contains
  int clockDivisor = -1;      // -1: keep the program's default
  std::string board;          // simulated board file
  std::string remoteBitbang;  // HOST:PORT
  bool highSpeed = false;     // the high-speed clock of H-series FTDI adapters
  std::string openocd;        // an OpenOCD config file or commands
  std::string project;        // project file loaded before the command runs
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

  // The log lines so far as [{"colour","text"}].
  nlohmann::json LogJson() const;
  // The selected device's cells as [{"num","port","function","value","direction"}], and
  // as a table on standard output.
  nlohmann::json CellsJson();
  void PrintCells();
  // Prints `result` plus "log" (and "messages" when any) as one JSON document on
  // standard output; used by every command's --json path.
  void PrintJson(nlohmann::json result) const;

 private:
  // The log follows on standard error as it is written (not under --json).
  void Add(const TLogEntry& entry) override;

  TCliOptions options_;
  TCliHost host_;
  TSession core_{host_};
  TLogRecord record_;       // every line, for the JSON document
  bool colourLog_ = false;  // standard error is a terminal
  std::string status_;
  bool projectLoaded_ = false;
  bool startedUp_ = false;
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
