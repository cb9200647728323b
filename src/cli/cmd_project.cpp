// pinloom-cli project show / save: the settings a project file restores, and writing
// them to a project file.

#include <iostream>

#include "cli/cli_session.h"

namespace {

// The project as the controls hold it, key by key (paths as full paths).
nlohmann::json SettingsJson(const TSession& core) {
  nlohmann::json sections = nlohmann::json::object();
  for (const TProjectEntry& entry : ProjectEntries(core.ProjectSettings())) {
    // Entries are grouped by section; a repeated section and key keeps the last value.
    sections[entry.Section][entry.Key] = entry.Value;
  }
  return sections;
}

int ShowProject(TCliSession& session) {
  const TSession& core = session.Core();
  if (session.Options().json) {
    // The settings object is always present, and it is empty when there are no entries.
    session.PrintJson({{"file", core.ProjectFileName}, {"settings", SettingsJson(core)}}, true);
    return 0;
  }
  std::cout << "project: " << core.ProjectFileName << "\n";
  std::string section;
  for (const TProjectEntry& entry : ProjectEntries(core.ProjectSettings())) {
    // A header is printed whenever the section differs from the previous entry's. Entries of one
    // section that are not adjacent therefore get a second header, and a first entry whose section
    // is empty gets none.
    if (entry.Section != section) {
      section = entry.Section;
      std::cout << "[" << section << "]\n";
    }
    std::cout << entry.Key << "=" << entry.Value << "\n";
  }
  return 0;
}

struct TSaveOptions {
  std::string out;
  std::string from;
};

int SaveProject(TCliSession& session, const TSaveOptions& options) {
  TSession& core = session.Core();
  // --from is loaded first, and the && means a failed load skips the save.
  const bool ok = (options.from.empty() || session.LoadProject(options.from)) &&
                  core.SaveProject(options.out, core.ProjectSettings());
  if (session.Options().json) {
    // Reports ProjectFileName as it stands after the save attempt.
    session.PrintJson({{"file", core.ProjectFileName}}, ok);
  } else if (ok) {
    std::cout << "project saved: " << core.ProjectFileName << "\n";
  }
  return ok ? 0 : 1;
}

}  // namespace

TCliCommand RegisterProjectCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("project", "show or write a project file's settings");
  sub->require_subcommand(1);
  CLI::App* show = sub->add_subcommand(
      "show", "print every setting as the project (--project) left it, paths in full");
  CLI::App* save = sub->add_subcommand(
      "save", "write the settings (of --project, or of --from) to a project file");
  auto options = std::make_shared<TSaveOptions>();
  save->add_option("--out", options->out, "the project file to write")->required();
  save->add_option("--from", options->from, "project file to load first");
  // --json, given to "project", is taken after "show" and "save" too.
  show->fallthrough();
  save->fallthrough();
  // save runs whenever show was not parsed; require_subcommand(1) makes that mean "save".
  return {sub, [show, options](TCliSession& session) {
            return show->parsed() ? ShowProject(session) : SaveProject(session, *options);
          }};
}
