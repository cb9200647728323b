/*
 * Implements the command-line host and session. The host stands in for the GUI's dialogs:
 * questions are answered no, input boxes take their default, and file dialogs return nothing. It
 * records messages and errors, and turns SIGINT and SIGTERM into a flag. The session owns the
 * core, records every log entry, and, without --json, writes entries to stderr in colour when
 * stderr is a terminal, keeping a status line drawn below them. An interrupt flows from the
 * handler's flag, through ProcessMessages and OnInterrupt, to core_.Cancel(). The session also
 * builds the JSON result and the plain-text outcome from the recorded log, the host's lists and
 * the job's progress.
 */
#include "cli/cli_session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iomanip>
#include <iostream>
#include <thread>

#include "log/uProtocolWindow.h"

namespace {

// The signal that asked to stop, written by the handler. A handler may only set a
// flag: this one, which the host's message processing reads.
volatile std::sig_atomic_t interruptSignal = 0;

// The handler only stores the signal number; C linkage matches what sigaction expects of a
// handler.
extern "C" void NoteInterrupt(int signal) {
  interruptSignal = signal;
}

// These signals are caught while a host exists and are set back to their default when it is
// destroyed.
constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr int32_t kWaitSliceMs = 20;

// What the JSON document says of a line's severity: info, warning or error.
const char* JsonSeverity(TSeverity severity) {
  // Every severity other than Error and Warning is reported as "info".
  switch (severity) {
    case TSeverity::Error:
      return "error";
    case TSeverity::Warning:
      return "warning";
    default:
      return "info";
  }
}

// ANSI colour of a log line on a terminal.
const char* AnsiColour(TColor colour) {
  // Colours without an entry get no escape code, so the line keeps only the reset that follows it.
  switch (colour) {
    case clRed:
      return "\x1b[31m";
    case clOrange:
      return "\x1b[33m";
    case clGray:
      return "\x1b[90m";
    case clGreen:
      return "\x1b[32m";
    case clNavy:
      return "\x1b[34m";
    default:
      return "";
  }
}

}  // namespace

TCliHost::TCliHost() {
  // The flag is cleared so that a signal caught under an earlier host does not cancel this one's
  // work.
  interruptSignal = 0;
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // A second signal ends the program at once, should the job not stop.
  action.sa_flags = SA_RESETHAND;
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

TCliHost::~TCliHost() {
  for (int signal : kStopSignals) std::signal(signal, SIG_DFL);
}

int TCliHost::Interrupted() const {
  return interruptSignal;
}

void TCliHost::ProcessMessages() {
  // The flag is never cleared, so every later call cancels again; interruptLogged_ keeps the log
  // line to one.
  if (interruptSignal != 0 && OnInterrupt) OnInterrupt();
}

void TCliHost::ProcessMessagesFor(int32_t ms) {
  // In slices, so that a signal stops a wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // A 50 ms wait sleeps 20, 20 and then 10 ms, with ProcessMessages run before each slice and once
  // more at the end. A wait of zero or less skips the loop and leaves only the final call.
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    ProcessMessages();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - now, std::chrono::milliseconds(kWaitSliceMs)));
  }
  ProcessMessages();
}

// The message kind is ignored; the text is kept for FirstProblem and the JSON "messages" list.
void TCliHost::MessageBox(const std::string& text, TMsgKind) {
  Messages.push_back(text);
  if (!quiet) std::cerr << "[message] " << text << "\n";
}

// With no one to ask, every question is answered no.
bool TCliHost::AskYesNo(const std::string&, const std::string&) {
  return false;
}

std::string TCliHost::InputBox(const std::string&, const std::string&,
                               const std::string& defaultText) {
  return defaultText;
}

std::optional<std::string> TCliHost::OpenFileDialog(const std::string&, const std::string&) {
  return std::nullopt;
}

std::optional<std::string> TCliHost::SaveFileDialog(const std::string&, const std::string&,
                                                    const std::string&) {
  return std::nullopt;
}

void TCliHost::ShowError(const std::string& message) {
  Errors.push_back(message);
  if (!quiet) std::cerr << "Error: " << message << "\n";
}

