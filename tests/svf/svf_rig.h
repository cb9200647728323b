#pragma once
// Pinloom's SVF player on a backend rig: the rig's first adapter opened and initialised
// at divisor 0, then SVF text or files played on it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jtag/backend_rigs.h"
#include "platform/paths.h"
#include "sim/sim_board.h"
#include "svf/svf_player.h"

class TSvfRig {
 public:
  // Opens the rig's first listed adapter; a fatal failure when it cannot (callers wrap
  // the call in ASSERT_NO_FATAL_FAILURE, or call it from SetUp).
  void Open(std::unique_ptr<TBackendRig> rig) {
    rig_ = std::move(rig);
    const auto& listed = rig_->library.RefreshListing().front().Info;
    ASSERT_EQ(rig_->library.JTAG_OpenEx(listed.Description, listed.LocationID, &handle_),
              FTC_SUCCESS);
    ASSERT_EQ(rig_->library.JTAG_InitDevice(handle_, 0), FTC_SUCCESS);
  }
  // The simulator rig of the demo board.
  void OpenDemoBoard() { Open(SimulatorRig(LoadSimBoard(DemoBoardPath()))); }

  TBackendRig& Rig() { return *rig_; }
  FTC_HANDLE Handle() const { return handle_; }
  // The rig's target as a simulated board (simulator rigs).
  TSimBoard& Board() { return static_cast<TSimBoard&>(*rig_->target); }

  TSvfResult PlayText(const std::string& text, const TSvfPlayOptions& options = {}) {
    TSvfReader reader(TextSource(text));
    return Play(reader, options);
  }
  TSvfResult PlayFile(const std::string& path, const TSvfPlayOptions& options = {}) {
    TRegularFileReader file(path);
    TSvfReader reader([&file](char* data, size_t size) { return file.Read(data, size); });
    return Play(reader, options);
  }

 private:
  TSvfResult Play(TSvfReader& reader, const TSvfPlayOptions& options) {
    TSvfPlayer player(rig_->library, handle_, 0);
    return player.Play(reader, options);
  }

  std::unique_ptr<TBackendRig> rig_;
  FTC_HANDLE handle_ = 0;
};
