#pragma once
// The simulator backend: one adapter per simulated board, scanning in process through
// the board's scan-level path. Needs no hardware, so a new user can connect at once.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jtag/backends/simulator/board_state.h"
#include "jtag/batch_adapter.h"
#include "sim/jtag_target.h"

struct TSimulatedBoard {
  std::string Name;  // for the listing: "Pinloom Simulated Board", "... 2", ...
  std::unique_ptr<TJtagTarget> Target;
  // The flashes kept between runs (none: the board starts as its file says every time);
  // written when the board is closed and when the adapter goes.
  std::unique_ptr<TBoardFlashState> State;
};

class TSimulatorAdapter : public TBatchAdapter {
 public:
  // `report` receives what goes wrong while the boards' flashes are kept.
  explicit TSimulatorAdapter(std::vector<TSimulatedBoard> boards,
                             std::function<void(const std::string&)> report = {});
  ~TSimulatorAdapter() override;
  TSimulatorAdapter(const TSimulatorAdapter&) = delete;
  TSimulatorAdapter& operator=(const TSimulatorAdapter&) = delete;

  std::string Kind() const override { return "simulator"; }
  bool IsHardware() const override { return false; }
  // Board k: description "<name> A", serial "PLSIM<k+1>A", location ID k + 1.
  std::vector<TAdapterDeviceInfo> ListDevices() override;

  FTC_STATUS OpenEx(const std::string& description, uint32_t locationID,
                    FTC_HANDLE* handle) override;
  FTC_STATUS InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) override;
  FTC_STATUS SetClock(FTC_HANDLE handle, uint32_t clockDivisor, uint32_t* actualHz) override;
  FTC_STATUS Close(FTC_HANDLE handle) override;

  // TRST reaches the board's TAPs.
  bool HasTrst(FTC_HANDLE handle) const override;

  TJtagTarget& Board(size_t index) { return *boards_.at(index).Target; }

 protected:
  bool IsOpen(FTC_HANDLE handle) const override;
  FTC_STATUS RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                      std::span<uint8_t> tdo) override;

 private:
  void SaveState(TSimulatedBoard& board);
  // Handle h opens board h - 1; a board is open at most once.
  TJtagTarget* Target(FTC_HANDLE handle) const;
  struct TOpenBoard {
    size_t Index;
  };
  std::vector<TSimulatedBoard> boards_;
  TOpenAdapters<TOpenBoard> open_;
  std::vector<uint32_t> clockHz_;  // TCK of each board, as last set
  std::function<void(const std::string&)> report_;
  std::vector<uint8_t> whole_;  // a read scan's bits, before its window is kept
};
