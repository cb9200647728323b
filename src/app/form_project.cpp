// TForm1's project files: File > open > project file, File > save > project file and
// File > save > current project file, and the copying between the controls and the
// project settings.

#include <exception>
#include <filesystem>

#include "app/uMain.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "platform/version_info.h"
#include "project/project_paths.h"

namespace {

constexpr const char* kProjectFilter = "BSC Project (*.bsc_prj)|*.bsc_prj";
constexpr const char* kProjectExtension = ".bsc_prj";

}  // namespace

void TForm1::WireProjectHandlers() {
  Menuopenprojectfile.OnClick = [this] { MenuopenprojectfileClick(); };
  saveprojectfile.OnClick = [this] { saveprojectfileClick(); };
  currentprojectfile1.OnClick = [this] { currentprojectfile1Click(); };
}

void TForm1::SetProjectFileName(const std::string& path) {
  // Status-bar panel 2 follows the session (SessionChanged).
  session_.SetProjectFileName(path);
}

TProjectSettings TForm1::ProjectSettings() const {
  return ControlPageSettings().Project(GetAppVersion(), session_.BsdlFileName());
}

void TForm1::RestoreProjectSettings(const TProjectSettings& s) {
  // The session has loaded the BSDL file first: that refilled every pin list and
  // preselected the defaults. The pages' lists follow the project's values by the page
  // settings' rules, from what they show now.
  TPageSettings pages = ControlPageSettings();
  pages.Restore(s);
  ShowPageSettings(pages);
}

TForm1::TProjectLoad TForm1::LoadProjectFile(const std::string& path) {
  TProjectSettings read;
  loadingProject_ = true;
  const TProjectLoad result = session_.OpenProject(path, &read);
  loadingProject_ = false;
  // The pages show what the project restored.
  if (result == TProjectLoad::Loaded) RestoreProjectSettings(read);
  return result;
}

void TForm1::MenuopenprojectfileClick() {
  SetProjectFileName("");
  if (const auto path = host_.OpenFileDialog(kProjectFilter, ProgramDirectory())) {
    LoadProjectFile(*path);
  }
}

bool TForm1::SaveProjectFile(const std::string& path) {
  return session_.SaveProject(path, ProjectSettings());
}

void TForm1::saveprojectfileClick() {
  std::optional<std::string> path =
      host_.SaveFileDialog(kProjectFilter, kProjectExtension, ProjectDirectory());
  if (!path) return;
  if (!std::filesystem::path(*path).has_extension()) *path += kProjectExtension;
  SaveProjectFile(*path);
}

void TForm1::currentprojectfile1Click() {
  SaveProjectFile(ProjectFileName);
}
