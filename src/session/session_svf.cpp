// The session's SVF operations: playing a file on the connected adapter, and recording
// the scans of the jobs that run meanwhile.

#include <chrono>
#include <filesystem>

#include "log/uProtocolWindow.h"
#include "platform/pinloom_error.h"
#include "session/session.h"
#include "svf/svf_file.h"

namespace {

// How often a play shows its progress and lets messages (a cancel among them) through.
constexpr std::chrono::milliseconds kPlayFeedbackPeriod{50};

}  // namespace

TSvfResult TSession::PlaySvf(const std::string& path, TSvfPlayOptions options) {
  const TRunMark run(*this, "SVF play");
  // The cancel state is cleared first, so the wrapped Cancelled below reacts only to a cancel made
  // during this play.
  ResetCancel();
  if (!connected_) {
    TSvfResult result;
    result.Error = "not connected to a JTAG dongle";
    AddToProtocol("SVF: " + result.Error, clRed);
    return result;
  }
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  auto shown = std::chrono::steady_clock::now();
  // The caller's progress callback is called on every report. The session's own bar and message
  // pump run at most once per kPlayFeedbackPeriod. The percentage is bytes read over the file size
  // and is skipped when the size could not be read or is zero. Example: 3,000,000 of 12,000,000
  // bytes shows 25.
  options.Progress = [this, size, &error, &shown, callerProgress = std::move(options.Progress)](
                         uint64_t statements, uint64_t bytes) {
    if (callerProgress) callerProgress(statements, bytes);
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < kPlayFeedbackPeriod) return;
    shown = now;
    if (!error && size > 0) SetProgress(static_cast<int>(bytes * 100 / size));
    ProcessMessages();
  };
  // The play stops when either the session or the caller asks for a cancel.
  options.Cancelled = [this, callerCancelled = std::move(options.Cancelled)] {
    return Cancelled() || (callerCancelled && callerCancelled());
  };
  const TSvfResult result = PlaySvfFile(Adapter, ClockDivisor, path, options);
  // The bar ends full only for a successful play; any failure, cancel or mismatch resets it to 0.
  SetProgress(result.Ok ? 100 : 0);
  return result;
}

bool TSession::StartSvfRecording(const std::string& path) {
  // A recording still open is finished and written first, so starting a new one does not drop it
  // unreported.
  FinishSvfRecording();
  // The recorder gets 0 Hz when there is no connection or TckHz has no value.
  const uint32_t hz = connected_ ? TckHz().value_or(0) : 0;
  try {
    svfRecorder_ = std::make_unique<TSvfRecorder>(path, hz);
  } catch (const EPinloomError& e) {
    AddToProtocol(e.what(), clRed);
    return false;
  }
  // The recorder is attached only after it has been built. If the constructor throws, svfRecorder_
  // stays empty, as FinishSvfRecording above left it.
  Adapter.Library().SetRecorder(svfRecorder_.get());
  AddToProtocol("SVF recording to " + path, clGray);
  Notify(TSessionChange::Recording);
  return true;
}

bool TSession::FinishSvfRecording(const std::string& failure) {
  // With no recording, there is nothing to write and the call counts as a success.
  if (!svfRecorder_) return true;
  // The recorder is detached from the library before Finish, so no scan reaches it while it is
  // written. The local unique_ptr destroys it when the method returns.
  Adapter.Library().SetRecorder(nullptr);
  const std::unique_ptr<TSvfRecorder> recorder = std::move(svfRecorder_);
  const bool written = recorder->Finish(failure);
  if (!written) {
    AddToProtocol("Cannot write the SVF recording " + recorder->Path(), clRed);
  } else if (!failure.empty()) {
    AddToProtocol("SVF recording of a failed job: " + recorder->Path(), clOrange);
  } else {
    AddToProtocol("SVF recording written: " + recorder->Path(), clGray);
  }
  Notify(TSessionChange::Recording);
  return written;
}
