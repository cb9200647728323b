#pragma once
// The remote_bitbang client backend: drives any remote_bitbang JTAG server (OpenOCD's
// protocol over TCP: one character per pin change, 'R' to read TDO) such as
// pinloom-sim or an RTL test bench. A batch of scans goes out as one request stream
// and its TDO replies are collected in bulk while it is sent: never a round trip per
// bit. Every wait has a deadline.

#include <functional>
#include <string>
#include <vector>

#include "jtag/batch_adapter.h"

struct TRemoteBitbangOptions {
  // A connect, or a batch that makes no progress for this long, fails.
  int TimeoutMs = 3000;
  // A batch also fails when it takes longer than TimeoutMs plus its size (requests and
  // answers) at this rate: a server that answers, but too slowly, ends in bounded time.
  int MinBytesPerSecond = 2000;
  // Told why a connection could not be made or a batch failed (may be empty).
  std::function<void(const std::string&)> Report;
};

// "HOST:PORT" ("[v6addr]:PORT" too) into its parts; false when malformed.
bool ParseEndpoint(const std::string& endpoint, std::string* host, std::string* port);

// The request characters of one batch into `out` (its capacity kept from batch to
// batch) and the number of TDO reads in it (exposed for tests): per TCK cycle, TCK low
// with TMS/TDI, 'R' when TDO is read, then TCK high; TRST as 't' (asserted) or 'r'. A
// minimum time is clocked at `clockHz` too.
void EncodeBitbangScans(std::span<const TScanRequest> scans, uint32_t clockHz, std::string& out,
                        size_t* reads);

class TRemoteBitbangAdapter : public TBatchAdapter {
 public:
  explicit TRemoteBitbangAdapter(std::vector<std::string> endpoints,
                                 TRemoteBitbangOptions options = {});
  ~TRemoteBitbangAdapter() override;

  std::string Kind() const override { return "remote_bitbang"; }
  // An external target the user named: listed before the built-in simulator.
  bool IsHardware() const override { return true; }
  // Endpoint k: description "Remote Bitbang HOST:PORT A", serial "RBB<k+1>A",
  // location ID k + 1. Listing does not connect.
  std::vector<TAdapterDeviceInfo> ListDevices() override;

  FTC_STATUS OpenEx(const std::string& description, uint32_t locationID,
                    FTC_HANDLE* handle) override;
  FTC_STATUS InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) override;
  FTC_STATUS SetClock(FTC_HANDLE handle, uint32_t clockDivisor, uint32_t* actualHz) override;
  FTC_STATUS Close(FTC_HANDLE handle) override;
  // The protocol carries TRST (a server without the line ignores it).
  bool HasTrst(FTC_HANDLE handle) const override { return IsOpen(handle); }

 protected:
  bool IsOpen(FTC_HANDLE handle) const override;
  FTC_STATUS RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                      std::span<uint8_t> tdo) override;

 private:
  struct TConnection {
    int Socket = -1;
    bool Broken = false;  // a failed exchange leaves the stream out of step
    std::string Endpoint;
    uint32_t ClockHz = 0;   // the TCK the divisor names (the server keeps its own pace)
    bool Answered = false;  // the server has answered since the connection was made
  };
  // Says goodbye ('Q') unless the stream is out of step, and closes the socket.
  static void Disconnect(TConnection& c);
  // Performs requests (up to one wait) and stores their read-back in `tdo`.
  FTC_STATUS Exchange(TConnection& c, std::span<const TScanRequest> scans, std::span<uint8_t> tdo);
  // Sends `requests` and collects `reads` TDO replies (as 0/1) in `replies`. Fails on
  // silence, on a batch that runs out of time, and on any answer out of step.
  FTC_STATUS Exchange(TConnection& c, std::string& requests, size_t reads,
                      std::vector<uint8_t>* replies);
  // Marks the connection out of step, reports why and returns `status`.
  FTC_STATUS Fail(TConnection& c, FTC_STATUS status, const std::string& why) const;
  void Report(const std::string& text) const;

  std::vector<std::string> endpoints_;
  TRemoteBitbangOptions options_;
  TOpenAdapters<TConnection> connections_;  // endpoint k under handle k + 1
  // A batch's requests and replies, kept so that their buffers are allocated once.
  std::string requests_;
  std::vector<uint8_t> replies_;
};
