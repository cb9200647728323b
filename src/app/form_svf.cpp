// TForm1's SVF commands: File > "play SVF file" plays a file on the connected adapter
// (the report in the log, the gauge over the file), and Settings > "Record scans as
// SVF..." records the scans of every job until it is clicked again.

#include <chrono>
#include <filesystem>

#include "app/uMain.h"
#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/pinloom_error.h"
#include "svf/svf_file.h"

namespace {

constexpr const char* kSvfFilter = "SVF (*.svf)|*.svf";

}  // namespace

void TForm1::WireSvfHandlers() {
  ItemPlaySvf.OnClick = [this] { ItemPlaySvfClick(); };
  ItemRecordSvf.OnClick = [this] { ItemRecordSvfClick(); };
}

void TForm1::ItemPlaySvfClick() {
  const auto path = host_.OpenFileDialog(kSvfFilter, "");
  if (path) PlaySvf(*path);
}

TSvfResult TForm1::PlaySvf(const std::string& path) {
  const TRunLock lock(*this, "SVF play");
  ResetCancel();
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  TSvfPlayOptions options;
  // The gauge follows the bytes read; messages (cancel among them) are let through
  // every 50 ms.
  auto shown = std::chrono::steady_clock::now();
  options.Progress = [this, size, &error, &shown](uint64_t, uint64_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < std::chrono::milliseconds(50)) return;
    shown = now;
    if (!error && size > 0) SetProgress(static_cast<int>(bytes * 100 / size));
    ProcessMessages();
  };
  options.Cancelled = [this] { return Cancelled(); };
  const TSvfResult result = PlaySvfFile(Adapter, ClockDivisor, path, options);
  SetProgress(result.Ok ? 100 : 0);
  return result;
}

void TForm1::ItemRecordSvfClick() {
  if (svfRecorder_) {
    Adapter.Library().SetRecorder(nullptr);
    const bool written = svfRecorder_->Finish();
    AddToProtocol((written ? "SVF recording written: " : "Cannot write the SVF recording ") +
                      svfRecorder_->Path(),
                  written ? clGray : clRed);
    svfRecorder_.reset();
    ItemRecordSvf.SetChecked(false);
    return;
  }
  const auto path = host_.SaveFileDialog(kSvfFilter, "svf");
  if (!path) return;
  uint32_t hz = 0;
  if (Adapter.IsOpen()) {
    Adapter.Library().JTAG_GetClock(static_cast<uint32_t>(std::max(ClockDivisor, 0)), &hz);
  }
  try {
    svfRecorder_ = std::make_unique<TSvfRecorder>(*path, hz);
  } catch (const EPinloomError& e) {
    AddToProtocol(e.what(), clRed);
    return;
  }
  Adapter.Library().SetRecorder(svfRecorder_.get());
  ItemRecordSvf.SetChecked(true);
  AddToProtocol("SVF recording to " + *path, clGray);
}
