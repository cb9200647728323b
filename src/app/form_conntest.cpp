// TForm1's connection test page: the netlist and constraints files, Run, and the last
// test's nets as the session keeps them.

#include <array>

#include "app/uMain.h"
#include "conntest/report.h"
#include "platform/host.h"

namespace {

constexpr const char* kNetlistFilter = "Netlist (*.net;*.csv)|*.net;*.csv|All files (*)|*";
constexpr const char* kConstraintsFilter =
    "Constraints (*.txt;*.constraints)|*.txt;*.constraints|"
    "All files (*)|*";

// "34 nets passed, 1 failed, 100 not tested".
std::string VerdictSummary(const std::vector<TNetRow>& rows) {
  // Counts rows per verdict, with the verdict's enum value as the index into three slots. For
  // example, one passed and two failed rows give "1 nets passed, 2 failed, 0 not tested".
  std::array<size_t, 3> counts{};
  for (const TNetRow& row : rows) ++counts[static_cast<size_t>(row.Verdict)];
  auto count = [&counts](TNetVerdict v) {
    return std::to_string(counts[static_cast<size_t>(v)]) + " " + VerdictName(v);
  };
  // The passed count is worded by hand as "nets passed", while the other two take their names from
  // VerdictName.
  return std::to_string(counts[static_cast<size_t>(TNetVerdict::Passed)]) + " nets passed, " +
         count(TNetVerdict::Failed) + ", " + count(TNetVerdict::NotTested);
}

}  // namespace

void TForm1::WireConnTestHandlers() {
  lv_conntest.Columns = {{"net", 140}, {"class", 90}, {"status", 80}, {"diagnosis", 0}};
  bt_conntest_run.OnClick = [this] { bt_conntest_runClick(); };
  // Browsing starts in the project directory and replaces the edit's text only when a file was
  // chosen.
  auto browse = [this](TEdit& edit, const char* filter) {
    if (const auto path = host_.OpenFileDialog(filter, ProjectDirectory())) edit.SetText(*path);
  };
  bt_conntest_open_netlist.OnClick = [this, browse] {
    browse(txt_conntest_netlist, kNetlistFilter);
  };
  bt_conntest_open_constraints.OnClick = [this, browse] {
    browse(txt_conntest_constraints, kConstraintsFilter);
  };
}

void TForm1::ShowConnTestSettings() {
  const TConnTestSettings& settings = session_.Settings().ConnTest;
  txt_conntest_netlist.SetText(settings.Netlist);
  txt_conntest_constraints.SetText(settings.ConstraintsFile);
}

void TForm1::bt_conntest_runClick() {
  TConnTestSettings& settings = session_.Settings().ConnTest;
  // The edit fields are written back into the session's settings before the run, so the settings
  // hold the files that were tested.
  settings.Netlist = txt_conntest_netlist.Text();
  settings.ConstraintsFile = txt_conntest_constraints.Text();
  session_.RunConnectionTest(settings);
}

// Fills the net list from the last result even when preparing or running failed. The summary is
// then the preparation error, the run error, or the board verdict with its counts, in that order
// of checks.
void TForm1::ShowConnectionTest() {
  const std::optional<TConnTestResult>& result = session_.LastConnectionTest();
  // Before any test, nothing changes, and the list keeps whatever it holds.
  if (!result) return;
  const std::vector<TNetRow> rows = NetRows(result->Board, result->Run);
  std::vector<TListItem> items;
  for (const TNetRow& row : rows) {
    items.push_back({row.Name, {NetClassName(row.Class), VerdictName(row.Verdict), row.Diagnosis}});
  }
  lv_conntest.SetRows(std::move(items));
  if (!result->Prepared) {
    lbl_conntest_summary.SetCaption(result->Error);
  } else if (!result->Run.Completed) {
    lbl_conntest_summary.SetCaption("Connection test: " + result->Run.Error +
                                    "; no net has a verdict");
  } else {
    lbl_conntest_summary.SetCaption(
        std::string(result->Passed() ? "Board passed: " : "Board failed: ") + VerdictSummary(rows));
  }
}
