// Adapter discovery and connection: listing the adapters, opening and closing the
// chosen one.

#include "jtag/adapter_connection.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "jtag/My_D2XXUnit.h"
#include "log/uProtocolWindow.h"
#include "platform/text_utils.h"

namespace {

constexpr size_t kDescriptionBuffer = 64;
constexpr size_t kSerialBuffer = 16;

// A library text buffer up to its first NUL (or its end, should none be there).
std::string BufferText(const char* buffer, size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

std::string FrequencyText(uint32_t hz) {
  char text[32];
  if (hz >= 1000000) {
    std::snprintf(text, sizeof text, "%.3f MHz", hz / 1e6);
  } else if (hz >= 1000) {
    std::snprintf(text, sizeof text, "%.3f kHz", hz / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%u Hz", hz);
  }
  return text;
}

std::string DivisorFrequencyText(const std::string& typed, uint32_t baseHz) {
  // The dialog reads the text as it does on OK.
  const std::optional<int32_t> divisor = text::ParseInteger(typed);
  if (!divisor) return "not a whole number: OK keeps the divisor";
  if (*divisor < kMinClockDivisor || *divisor > kMaxDialogClockDivisor) {
    return "not a divisor: enter " + std::to_string(kMinClockDivisor) + " to " +
           std::to_string(kMaxDialogClockDivisor);
  }
  return "= " + FrequencyText(ClockHzForDivisor(static_cast<uint32_t>(*divisor), baseHz));
}

std::string LocationText(uint32_t locationID) {
  return text::IntToHex(locationID, 8);
}

const std::vector<TDongleInfo>& TAdapterConnection::ListFTDIDevices() {
  dongles_.clear();
  uint32_t count = 0;
  if (FT_ListDevices(library_, reinterpret_cast<uintptr_t>(&count), nullptr, FT_LIST_NUMBER_ONLY) !=
      FT_OK) {
    return dongles_;
  }
  for (uint32_t i = 0; i < count; ++i) {
    char description[kDescriptionBuffer] = {};
    char serial[kSerialBuffer] = {};
    uint32_t location = 0;
    const FT_STATUS s1 =
        FT_ListDevices(library_, i, description, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
    const FT_STATUS s2 =
        FT_ListDevices(library_, i, serial, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
    const FT_STATUS s3 =
        FT_ListDevices(library_, i, &location, FT_LIST_BY_INDEX | FT_OPEN_BY_LOCATION);
    // Each status on its own: a sum of non-zero statuses could wrap around to 0.
    if (s1 != FT_OK || s2 != FT_OK || s3 != FT_OK) continue;
    std::string text = BufferText(description, sizeof description);
    // Only channel A of a multi-channel chip is kept.
    if (text.empty() || text.back() != 'A') continue;
    dongles_.push_back({location, BufferText(serial, sizeof serial), std::move(text)});
  }
  return dongles_;
}

bool TAdapterConnection::Open(const TDongleInfo& info, int32_t clockDivisor) {
  if (handle_ != 0) return true;
  if (library_.JTAG_OpenEx(info.Description, info.LocationID, &handle_) != FTC_SUCCESS) {
    Close();
    return false;
  }
  const auto divisor = static_cast<uint32_t>(clockDivisor);
  if (library_.JTAG_InitDevice(handle_, divisor) != FTC_SUCCESS) {
    Close();
    return false;
  }
  uint32_t unused = 0;
  library_.JTAG_SetClock(handle_, divisor, &unused);
  uint32_t hz = 0;
  library_.JTAG_GetClock(divisor, &hz);
  description_ = info.Description;
  AddToProtocol(" JTAG Frequency: " + std::to_string(hz) + "Hz", clGreen);
  if (library_.HighSpeedClock()) WarnIfHighSpeedIgnored(description_);
  AddToProtocol(" Open " + info.Description + " at 0x" + LocationText(info.LocationID), clGray);
  AddToProtocol(" CLK Divisor " + std::to_string(clockDivisor), clGray);
  return true;
}

void TAdapterConnection::SetHighSpeedClock(bool on) {
  library_.SetHighSpeedClock(on);
  if (on && IsOpen()) WarnIfHighSpeedIgnored(description_);
}

void TAdapterConnection::WarnIfHighSpeedIgnored(const std::string& description) {
  TClockMode mode;
  if (library_.GetClockMode(handle_, &mode) != FTC_SUCCESS || mode.HighSpeedCapable) return;
  AddToProtocol("High-speed clock: no effect on " + description + " (not an H-series chip)",
                clOrange);
}

TCloseResult TAdapterConnection::Close() {
  if (handle_ == 0) return TCloseResult::NoneOpen;
  const FTC_STATUS status = library_.JTAG_Close(handle_);
  handle_ = 0;
  AddToProtocol(" Close FTDI device", clGray);
  return status == FTC_SUCCESS ? TCloseResult::Closed : TCloseResult::Failed;
}
