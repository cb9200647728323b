// pinloom-cli connection-test NETLIST: the connection test of the board's nets between
// the chain's boundary-scan devices. Each chain device takes its BSDL file and reference
// as the whole chain gives them (--bsdl files by IDCODE first, then the BSDL library,
// which also searches --bsdl-dir and the netlist's directory); --dry-run prints the nets'
// classes and the vectors without an adapter. Exit 0 only when the board passes.

#include <array>
#include <iomanip>
#include <iostream>
#include <map>

#include "cli/cli_chain.h"
#include "cli/cli_session.h"
#include "conntest/report.h"
#include "log/uProtocolWindow.h"
#include "platform/ini_file.h"
#include "platform/pinloom_error.h"

namespace {

// Filled by the parser. SettingsFrom and the runners below read it after parsing.
struct TConnTestOptions {
  std::string netlist;
  std::string constraintsFile;
  std::vector<std::string> constraints;  // NET=KIND
  std::vector<std::string> bsdlFiles;
  std::vector<std::string> bsdlDirectories;
  std::vector<std::string> references;  // DEVICE=REF
  std::string junit;
  bool dryRun = false;
};

// The project's settings (if one is loaded), each option overriding its part.
TConnTestSettings SettingsFrom(TCliSession& session, const TConnTestOptions& options) {
  // Starts from the loaded project's connection-test settings. The netlist and constraints file
  // are replaced only when given, and --constraint entries are appended to the project's.
  TConnTestSettings settings = session.Core().Settings().ConnTest;
  if (!options.netlist.empty()) settings.Netlist = options.netlist;
  if (!options.constraintsFile.empty()) settings.ConstraintsFile = options.constraintsFile;
  settings.Constraints.insert(settings.Constraints.end(), options.constraints.begin(),
                              options.constraints.end());
  // The BSDL files and directories always replace the project's, even with empty lists.
  settings.BsdlFiles = options.bsdlFiles;
  settings.BsdlDirectories = options.bsdlDirectories;
  return settings;
}

// The references a dry run's devices take: the project's, then --ref (a position of
// the assumed chain: there is no chain to name devices by).
std::map<int32_t, std::string> DryRunRefs(TCliSession& session,
                                          const std::vector<std::string>& assignments) {
  // Starts from the project's chosen references; each --ref then sets or overrides one position.
  std::map<int32_t, std::string> refs = session.Core().ChosenDeviceRefs();
  std::string left, right;
  for (const std::string& assignment : assignments) {
    size_t used = 0;
    int position = -1;
    try {
      // The left side must be a whole non-negative integer. "1x=U2" fails because `used` stops
      // short, "U2=A" fails because stoi throws, and "-1=A" fails because it is negative. A
      // missing '=' leaves `position` at -1.
      if (SplitAssignment(assignment, left, right)) position = std::stoi(left, &used);
    } catch (const std::exception&) {
    }
    if (position < 0 || used != left.size())
      throw EPinloomError("--ref " + assignment + ": expected POSITION=REFERENCE");
    refs[position] = right;
  }
  return refs;
}

nlohmann::json CoverageJson(const TConnBoard& board) {
  nlohmann::json json = nlohmann::json::object();
  const auto coverage = board.Coverage();
  // One key per net class, by its name, for each class index below kNetClassCount, with that
  // class's net and pin counts.
  for (size_t c = 0; c < kNetClassCount; ++c)
    json[NetClassName(static_cast<TNetClass>(c))] = {{"nets", coverage[c].Nets},
                                                     {"pins", coverage[c].Pins}};
  return json;
}

nlohmann::json DevicesJson(const TConnBoard& board) {
  nlohmann::json devices = nlohmann::json::array();
  for (const TConnDevice& d : board.Devices)
    devices.push_back({{"position", d.Position}, {"ref", d.Ref}, {"entity", d.Entity}});
  return devices;
}

nlohmann::json NetsJson(const TConnBoard& board, const TConnRun& run) {
  nlohmann::json nets = nlohmann::json::array();
  // "pins" lists every boundary-scan pin on the net, while "fault_pins" holds the row's own pin
  // text.
  for (const TNetRow& row : NetRows(board, run)) {
    nlohmann::json pins = nlohmann::json::array();
    for (const TBoardPin& pin : board.Nets[row.Net].Pins) pins.push_back(pin.Describe());
    nets.push_back({{"name", row.Name},
                    {"class", NetClassName(row.Class)},
                    {"status", VerdictName(row.Verdict)},
                    {"diagnosis", row.Diagnosis},
                    {"pins", pins},
                    {"fault_pins", row.Pins}});
  }
  return nets;
}

nlohmann::json FindingsJson(const TConnBoard& board, const TConnRun& run) {
  nlohmann::json findings = nlohmann::json::array();
  for (const TFinding& f : run.Diagnosis.Findings) {
    nlohmann::json nets = nlohmann::json::array();
    // Findings hold net indices; the document shows the nets' names instead.
    for (const size_t n : f.Nets) nets.push_back(board.Nets[n].Name);
    findings.push_back(
        {{"kind", FindingKindName(f.Kind)}, {"nets", nets}, {"pins", f.Pins}, {"text", f.Text}});
  }
  return findings;
}

nlohmann::json PlanJson(const TTestPlan& plan) {
  return {{"coded_nets", plan.CodedNets},
          {"code_bits", plan.CodeBits},
          {"vectors", plan.VectorCount()},
          {"release_vector", plan.ReleaseVector},
          {"notes", plan.Notes}};
}

// The nets with their classes and boundary-scan pins (the dry run).
void PrintClasses(const TConnBoard& board) {
  std::cout << std::left << std::setw(24) << "net" << std::setw(14) << "class"
            << "pins\n";
  // The empty run gives rows with classes only, since no test has run.
  for (const TNetRow& row : NetRows(board, {})) {
    // Padding to 23 plus a space keeps a separator even when a name is longer than the column.
    std::cout << std::setw(23) << row.Name << " " << std::setw(14) << NetClassName(row.Class);
    for (const TBoardPin& pin : board.Nets[row.Net].Pins) std::cout << pin.Describe() << "  ";
    std::cout << "\n";
  }
}

// The failed nets with their diagnosis, then how many nets passed, failed, went untested.
void PrintVerdicts(const TConnBoard& board, const TConnRun& run) {
  std::array<size_t, 3> counts{};
  for (const TNetRow& row : NetRows(board, run)) {
    // Counts are indexed by the verdict's underlying value, one slot for each of the three
    // verdicts printed below.
    ++counts[static_cast<size_t>(row.Verdict)];
    if (row.Verdict == TNetVerdict::Failed)
      std::cout << std::left << std::setw(23) << row.Name << " " << row.Diagnosis << "\n";
  }
  for (const TNetVerdict v : {TNetVerdict::Passed, TNetVerdict::Failed, TNetVerdict::NotTested})
    std::cout << VerdictName(v) << ": " << counts[static_cast<size_t>(v)] << " nets\n";
}

int DryRun(TCliSession& session, const TConnTestSettings& settings,
           const std::vector<std::string>& refs) {
  std::vector<std::string> notes;
  // Devices come from the BSDL files alone, with the references from DryRunRefs, because no
  // adapter is opened. Notes gathered while matching files are logged in gray.
  const TConnBoard board =
      LoadConnBoard(settings, FileDevices(settings, DryRunRefs(session, refs), notes));
  const TTestPlan plan = GeneratePatterns(board);
  for (const std::string& note : notes) AddToProtocol(note, clGray);
  for (const std::string& warning : board.Warnings) AddToProtocol(warning, clOrange);
  for (const std::string& note : plan.Notes) AddToProtocol(note, clOrange);
  if (session.Options().json) {
    session.PrintJson({{"dry_run", true},
                       {"devices", DevicesJson(board)},
                       {"coverage", CoverageJson(board)},
                       {"plan", PlanJson(plan)},
                       {"patterns", PatternLines(board, plan)},
                       {"nets", NetsJson(board, {})}},
                      true);
    // A dry run always exits 0, since nothing is tested.
    return 0;
  }
  PrintClasses(board);
  for (const std::string& line : CoverageLines(board)) std::cout << line << "\n";
  std::cout << PlanLine(plan) << "\n";
  for (const std::string& line : PatternLines(board, plan)) std::cout << line << "\n";
  return 0;
}

int Run(TCliSession& session, const TConnTestSettings& settings, const TConnTestOptions& options) {
  const std::string& junit = options.junit;
  const bool detected = ConnectAndDetect(session);
  if (!detected) AddToProtocol("Connection test: no chain detected", clRed);
  // References are applied only to a detected chain. If they fail, RunConnectionTest is skipped
  // and an empty result is used.
  const bool chain = detected && ApplyDeviceRefs(session.Core(), options.references);
  const TConnTestResult result =
      chain ? session.Core().RunConnectionTest(settings) : TConnTestResult{};
  TConnRun run = result.Run;
  if (!result.Prepared) {
    // The error is chosen in order: the result's own error, else a failed reference when the chain
    // was detected, else no chain at all.
    run.Error = !result.Error.empty() ? result.Error
                : detected            ? "a reference does not name a chain device"
                                      : "no chain detected";
  }
  // The JUnit report is written even for an unprepared or failed run. Failing to write it marks
  // the run incomplete, which fails the command.
  if (!junit.empty()) {
    try {
      WriteFileChecked(junit, JUnitXml(result.Board, run));
    } catch (const EPinloomError& e) {
      AddToProtocol(e.what(), clRed);
      run.Completed = false;
    }
  }
  // Passing needs both the board's verdict and a completed run, so a JUnit write failure turns a
  // pass into exit 1.
  const bool passed = result.Passed() && run.Completed;
  if (session.Options().json) {
    nlohmann::json doc = {{"dry_run", false},
                          {"completed", run.Completed},
                          {"notes", result.Notes},
                          {"warnings", result.Board.Warnings}};
    // Devices, coverage, plan, findings and nets appear only when the test was prepared; otherwise
    // the document keeps just the flags, notes and warnings.
    if (result.Prepared) {
      doc["devices"] = DevicesJson(result.Board);
      doc["coverage"] = CoverageJson(result.Board);
      doc["plan"] = PlanJson(result.Plan);
      doc["findings"] = FindingsJson(result.Board, run);
      doc["nets"] = NetsJson(result.Board, run);
    }
    // A board that fails has its findings; the error then says how many.
    std::optional<std::string> error;
    if (!run.Error.empty()) {
      error = run.Error;
    } else if (!passed) {
      error =
          "Connection test failed: " + std::to_string(run.Diagnosis.Findings.size()) + " findings";
    }
    session.PrintJson(doc, passed, error);
  } else if (result.Prepared) {
    PrintVerdicts(result.Board, run);
  }
  return passed ? 0 : 1;
}

}  // namespace

