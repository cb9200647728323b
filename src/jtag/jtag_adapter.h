#pragma once
// TJtagAdapter: one adapter backend (FT2232 through libftdi1, remote_bitbang client,
// the in-process simulator). Its calls are shaped like the FTCJTAG and D2XX library
// calls the system relies on. Status 0 is success, any other value failure; a backend
// never throws across this interface and never blocks without a deadline.

#include <cstdint>
#include <string>
#include <vector>

#include "jtag/tap_state.h"
#include "platform/bit_ops.h"

using FTC_STATUS = uint32_t;
using FTC_HANDLE = uint32_t;

constexpr FTC_STATUS FTC_SUCCESS = 0;
constexpr FTC_STATUS FTC_INVALID_HANDLE = 1;
constexpr FTC_STATUS FTC_DEVICE_NOT_FOUND = 2;
constexpr FTC_STATUS FTC_DEVICE_NOT_OPENED = 3;
constexpr FTC_STATUS FTC_IO_ERROR = 4;
constexpr FTC_STATUS FTC_INVALID_PARAMETER = 6;
constexpr FTC_STATUS FTC_TIMEOUT = 19;
constexpr FTC_STATUS FTC_INVALID_NUMBER_BITS = 20;
constexpr FTC_STATUS FTC_NULL_BUFFER_POINTER = 21;
constexpr FTC_STATUS FTC_INVALID_CLOCK_DIVISOR = 22;
constexpr FTC_STATUS FTC_COMMAND_SEQUENCE_BUFFER_FULL = 23;
constexpr FTC_STATUS FTC_INVALID_TAP_STATE = 24;
constexpr FTC_STATUS FTC_DEVICE_IN_USE = 25;
// The adapter cannot drive what a command asks for (a TRST line it does not have).
constexpr FTC_STATUS FTC_NOT_SUPPORTED = 26;

// The register argument of the scan calls: -1 (all bits set) the instruction register,
// 0 the data register. End state 2 is Run-Test/Idle.
constexpr int32_t kInstructionRegister = -1;
constexpr int32_t kDataRegister = 0;
constexpr uint32_t kEndStateRunTestIdle = 2;
// Pinloom's own end state beside the library's: the scan ends in Update-xR and the next
// one goes from there straight to Select-DR-Scan, a TCK cycle less than through
// Run-Test/Idle. A TAP left in Update-xR takes every later scan, and the reset, as if it
// rested in Run-Test/Idle (the TMS walks from both are the same).
constexpr uint32_t kEndStateUpdate = 0x100;

// The longest scan: a stream of 65535 bytes (the size of each area of the scan image).
constexpr uint32_t kMaxAdapterScanBits = 65535u * 8u;
// The highest clock divisor: TCK = 6 MHz / (1 + divisor).
constexpr uint32_t kMaxClockDivisor = 0xFFFF;
constexpr uint32_t kBaseClockHz = 6000000;
// An H-series FTDI chip (FT2232H, FT4232H, FT232H) with divide-by-5 off: TCK = 30 MHz /
// (1 + divisor).
constexpr uint32_t kHighSpeedBaseClockHz = 30000000;

constexpr uint32_t ClockHzForDivisor(uint32_t clockDivisor, uint32_t baseHz = kBaseClockHz) {
  return baseHz / (1u + clockDivisor);
}

// The TCK cycles that last at least `microseconds` at `hz` (at most UINT64_MAX).
constexpr uint64_t MicrosecondsToCycles(uint64_t microseconds, uint32_t hz) {
  const uint64_t seconds = microseconds / 1000000;
  const uint64_t rest = (microseconds % 1000000 * hz + 999999) / 1000000;
  if (hz != 0 && seconds > (UINT64_MAX - rest) / hz) return UINT64_MAX;
  return seconds * hz + rest;
}

// How an open adapter clocks TCK.
struct TClockMode {
  bool HighSpeedCapable = false;   // it can run the high-speed clock (an H-series chip)
  bool HighSpeed = false;          // it runs it now
  uint32_t BaseHz = kBaseClockHz;  // TCK at divisor 0
};

// The checks every scan call makes where it enters: a bit count of 1 ... kMaxAdapterScanBits,
// a byte count that matches it, a data buffer, and the Run-Test/Idle (or Update) end state.
constexpr FTC_STATUS CheckScanArguments(uint32_t bits, const uint8_t* data, uint32_t bytes,
                                        uint32_t endState) {
  if (bits == 0 || bits > kMaxAdapterScanBits) return FTC_INVALID_NUMBER_BITS;
  if (data == nullptr) return FTC_NULL_BUFFER_POINTER;
  if (bytes != BytesForBits(bits)) return FTC_INVALID_PARAMETER;
  if (endState != kEndStateRunTestIdle && endState != kEndStateUpdate) {
    return FTC_INVALID_TAP_STATE;
  }
  return FTC_SUCCESS;
}

// TAP work beyond the scans from Run-Test/Idle back to it, for players of scan files
// that walk the TAP themselves (SVF). Queued like the scans and performed in queue
// order by ExecuteCmdSequence; `From` is the state the TAP is in when the command
// starts (the queue's caller keeps track of it).
enum class TTapOp : uint8_t {
  // `Bits` bits of `Data` through the instruction or data registers: the default path
  // from `From` (a stable state) into Shift-IR/DR, the bits (TMS 1 with the last, to
  // Exit1), then the default path on to `To` (a stable state). From a Pause state of
  // the same register the shift continues without a capture.
  Scan,
  // `Bits` TMS levels from `Data` (bit k the k-th), TDI 0, from `From` to `To`.
  Walk,
  // `Cycles` TCK cycles resting in the stable state `From` (TMS 1 in Test-Logic-Reset,
  // else 0; TDI 0), lasting at least `MinMicroseconds` in all.
  Clocks,
  // TRST asserted (`Assert`) or released: asserted, every TAP is held in
  // Test-Logic-Reset.
  Trst,
};

