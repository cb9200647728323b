// pinloom-cli svf play: plays an SVF file on the connected adapter, with a progress bar
// over the file's statements and bytes, the report in the log and, with --json, as one
// document.

#include <chrono>
#include <filesystem>

#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "platform/paths.h"

namespace {

struct TSvfOptions {
  std::string file;
  bool keepGoing = false;
  // The default comes from TSvfPlayOptions, so the command line and the player start from the same
  // limit.
  double maxWait = TSvfPlayOptions{}.MaxWaitSeconds;
};

// The play's findings; "ok" and "error" (the error's message) are the document's own.
nlohmann::json ResultJson(const std::string& file, const TSvfResult& r, double seconds) {
  nlohmann::json mismatches = nlohmann::json::array();
  // Each mismatch becomes one record with its line, statement, expected, actual and mask values.
  for (const TSvfMismatch& m : r.Mismatches) {
    mismatches.push_back({{"line", m.Line},
                          {"statement", m.Statement},
                          {"expected", m.Expected},
                          {"actual", m.Actual},
                          {"mask", m.Mask}});
  }
  return {{"file", file},
          {"statements", r.Statements},
          {"checks", r.Checks},
          {"mismatch_count", r.MismatchCount},
          {"mismatches", mismatches},
          {"cancelled", r.Cancelled},
          {"warnings", r.Warnings},
          {"seconds", seconds},
          {"error_line", r.Error.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.ErrorLine)}};
}

int RunSvfPlay(TCliSession& session, const TSvfOptions& o) {
  const auto start = std::chrono::steady_clock::now();
  TSvfResult result;
  // Without a connection no play runs, and the message goes into the result's Error.
  if (!ConnectFromOptions(session)) {
    result.Error = "not connected to a JTAG dongle";
  } else {
    TSvfPlayOptions options;
    options.KeepGoing = o.keepGoing;
    options.MaxWaitSeconds = o.maxWait;
    // The size is 0 when the path is not a regular file; the percentage then stays 0 instead of
    // dividing by zero.
    const uint64_t size = IsRegularFile(o.file) ? std::filesystem::file_size(o.file) : 0;
    auto shown = start;
    options.Progress = [&](uint64_t statements, uint64_t bytes) {
      const auto now = std::chrono::steady_clock::now();
      // Updates the status line at most once every 100 ms; calls within 100 ms of the start are
      // skipped too.
      if (now - shown < std::chrono::milliseconds(100)) return;
      shown = now;
      TJobPhase phase;
      phase.Name = "svf " + std::to_string(statements) + " statements";
      phase.Amount = size;
      // Example: 512 of 2048 bytes read gives 25 percent.
      phase.Percent = size > 0 ? static_cast<int>(bytes * 100 / size) : 0;
      phase.Seconds = std::chrono::duration<double>(now - start).count();
      session.SetStatus(TCliProgress::Line(phase));
    };
    result = session.Core().PlaySvf(o.file, options);
    // Removes the progress line once the play has returned.
    session.ClearStatus();
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // Without --json this function prints nothing; the exit code still reflects result.Ok.
  if (session.Options().json) {
    session.PrintJson(
        ResultJson(o.file, result, seconds.count()), result.Ok,
        result.Error.empty() ? std::nullopt : std::optional<std::string>(result.Error));
  }
  return result.Ok ? 0 : 1;
}

}  // namespace

TCliCommand RegisterSvfCommand(CLI::App& app) {
  CLI::App* svf = app.add_subcommand("svf", "Serial Vector Format files");
  svf->require_subcommand(1);
  auto options = std::make_shared<TSvfOptions>();
  CLI::App* play = svf->add_subcommand("play", "play an SVF file on the connected adapter");
  play->add_option("file", options->file, "the SVF file")->required();
  play->add_flag("--keep-going", options->keepGoing,
                 "report every TDO mismatch and play on (default: stop at the first)");
  // The value must be positive, and capture_default_str shows the default in the help text.
  play->add_option("--max-wait", options->maxWait,
                   "refuse a RUNTEST that waits longer than this many seconds")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  play->fallthrough();  // --json belongs to "svf"
  return {svf, [options](TCliSession& session) { return RunSvfPlay(session, *options); }};
}
