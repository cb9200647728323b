/*
 * Puts several JTAG adapter backends behind one FTC-style interface with handles of its own.
 * RefreshListing gathers each backend's devices together with the backend that listed them.
 * JTAG_OpenEx then opens a listed device through that backend and keeps the library handle,
 * backend handle and backend in open_. Every other call looks the handle up, checks its arguments
 * and forwards the call to the backend. On success it numbers the scan with serial_ and reports it
 * to the recorder when one is set, immediate writes as sent at once and queued commands only when
 * ExecuteCmdSequence runs.
 */
#include "jtag/FT2232CJTAGUnit.h"

#include <algorithm>

#include "jtag/scan_recorder.h"

TJtagLibrary::TJtagLibrary() = default;
TJtagLibrary::~TJtagLibrary() {
  // Release what is still open: the program does not close the adapter at exit, but
  // the backends' resources must not outlive the library.
  for (const TOpenDevice& d : open_) d.Backend->Close(d.BackendHandle);
}

void TJtagLibrary::AddBackend(std::unique_ptr<TJtagAdapter> backend) {
  // A backend added later takes the current high-speed setting, the same one SetHighSpeedClock
  // gave those already present.
  backend->SetHighSpeedClock(highSpeed_);
  backends_.push_back(std::move(backend));
  // Stable, so hardware backends come first in the order added, then the others; this order sets
  // the listing order and which backend JTAG_GetClock asks when nothing is open.
  std::stable_partition(backends_.begin(), backends_.end(),
                        [](const auto& b) { return b->IsHardware(); });
}

void TJtagLibrary::ClearBackends() {
  // Open devices are closed and the listing dropped before the backends go, since both hold raw
  // pointers to them.
  for (const TOpenDevice& d : open_) d.Backend->Close(d.BackendHandle);
  open_.clear();
  listing_.clear();
  backends_.clear();
}

const std::vector<TJtagLibrary::TListedDevice>& TJtagLibrary::RefreshListing() {
  listing_.clear();
  for (const auto& backend : backends_) {
    for (TAdapterDeviceInfo& info : backend->ListDevices()) {
      // Each entry keeps a raw pointer to its backend, valid until ClearBackends.
      listing_.push_back({std::move(info), backend.get()});
    }
  }
  return listing_;
}

const TJtagLibrary::TListedDevice* TJtagLibrary::FindListed(const std::string& description,
                                                            uint32_t locationID) const {
  for (const TListedDevice& device : listing_) {
    if (device.Info.Description == description && device.Info.LocationID == locationID) {
      return &device;
    }
  }
  return nullptr;
}

TClockMode TJtagLibrary::ListedClockMode(const std::string& description,
                                         uint32_t locationID) const {
  const TListedDevice* device = FindListed(description, locationID);
  // A device not in the current listing gives a default TClockMode.
  return device != nullptr ? device->Backend->ListedClockMode(device->Info) : TClockMode{};
}

const TJtagLibrary::TOpenDevice* TJtagLibrary::Find(FTC_HANDLE handle) const {
  for (const TOpenDevice& d : open_) {
    // Handle 0 never matches, so it is invalid in every call.
    if (d.Handle == handle && handle != 0) return &d;
  }
  return nullptr;
}

TJtagAdapter* TJtagLibrary::BackendOf(FTC_HANDLE handle) const {
  const TOpenDevice* d = Find(handle);
  return d ? d->Backend : nullptr;
}

FTC_STATUS TJtagLibrary::JTAG_OpenEx(const std::string& description, uint32_t locationID,
                                     FTC_HANDLE* handle) {
  if (handle == nullptr) return FTC_NULL_BUFFER_POINTER;
  // The listing is filled only when empty; a device plugged in after a listing was made needs
  // RefreshListing before it can be found.
  if (listing_.empty()) RefreshListing();
  for (const TListedDevice& device : listing_) {
    if (device.Info.Description != description || device.Info.LocationID != locationID) continue;
    FTC_HANDLE backendHandle = 0;
    const FTC_STATUS status = device.Backend->OpenEx(description, locationID, &backendHandle);
    // The first matching entry decides: when its backend fails to open, that status is returned
    // and later entries with the same description and location are not tried.
    if (status != FTC_SUCCESS) return status;
    *handle = nextHandle_++;
    open_.push_back({*handle, backendHandle, device.Backend});
    return FTC_SUCCESS;
  }
  return FTC_DEVICE_NOT_FOUND;
}