struct TTapCommand {
  TTapOp Op = TTapOp::Scan;
  TTapState From = TTapState::RunTestIdle;
  TTapState To = TTapState::RunTestIdle;
  bool Instruction = false;
  uint32_t Bits = 0;
  const uint8_t* Data = nullptr;  // BytesForBits(Bits) bytes, copied when queued
  bool Read = false;              // a scan's read-back wanted
  uint64_t Cycles = 0;
  uint64_t MinMicroseconds = 0;
  bool Assert = false;
};

// The longest TMS walk one command takes, and the most cycles of one Clocks command.
constexpr uint32_t kMaxWalkBits = 4096;
constexpr uint64_t kMaxClockCycles = uint64_t{1} << 32;

// The checks every TAP command makes where it enters: the states, lengths and data its
// operation needs, and a walk that really leads from `From` to `To`.
FTC_STATUS CheckTapCommand(const TTapCommand& command);

// One device as the D2XX listing reports it: every channel of a multi-channel chip is
// its own entry.
struct TAdapterDeviceInfo {
  std::string Description;   // at most 63 characters
  std::string SerialNumber;  // at most 15 characters
  uint32_t LocationID = 0;
};

class TJtagAdapter {
 public:
  virtual ~TJtagAdapter() = default;

  // "ft2232", "remote_bitbang", "simulator".
  virtual std::string Kind() const = 0;
  // Whether the backend drives real hardware (listed before simulated adapters).
  virtual bool IsHardware() const = 0;

  virtual std::vector<TAdapterDeviceInfo> ListDevices() = 0;

  // Handles are the backend's own, non-zero; the library maps them.
  virtual FTC_STATUS OpenEx(const std::string& description, uint32_t locationID,
                            FTC_HANDLE* handle) = 0;
  // Readies the adapter at the divisor and walks every TAP to Test-Logic-Reset, then to
  // Run-Test/Idle, where every scan starts and ends. Drops any queued scans.
  virtual FTC_STATUS InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) = 0;
  virtual FTC_STATUS SetClock(FTC_HANDLE handle, uint32_t clockDivisor, uint32_t* actualHz) = 0;
  virtual FTC_STATUS GetClock(uint32_t clockDivisor, uint32_t* hz) = 0;
  // The library-wide high-speed clock setting. A backend that can run a faster base
  // clock applies it to a device at its next InitDevice; the others ignore it.
  virtual void SetHighSpeedClock(bool) {}
  // How an open device clocks TCK now (the library has checked the handle).
  virtual TClockMode ClockMode(FTC_HANDLE) const { return {}; }
  // How a device of the last listing would clock TCK if it were opened now.
  virtual TClockMode ListedClockMode(const TAdapterDeviceInfo&) const { return {}; }
  virtual FTC_STATUS Close(FTC_HANDLE handle) = 0;

  // Scans (the library has checked the arguments with CheckScanArguments). Register
  // kDataRegister selects the data registers, any other value the instruction
  // registers. The unused high bits of the last read byte are 0.
  virtual FTC_STATUS Write(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                           uint32_t bytes, uint32_t endState) = 0;
  virtual FTC_STATUS WriteRead(FTC_HANDLE handle, int32_t reg, uint32_t bits, const uint8_t* data,
                               uint32_t bytes, uint8_t* readBuffer, uint32_t* bytesReturned,
                               uint32_t endState) = 0;
  // Queued scans: the write data is copied at the call; ExecuteCmdSequence performs
  // the queue in order, stores the read-back of the write-read scans one after the
  // other (each scan's bytes starting at a byte boundary, never more than
  // readBufferSize bytes) and empties the queue. The first failure of a batch is its
  // status. A batch whose read-back would not fit the buffer is refused before any of
  // it runs (a failure, the queue emptied).
  virtual FTC_STATUS AddDeviceWriteCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                       const uint8_t* data, uint32_t bytes, uint32_t endState) = 0;
  virtual FTC_STATUS AddDeviceWriteReadCmd(FTC_HANDLE handle, int32_t reg, uint32_t bits,
                                           const uint8_t* data, uint32_t bytes,
                                           uint32_t endState) = 0;
  virtual FTC_STATUS ExecuteCmdSequence(FTC_HANDLE handle, uint8_t* readBuffer,
                                        uint32_t readBufferSize, uint32_t* bytesReturned) = 0;
  // A TAP command queued (the library has checked it with CheckTapCommand); its scan's
  // read-back takes its place among the others'. A batch may mix both kinds; the TAP
  // rests where the last command left it.
  // Adapters that cannot walk the TAP refuse them.
  virtual FTC_STATUS AddDeviceTapCmd(FTC_HANDLE, const TTapCommand&) { return FTC_NOT_SUPPORTED; }
  // Whether the open device drives a TRST line.
  virtual bool HasTrst(FTC_HANDLE) const { return false; }
  // Pinloom's own queued write-read scan of which only `readBits` bits from scan bit
  // `firstRead` come back, in their own bytes of the read-back (bit firstRead at bit 0):
  // an adapter that can leave the other bits unread sends fewer reply bytes. The
  // library has checked the window (1 ... bits - firstRead bits). Backends that cannot
  // queue it refuse it.
  virtual FTC_STATUS AddDeviceWriteReadPartCmd(FTC_HANDLE, int32_t, uint32_t, const uint8_t*,
                                               uint32_t, uint32_t, uint32_t, uint32_t) {
    return FTC_INVALID_PARAMETER;
  }
};
