#pragma once
// Adapter discovery and connection: the adapter library, the adapters it lists and the
// one adapter the program has open.

#include <cstdint>
#include <string>
#include <vector>

#include "jtag/FT2232CJTAGUnit.h"

// One listed adapter. Both texts end at the first NUL of the library's buffer.
struct TDongleInfo {
  uint32_t LocationID = 0;
  std::string SerialNumber;  // up to 16 characters
  std::string Description;   // up to 64 characters
};

// The divisors the clock dialog accepts: what every adapter accepts.
constexpr int32_t kMinClockDivisor = 0;
constexpr int32_t kMaxDialogClockDivisor = 65535;

// The clock dialog's note on the divisor typed so far: "= 1.500 MHz", the TCK that
// `baseHz` / (1 + divisor) gives, for a divisor the dialog accepts; otherwise what OK
// would do with the text.
std::string DivisorFrequencyText(const std::string& typed, uint32_t baseHz);
// A TCK frequency as the note shows it: "6.000 MHz", "45.454 kHz", "91 Hz".
std::string FrequencyText(uint32_t hz);

// The location ID as the selector, the status bar and the log show it: 8 hex digits.
std::string LocationText(uint32_t locationID);

// What a close did: nothing (none was open), or the library's close succeeded or failed.
enum class TCloseResult { NoneOpen, Closed, Failed };

class TAdapterConnection {
 public:
  TJtagLibrary& Library() { return library_; }
  const TJtagLibrary& Library() const { return library_; }

  // The open adapter's handle, 0 while none is open.
  FTC_HANDLE Handle() const { return handle_; }
  bool IsOpen() const { return handle_ != 0; }

  // Rebuilds the listing: every device the library lists whose queries succeed and
  // whose description ends in "A" (channel A of a multi-channel chip), in library order.
  const std::vector<TDongleInfo>& ListFTDIDevices();
  const std::vector<TDongleInfo>& Dongles() const { return dongles_; }

  // Opens the adapter and initialises it at the divisor, logging its frequency, place
  // and divisor; true when an adapter is open afterwards (also when one was open
  // already). What a failed attempt opened is closed again.
  bool Open(const TDongleInfo& info, int32_t clockDivisor);
  // Closes the open adapter (logging " Close FTDI device"); the handle is 0 afterwards.
  TCloseResult Close();

  // The high-speed clock of H-series chips, a setting of the library that takes effect
  // at the next initialisation. Says once, in orange, when the open adapter cannot run
  // it.
  void SetHighSpeedClock(bool on);
  void WarnIfHighSpeedIgnored(const std::string& description);

 private:
  TJtagLibrary library_;
  FTC_HANDLE handle_ = 0;
  std::vector<TDongleInfo> dongles_;
  std::string description_;  // of the open adapter
};
