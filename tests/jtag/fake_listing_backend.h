#pragma once
// A test double of an adapter backend whose listing and failures each test sets; it
// records the calls that reach it.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jtag/adapter_connection.h"
#include "jtag/batch_adapter.h"

class TFakeListingBackend : public TBatchAdapter {
 public:
  std::vector<TAdapterDeviceInfo> Devices;
  FTC_STATUS OpenStatus = FTC_SUCCESS;
  FTC_STATUS InitStatus = FTC_SUCCESS;
  FTC_STATUS CloseStatus = FTC_SUCCESS;
  std::vector<std::string> Calls;
  bool Hardware = true;

  std::string Kind() const override { return "fake"; }
  bool IsHardware() const override { return Hardware; }
  std::vector<TAdapterDeviceInfo> ListDevices() override { return Devices; }
  FTC_STATUS OpenEx(const std::string& description, uint32_t location, FTC_HANDLE* h) override {
    Calls.push_back("OpenEx " + description + " " + std::to_string(location));
    if (OpenStatus != FTC_SUCCESS) return OpenStatus;
    *h = 7;
    open_ = true;
    return FTC_SUCCESS;
  }
  FTC_STATUS InitDevice(FTC_HANDLE, uint32_t divisor) override {
    Calls.push_back("InitDevice " + std::to_string(divisor));
    return InitStatus;
  }
  FTC_STATUS SetClock(FTC_HANDLE, uint32_t divisor, uint32_t*) override {
    Calls.push_back("SetClock " + std::to_string(divisor));
    return FTC_SUCCESS;
  }
  FTC_STATUS Close(FTC_HANDLE) override {
    Calls.push_back("Close");
    open_ = false;
    return CloseStatus;
  }

 protected:
  bool IsOpen(FTC_HANDLE h) const override { return open_ && h == 7; }
  FTC_STATUS RunScans(FTC_HANDLE, std::span<const TScanRequest>, std::span<uint8_t>) override {
    return FTC_SUCCESS;
  }

 private:
  bool open_ = false;
};

// Channels A and B of a dual chip and a single-channel chip: of these only the first
// is a JTAG adapter.
inline const std::vector<TAdapterDeviceInfo> kDualChip = {
    {"Dual RS232-HS A", "FT5X7QA", 0x231},
    {"Dual RS232-HS B", "FT5X7QB", 0x232},
    {"Single RS232", "FT0001", 0x300},
};

// A fake backend listing `devices`, added to the connection's library.
inline TFakeListingBackend& AddListingBackend(TAdapterConnection& connection,
                                              std::vector<TAdapterDeviceInfo> devices) {
  auto backend = std::make_unique<TFakeListingBackend>();
  backend->Devices = std::move(devices);
  TFakeListingBackend& added = *backend;
  connection.Library().AddBackend(std::move(backend));
  return added;
}