TCliSession::TCliSession(const TCliOptions& options) : options_(options) {
  host_.quiet = options_.json;
  // Colours and the status line are used only when stderr is a terminal.
  colourLog_ = ::isatty(STDERR_FILENO) == 1;
  // The record sink is always added, so LogJson and FirstProblem see the whole log; the terminal
  // sink is added only without --json.
  core_.Log().AddSink(record_);
  if (!options_.json) core_.Log().AddSink(*this);
  // A negative clock divisor leaves the core's own value in place.
  if (options_.clockDivisor >= 0) core_.ClockDivisor = options_.clockDivisor;
  host_.OnInterrupt = [this] {
    // Nothing is logged when a stop was already requested, and the line is written at most once.
    if (!core_.StopRequested && !interruptLogged_) {
      interruptLogged_ = true;
      AddToProtocol(std::string(interruptSignal == SIGTERM ? "SIGTERM" : "SIGINT") +
                        ": the job stops at its next safe point",
                    clOrange);
    }
    core_.Cancel();
  };
}

TCliSession::~TCliSession() = default;

void TCliSession::Add(const TLogEntry& entry) {
  const std::string line = entry.Text();
  // The status line stays below the log: cleared, the line written, drawn again.
  if (!status_.empty()) std::cerr << "\r\x1b[K";
  if (colourLog_ && entry.Colour != clBlack) {
    std::cerr << AnsiColour(entry.Colour) << line << "\x1b[0m\n";
  } else {
    std::cerr << line << "\n";
  }
  if (!status_.empty()) std::cerr << status_ << std::flush;
}

bool TCliSession::StartRecordingFromOptions() {
  // Without --record-svf there is nothing to start, and the call succeeds.
  return options_.recordSvf.empty() || core_.StartSvfRecording(options_.recordSvf);
}

int TCliSession::FinishRecording(int status) {
  if (!core_.SvfRecording()) return status;
  // A failed job passes a note that ends the recording. A recording that cannot be written turns
  // even a status of 0 into 1.
  const bool written = core_.FinishSvfRecording(
      status == 0 ? ""
                  : "The job failed (exit status " + std::to_string(status) +
                        "): the recording ends where it stopped.");
  return written ? status : 1;
}

bool TCliSession::ShowsStatus() const {
  return colourLog_ && !options_.json;
}

void TCliSession::SetStatus(const std::string& text) {
  if (!ShowsStatus()) return;
  status_ = text;
  // The status line is redrawn in place with no newline, so the next write can erase it.
  std::cerr << "\r\x1b[K" << status_ << std::flush;
}

void TCliSession::WriteLine(const std::string& text) {
  // In --json mode nothing goes to stderr.
  if (options_.json) return;
  if (!status_.empty()) std::cerr << "\r\x1b[K";
  std::cerr << text << "\n";
  if (!status_.empty()) std::cerr << status_ << std::flush;
}

void TCliSession::ClearStatus() {
  if (status_.empty()) return;
  status_.clear();
  std::cerr << "\r\x1b[K" << std::flush;
}

void TCliSession::StartUp() {
  // Later calls do nothing, so StartUp runs the core's start-up work once.
  if (startedUp_) return;
  startedUp_ = true;
  core_.StartUp();
}

bool TCliSession::LoadProject(const std::string& path) {
  const TProjectLoad result = core_.OpenProject(path);
  if (result == TProjectLoad::Missing) AddToProtocol("Project file not found: " + path, clRed);
  // Once any project has loaded, the flag stays true even if a later load fails.
  projectLoaded_ = projectLoaded_ || result == TProjectLoad::Loaded;
  return result == TProjectLoad::Loaded;
}

bool TCliSession::LoadProjectFromOptions() {
  if (options_.project.empty() || LoadProject(options_.project)) return true;
  // In JSON mode a failed load still prints a document, with ok false; its error comes from the
  // log, where Missing was logged above.
  if (options_.json) PrintJson({{"project", options_.project}}, false);
  return false;
}