FTC_STATUS TJtagLibrary::JTAG_InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) {
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  const FTC_STATUS status = d->Backend->InitDevice(d->BackendHandle, clockDivisor);
  if (status == FTC_SUCCESS && recorder_ != nullptr) {
    // After a successful init the recorder restarts with the clock that the divisor gives on this
    // backend's base frequency.
    recorder_->Reset(
        ClockHzForDivisor(clockDivisor, d->Backend->ClockMode(d->BackendHandle).BaseHz));
  }
  return status;
}

FTC_STATUS TJtagLibrary::JTAG_SetClock(FTC_HANDLE handle, uint32_t clockDivisor,
                                       uint32_t* actualHz) {
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  uint32_t hz = 0;
  const FTC_STATUS status = d->Backend->SetClock(d->BackendHandle, clockDivisor, &hz);
  // Written even on failure, as 0 unless the backend set it.
  if (actualHz != nullptr) *actualHz = hz;
  if (status == FTC_SUCCESS && recorder_ != nullptr) recorder_->Clock(hz);
  return status;
}

void TJtagLibrary::Scanned(bool instruction, uint32_t bits, const uint8_t* tdi, bool sent) {
  // Counted whether or not a recorder is set, so serial numbers follow every scan issued.
  ++serial_;
  if (recorder_ == nullptr) return;
  recorder_->Scan(serial_, instruction, bits, tdi);
  // sent is false for queued commands; their Sent comes from ExecuteCmdSequence.
  if (sent) recorder_->Sent();
}

FTC_STATUS TJtagLibrary::JTAG_GetClock(uint32_t clockDivisor, uint32_t* hz) {
  if (hz == nullptr) return FTC_NULL_BUFFER_POINTER;
  if (clockDivisor > kMaxClockDivisor) return FTC_INVALID_CLOCK_DIVISOR;
  // With devices open, the divisor is converted on the base clock of the device opened last; with
  // none open, the first backend (a hardware one when any exists) answers; with no backend,
  // ClockHzForDivisor is called without a base.
  if (!open_.empty()) {
    const TOpenDevice& last = open_.back();
    *hz = ClockHzForDivisor(clockDivisor, last.Backend->ClockMode(last.BackendHandle).BaseHz);
    return FTC_SUCCESS;
  }
  if (!backends_.empty()) return backends_.front()->GetClock(clockDivisor, hz);
  *hz = ClockHzForDivisor(clockDivisor);
  return FTC_SUCCESS;
}

void TJtagLibrary::SetHighSpeedClock(bool on) {
  highSpeed_ = on;
  for (const auto& backend : backends_) backend->SetHighSpeedClock(on);
}

FTC_STATUS TJtagLibrary::GetClockMode(FTC_HANDLE handle, TClockMode* mode) const {
  if (mode == nullptr) return FTC_NULL_BUFFER_POINTER;
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  *mode = d->Backend->ClockMode(d->BackendHandle);
  return FTC_SUCCESS;
}

FTC_STATUS TJtagLibrary::JTAG_Close(FTC_HANDLE handle) {
  const auto it = std::find_if(open_.begin(), open_.end(),
                               [handle](const TOpenDevice& d) { return d.Handle == handle; });
  if (it == open_.end() || handle == 0) return FTC_INVALID_HANDLE;
  // The entry is copied and removed before the backend closes it, so the handle is invalid
  // afterwards even when the backend's Close fails.
  const TOpenDevice d = *it;
  open_.erase(it);
  return d.Backend->Close(d.BackendHandle);
}

FTC_STATUS TJtagLibrary::JTAG_Write(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                    const uint8_t* data, uint32_t bytes, uint32_t endState) {
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  // CheckScanArguments gives a nonzero status for bad arguments, and that status is returned
  // before the backend is called.
  if (FTC_STATUS s = CheckScanArguments(bits, data, bytes, endState)) return s;
  const FTC_STATUS status = d->Backend->Write(d->BackendHandle, reg, bits, data, bytes, endState);
  // Any register other than kDataRegister is recorded as an instruction scan.
  if (status == FTC_SUCCESS) Scanned(reg != kDataRegister, bits, data, true);
  return status;
}

