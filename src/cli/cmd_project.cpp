// pinloom-cli project show / save: the settings a project file restores, and writing
// them to a project file.

#include <iostream>

#include "app/uMain.h"
#include "cli/cli_session.h"

namespace {

// The project as the controls hold it, key by key (paths as full paths).
nlohmann::json SettingsJson() {
  nlohmann::json sections = nlohmann::json::object();
  for (const TProjectEntry& entry : ProjectEntries(Form1->ProjectSettings())) {
    sections[entry.Section][entry.Key] = entry.Value;
  }
  return sections;
}

int ShowProject(TCliSession& session) {
  if (session.Options().json) {
    session.PrintJson({{"file", Form1->ProjectFileName}, {"settings", SettingsJson()}});
    return 0;
  }
  std::cout << "project: " << Form1->ProjectFileName << "\n";
  std::string section;
  for (const TProjectEntry& entry : ProjectEntries(Form1->ProjectSettings())) {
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
  const bool ok = (options.from.empty() || session.LoadProject(options.from)) &&
                  Form1->SaveProjectFile(options.out);
  if (session.Options().json) {
    session.PrintJson({{"file", Form1->ProjectFileName}, {"ok", ok}});
  } else if (ok) {
    std::cout << "project saved: " << Form1->ProjectFileName << "\n";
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
  return {sub, [show, options](TCliSession& session) {
            return show->parsed() ? ShowProject(session) : SaveProject(session, *options);
          }};
}