nlohmann::json TCliSession::LogJson() const {
  nlohmann::json log = nlohmann::json::array();
  for (const TLogEntry& entry : record_.Entries()) {
    log.push_back({{"time", entry.Time},
                   {"severity", JsonSeverity(entry.Severity)},
                   {"colour", ColourName(entry.Colour)},
                   {"message", entry.Message},
                   {"text", entry.Text()}});
  }
  return log;
}

nlohmann::json TCliSession::CellsJson() {
  nlohmann::json cells = nlohmann::json::array();
  const TCellList list = core_.Bsdl().CellList();
  for (int row = 0; row < list.Count(); ++row) {
    cells.push_back({{"num", core_.Bsdl().Cells[static_cast<size_t>(row)].Num},
                     {"port", list.Port(row)},
                     {"function", list.Function(row)},
                     {"value", list.ValueText(row)},
                     {"direction", list.DirectionText(row)}});
  }
  return cells;
}

void TCliSession::PrintCells() {
  const TCellList list = core_.Bsdl().CellList();
  for (int row = 0; row < list.Count(); ++row) {
    // The columns have fixed widths: 5 for the number, 16 left-aligned for the port, 14 for the
    // function, and 2 right-aligned for the value.
    std::cout << std::setw(5) << list.Num(row) << "  " << std::setw(16) << std::left
              << list.Port(row) << std::setw(14) << list.Function(row) << std::right << std::setw(2)
              << list.ValueText(row) << "  " << list.DirectionText(row) << "\n";
  }
}

// The preference is the first error in the log, then the host's first error, then its first
// message.
std::optional<std::string> TCliSession::FirstProblem() const {
  for (const TLogEntry& entry : record_.Entries()) {
    if (entry.Severity == TSeverity::Error) return entry.Message;
  }
  if (!host_.Errors.empty()) return host_.Errors.front();
  if (!host_.Messages.empty()) return host_.Messages.front();
  return std::nullopt;
}

nlohmann::json TCliSession::JobJson() const {
  const TJobProgress& job = core_.Job();
  nlohmann::json phases = nlohmann::json::array();
  for (const TJobPhase& phase : job.Phases()) {
    const std::optional<double> rate = phase.Rate();
    phases.push_back({{"name", phase.Name},
                      {"amount", phase.Amount},
                      {"unit", phase.Unit == TPhaseUnit::Bytes ? "bytes" : "steps"},
                      {"percent", phase.Percent},
                      {"seconds", phase.Seconds},
                      {"rate", rate ? nlohmann::json(*rate) : nlohmann::json(nullptr)}});
  }
  const std::optional<TJobOutcome>& outcome = job.Outcome();
  return {{"outcome", outcome ? nlohmann::json(outcome->Text) : nlohmann::json(nullptr)},
          {"seconds", outcome ? outcome->Seconds : 0.0},
          {"phases", std::move(phases)}};
}

void TCliSession::PrintOutcome(const std::string& command, bool ok) const {
  const std::optional<TJobOutcome>& outcome = core_.Job().Outcome();
  // The job's outcome text is printed only when it agrees with `ok`; a success with no outcome
  // prints nothing.
  if (outcome && outcome->Ok == ok) {
    std::cout << outcome->Text << "\n";
  } else if (!ok) {
    // The job did not run, or a check after it failed.
    std::cout << command << " failed: " << FirstProblem().value_or("see the log") << "\n";
  }
}

void TCliSession::PrintJson(nlohmann::json result, bool ok,
                            const std::optional<std::string>& error) const {
  result["ok"] = ok;
  result["error"] = nullptr;
  if (!ok) {
    const std::optional<TJobOutcome>& outcome = core_.Job().Outcome();
    // The reason is chosen in this order: an explicit error, then the text of a failed outcome,
    // then FirstProblem, and otherwise "failed".
    const std::optional<std::string> reason =
        error ? error : (outcome && !outcome->Ok ? std::optional(outcome->Text) : FirstProblem());
    result["error"] = reason.value_or("failed");
  }
  result["log"] = LogJson();
  result["messages"] = host_.Messages;
  // Texts are 8-bit; replace what is not valid UTF-8 rather than fail.
  std::cout << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}
