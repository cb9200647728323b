#pragma once
// The OpenOCD backend: every adapter OpenOCD drives (J-Link, CMSIS-DAP, Digilent and
// Xilinx cables, FTDI boards, ...) behind the adapter interface. Opening an adapter
// starts `openocd` as a child process with the user's adapter configuration, JTAG as
// its transport, no GDB or telnet port and its Tcl RPC port on a free port of
// 127.0.0.1; each batch of scans is one RPC message and one answer (see
// openocd_protocol.h for how the scans are made). OpenOCD's own error text reaches the
// report callback; the child is ended when the adapter closes and when the backend is
// destroyed.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jtag/backends/openocd/openocd_protocol.h"
#include "jtag/backends/openocd/openocd_settings.h"
#include "jtag/batch_adapter.h"

class TOpenOcdProcess;
class TTclRpcClient;

struct TOpenOcdOptions {
  std::string Program = "openocd";
  // For OpenOCD to start and open its RPC port.
  int StartTimeoutMs = 10000;
  // For an answer; a batch gets 10 µs more per bit it shifts (TCK at 100 kHz).
  int TimeoutMs = 10000;
  // Receives each failure, with OpenOCD's own error text.
  std::function<void(const std::string&)> Report;
};

// The arguments OpenOCD is started with for an entry, its RPC port and TCK in kHz.
std::vector<std::string> OpenOcdArguments(const TOpenOcdAdapterEntry& entry, uint16_t port,
                                          uint32_t khz);
// OpenOCD's error lines ("Error: ...") in its output, joined by "; ".
std::string OpenOcdErrors(const std::string& output);

class TOpenOcdAdapter : public TBatchAdapter {
 public:
  TOpenOcdAdapter(std::vector<TOpenOcdAdapterEntry> entries, TOpenOcdOptions options = {});
  ~TOpenOcdAdapter() override;

  std::string Kind() const override { return "openocd"; }
  bool IsHardware() const override { return true; }
  // Entry k: description "OpenOCD <name> A", serial "OOCD<k+1>A", location ID k + 1.
  // Listing starts nothing.
  std::vector<TAdapterDeviceInfo> ListDevices() override;

  FTC_STATUS OpenEx(const std::string& description, uint32_t locationID,
                    FTC_HANDLE* handle) override;
  // Sets the clock, resets the chain and measures its instruction registers.
  FTC_STATUS InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) override;
  FTC_STATUS SetClock(FTC_HANDLE handle, uint32_t clockDivisor, uint32_t* actualHz) override;
  FTC_STATUS Close(FTC_HANDLE handle) override;
  // When OpenOCD's reset configuration drives TRST.
  bool HasTrst(FTC_HANDLE handle) const override;

  // The OpenOCD child serving an open handle (-1 when none).
  pid_t ChildPid(FTC_HANDLE handle) const;

 protected:
  bool IsOpen(FTC_HANDLE handle) const override;
  FTC_STATUS RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                      std::span<uint8_t> tdo) override;

 private:
  struct TSession;
  // TCK in kHz for a divisor, within the entry's limit.
  static uint32_t KhzFor(const TOpenOcdAdapterEntry& entry, uint32_t clockDivisor);
  // Starts OpenOCD and connects to it; on failure reports why and returns null.
  std::unique_ptr<TSession> Start(const TOpenOcdAdapterEntry& entry);
  // Runs a guarded script; on success `pieces` holds what it appended. A failure is
  // reported with OpenOCD's error text; a session whose OpenOCD ended or hangs is
  // stopped.
  FTC_STATUS Run(TSession& s, const std::string& script, int timeoutMs,
                 std::vector<std::string>* pieces);
  void Report(const TSession& s, const std::string& text) const;

  std::vector<TOpenOcdAdapterEntry> entries_;
  TOpenOcdOptions options_;
  TOpenAdapters<TSession> sessions_;  // entry k under handle k + 1
};