TCliCommand RegisterConnectionTestCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand(
      "connection-test",
      "test the nets between the chain's boundary-scan devices against the board's netlist "
      "(KiCad netlist export or net,ref,pin CSV); exit 0 only when the board passes");
  auto options = std::make_shared<TConnTestOptions>();
  // The positional argument and --netlist fill the same field. An empty value after this keeps the
  // project's netlist in SettingsFrom.
  sub->add_option("netlist", options->netlist, "the board's netlist");
  sub->add_option("--netlist", options->netlist, "the board's netlist");
  sub->add_option("--constraints", options->constraintsFile,
                  "constraints file: net=hold0|hold1|nodrive|ignore, one a line");
  sub->add_option("--constraint", options->constraints,
                  "one constraint, NET=hold0|hold1|nodrive|ignore (repeatable)");
  sub->add_option("--bsdl", options->bsdlFiles,
                  "a BSDL file the chain's devices may take by IDCODE (repeatable)");
  sub->add_option("--bsdl-dir", options->bsdlDirectories,
                  "a directory the BSDL library also searches (repeatable), as it does the "
                  "netlist's directory");
  sub->add_option("--ref", options->references,
                  "DEVICE=REFERENCE: the netlist's reference of a chain device (its position or "
                  "name; repeatable), kept as the chain's reference");
  sub->add_option("--junit", options->junit, "write a JUnit XML report, one test case per net");
  sub->add_flag("--dry-run", options->dryRun,
                "print the nets' classes and the vectors; no adapter, no pin driven");
  return {sub, [options](TCliSession& session) {
            try {
              const TConnTestSettings settings = SettingsFrom(session, *options);
              // No netlist from the options or the project is an error, raised before any adapter
              // is used.
              if (settings.Netlist.empty()) throw EPinloomError("no netlist given");
              return options->dryRun ? DryRun(session, settings, options->references)
                                     : Run(session, settings, *options);
            } catch (const EPinloomError& e) {
              AddToProtocol(std::string("Connection test: ") + e.what(), clRed);
              if (session.Options().json)
                session.PrintJson(nlohmann::json::object(), false, std::string(e.what()));
              return 1;
            }
          }};
}
