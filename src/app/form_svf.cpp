// TForm1's SVF commands: File > "play SVF file" plays a file on the connected adapter
// (the report in the log, the gauge over the file), and Settings > "Record scans as
// SVF..." records the scans of every job until it is clicked again. The session does
// the work; the menu item's check mark follows the session's recording.

#include "app/uMain.h"
#include "platform/host.h"

namespace {

constexpr const char* kSvfFilter = "SVF (*.svf)|*.svf";

}  // namespace

void TForm1::WireSvfHandlers() {
  ItemPlaySvf.OnClick = [this] { ItemPlaySvfClick(); };
  ItemRecordSvf.OnClick = [this] { ItemRecordSvfClick(); };
}

void TForm1::ItemPlaySvfClick() {
  const auto path = host_.OpenFileDialog(kSvfFilter, ProjectDirectory());
  if (path) PlaySvf(*path);
}

TSvfResult TForm1::PlaySvf(const std::string& path) {
  const TRunLock lock(*this, "SVF play");
  return session_.PlaySvf(path);
}

void TForm1::ItemRecordSvfClick() {
  if (session_.SvfRecording()) {
    session_.FinishSvfRecording();
    return;
  }
  const auto path = host_.SaveFileDialog(kSvfFilter, "svf", ProjectDirectory());
  if (path) session_.StartSvfRecording(*path);
  // A click toggles the check mark; the session's recording decides it.
  ItemRecordSvf.SetChecked(session_.SvfRecording());
}
