// TForm1's chain view: the whole chain's devices with their BSDL files and instructions,
// and Sample and Extest of all of them at once. The session holds the chain; the view
// shows it and these handlers change it.

#include <array>

#include "app/uMain.h"
#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/pinloom_error.h"
#include "platform/user_settings.h"

namespace {

constexpr const char* kBsdlFilter = "Boundary Scan Description File (*.bsd; *.bsdl)|*.bsd; *.bsdl";
constexpr std::array<const char*, 4> kViewInstructions = {"EXTEST", "SAMPLE", "HIGHZ", "CLAMP"};

// Why the file does not fit the device at the position; "" when it fits, or when there is
// no such device or the file cannot be read (the session says so when it is given).
std::string Misfit(const TSession& session, int32_t position, const std::string& path) {
  if (position < 0 || static_cast<size_t>(position) >= session.ChainDevices().size()) return {};
  try {
    return session.ChainModel().Disagreement(static_cast<size_t>(position), *ReadBsdlFile(path));
  } catch (const EPinloomError&) {
    return {};
  }
}

}  // namespace

void TForm1::WireChainViewHandlers() {
  bt_chain_sample.OnClick = [this] { bt_chain_sampleClick(); };
  bt_chain_extest.OnClick = [this] { bt_chain_extestClick(); };
  ItemBsdlLibrary.OnClick = [this] { ItemBsdlLibraryClick(); };
}

std::vector<std::string> TForm1::ChainViewInstructions(const TChainDevice& device) {
  std::vector<std::string> names;
  if (device.HasFile()) {
    for (const char* name : kViewInstructions) {
      if (device.File->RegisterOf(name)) names.emplace_back(name);
    }
  }
  names.emplace_back(kBypassInstruction);
  return names;
}

bool TForm1::ChooseChainDeviceBsdl(int32_t position) {
  const std::optional<std::string> path = host_.OpenFileDialog(kBsdlFilter, "");
  if (!path) return false;
  // A file that does not fit the chain may still be the one the user wants: asked first.
  const std::string why = Misfit(session_, position, *path);
  const bool force =
      !why.empty() &&
      host_.AskYesNo("BSDL file", *path + " does not fit device " + std::to_string(position) +
                                      ": " + why + ".\r\nUse it anyway?");
  return session_.SetDeviceBsdl(position, *path, force);
}

bool TForm1::ClearChainDeviceBsdl(int32_t position) {
  return session_.SetDeviceBsdl(position, "");
}

bool TForm1::SetChainDeviceInstruction(int32_t position, const std::string& instruction) {
  return session_.SetDeviceInstruction(position, instruction);
}

bool TForm1::DriveChainPin(const std::string& name, bool value) {
  // A double-click in the chain view can arrive while a run lets messages through.
  if (const std::string& run = session_.RunInProgress(); !run.empty()) {
    AddToProtocol("Chain: " + name + " is not driven while \"" + run + "\" runs", clOrange);
    return false;
  }
  if (!session_.DriveChainPin(name, value)) return false;
  const TRunLock lock(*this, "Chain extest");
  return session_.ChainExtest();
}

void TForm1::bt_chain_sampleClick() {
  const TRunLock lock(*this, "Chain sample");
  session_.ChainSample();
}

void TForm1::bt_chain_extestClick() {
  const TRunLock lock(*this, "Chain extest");
  session_.ChainExtest();
}

void TForm1::ItemBsdlLibraryClick() {
  const std::string current = JoinDirectories(session_.UserBsdlDirectories());
  const std::string entered = host_.InputBox(
      "BSDL library",
      "Directories of BSDL files, separated by ';' (searched after the installed files and "
      "the project's directory):",
      current);
  const std::vector<std::string> directories = SplitDirectories(entered);
  if (directories == session_.UserBsdlDirectories()) return;
  session_.SetBsdlDirectories(directories);
  AddToProtocol("BSDL library: " +
                    (directories.empty() ? std::string("no directories of your own")
                                         : JoinDirectories(directories)) +
                    "; the next chain detection takes the files from there",
                clGray);
  try {
    WriteBsdlLibraryDirectories(UserSettingsPath(), directories);
  } catch (const EPinloomError& e) {
    AddToProtocol(std::string("BSDL library: not kept for the next start: ") + e.what(), clRed);
  }
}

void TForm1::RestoreBsdlLibrary() {
  const std::vector<std::string> directories = ReadBsdlLibraryDirectories(UserSettingsPath());
  if (!directories.empty()) session_.SetBsdlDirectories(directories);
}