FTC_STATUS TJtagLibrary::JTAG_WriteRead(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                        const uint8_t* data, uint32_t bytes, uint8_t* readBuffer,
                                        uint32_t* bytesReturned, uint32_t endState) {
  // Zeroed first so every early return reports no bytes.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckScanArguments(bits, data, bytes, endState)) return s;
  if (readBuffer == nullptr || bytesReturned == nullptr) return FTC_NULL_BUFFER_POINTER;
  const FTC_STATUS status = d->Backend->WriteRead(d->BackendHandle, reg, bits, data, bytes,
                                                  readBuffer, bytesReturned, endState);
  if (status == FTC_SUCCESS) Scanned(reg != kDataRegister, bits, data, true);
  return status;
}

FTC_STATUS TJtagLibrary::JTAG_AddDeviceWriteCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                                const uint8_t* data, uint32_t bytes,
                                                uint32_t endState) {
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckScanArguments(bits, data, bytes, endState)) return s;
  const FTC_STATUS status =
      d->Backend->AddDeviceWriteCmd(d->BackendHandle, reg, bits, data, bytes, endState);
  if (status == FTC_SUCCESS) Scanned(reg != kDataRegister, bits, data, false);
  return status;
}

FTC_STATUS TJtagLibrary::JTAG_AddDeviceWriteReadCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                                    const uint8_t* data, uint32_t bytes,
                                                    uint32_t endState) {
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckScanArguments(bits, data, bytes, endState)) return s;
  const FTC_STATUS status =
      d->Backend->AddDeviceWriteReadCmd(d->BackendHandle, reg, bits, data, bytes, endState);
  if (status == FTC_SUCCESS) Scanned(reg != kDataRegister, bits, data, false);
  return status;
}

FTC_STATUS TJtagLibrary::JTAG_AddDeviceWriteReadPartCmd(FTC_HANDLE handle, int32_t reg,
                                                        uint32_t bits, const uint8_t* data,
                                                        uint32_t bytes, uint32_t endState,
                                                        uint32_t firstRead, uint32_t readBits) {
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckScanArguments(bits, data, bytes, endState)) return s;
  // The read window must lie inside the scan, tested without adding firstRead + readBits: with 32
  // bits and firstRead 8, readBits 24 passes and 25 fails.
  if (readBits == 0 || firstRead >= bits || readBits > bits - firstRead) {
    return FTC_INVALID_NUMBER_BITS;
  }
  const FTC_STATUS status = d->Backend->AddDeviceWriteReadPartCmd(
      d->BackendHandle, reg, bits, data, bytes, endState, firstRead, readBits);
  if (status == FTC_SUCCESS) Scanned(reg != kDataRegister, bits, data, false);
  return status;
}

FTC_STATUS TJtagLibrary::JTAG_ExecuteCmdSequence(FTC_HANDLE handle, uint8_t* readBuffer,
                                                 uint32_t readBufferSize, uint32_t* bytesReturned) {
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  const FTC_STATUS status =
      d->Backend->ExecuteCmdSequence(d->BackendHandle, readBuffer, readBufferSize, bytesReturned);
  // Sent or dropped, the queue is empty: what was queued is behind the job either way.
  if (recorder_ != nullptr) recorder_->Sent();
  return status;
}

FTC_STATUS TJtagLibrary::JTAG_AddDeviceTapCmd(FTC_HANDLE handle, const TTapCommand& command) {
  const TOpenDevice* d = Find(handle);
  if (d == nullptr) return FTC_INVALID_HANDLE;
  if (FTC_STATUS s = CheckTapCommand(command)) return s;
  const FTC_STATUS status = d->Backend->AddDeviceTapCmd(d->BackendHandle, command);
  if (status == FTC_SUCCESS) {
    // TAP commands take serial numbers from the same sequence as scans.
    ++serial_;
    if (recorder_ != nullptr) recorder_->TapCommand(serial_, command);
  }
  return status;
}

bool TJtagLibrary::HasTrst(FTC_HANDLE handle) const {
  const TOpenDevice* d = Find(handle);
  // False for an unknown handle.
  return d != nullptr && d->Backend->HasTrst(d->BackendHandle);
}
