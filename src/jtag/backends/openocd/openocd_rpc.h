#pragma once
// A client of OpenOCD's Tcl RPC port: a command goes out ended by 0x1a, its result
// comes back ended by 0x1a. Every wait has a deadline, and while it waits the client
// also serves one more descriptor (the child's output), so that OpenOCD never blocks
// on a full pipe while it works on the command.

#include <cstdint>
#include <functional>
#include <string>

#include "jtag/jtag_adapter.h"

class TTclRpcClient {
 public:
  TTclRpcClient() = default;
  ~TTclRpcClient();
  TTclRpcClient(const TTclRpcClient&) = delete;
  TTclRpcClient& operator=(const TTclRpcClient&) = delete;

  // Connects to 127.0.0.1:port; false when nothing accepts there.
  bool Connect(uint16_t port);
  bool Connected() const { return socket_ >= 0; }
  void Disconnect();

  // Sends `command` and waits at most `timeoutMs` for its result. While waiting,
  // `onWatch` runs whenever `watchFd` (when not -1) is readable. FTC_IO_ERROR when the
  // connection breaks (OpenOCD ended), FTC_TIMEOUT when no answer came in time; after
  // either the client is disconnected.
  FTC_STATUS Call(const std::string& command, int timeoutMs, std::string* result, int watchFd,
                  const std::function<void()>& onWatch);

 private:
  int socket_ = -1;
  std::string pending_;  // bytes after the last answer (none, in a well-behaved exchange)
};
