#pragma once
// OpenOCD's remote_bitbang protocol, served over TCP on 127.0.0.1: one ASCII request
// per character ('0'-'7' set TCK/TMS/TDI, 'R' reads TDO, 'r' 's' 't' 'u' set TRST and
// SRST, 'B'/'b' the LED, 'Q' quits); everything else is ignored. Requests arrive
// pipelined: the server takes them in as they come (hosts such as OpenOCD fail when
// the socket is full), handles them a chunk at a time and sends the answers as the
// client takes them; it never waits for the client between requests.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "jtag_target.h"

// Handles one chunk of requests, appending the answers to `reply`. Returns false when
// the chunk holds 'Q' (the rest of the chunk is dropped).
bool ProcessRemoteBitbang(TJtagTarget& target, const char* data, size_t size, std::string& reply);

struct TRemoteBitbangServerOptions {
  // A client that takes none of its answers for this long is dropped, and so is one
  // that sends no request for this long while another client waits to connect. 0: no
  // client is ever dropped.
  int IdleTimeoutMs = 30000;
  // Told why a client was dropped (may be empty).
  std::function<void(const std::string&)> Report;
};

class TRemoteBitbangServer {
 public:
  // Listens on 127.0.0.1:port (0: a free port); throws EPinloomError on failure.
  TRemoteBitbangServer(TJtagTarget& target, uint16_t port,
                       TRemoteBitbangServerOptions options = {});
  ~TRemoteBitbangServer();
  TRemoteBitbangServer(const TRemoteBitbangServer&) = delete;
  TRemoteBitbangServer& operator=(const TRemoteBitbangServer&) = delete;

  uint16_t Port() const { return port_; }

  // Serves one client at a time until `stop` returns true; `tick` runs at least every
  // 100 ms and after every signal that interrupts the wait. Never waits on a client
  // for longer than that: answers are sent without blocking.
  void Run(const std::function<bool()>& stop, const std::function<void()>& tick);

 private:
  using TClock = std::chrono::steady_clock;
  struct TClient {
    int Fd = -1;
    std::deque<std::string> Input;  // requests taken in, as they came
    size_t Handled = 0;             // of the first piece
    size_t Unhandled = 0;           // bytes in all
    std::string Pending;            // answers not sent yet
    size_t Sent = 0;
    bool Quit = false;   // close once the answers are out
    bool Ended = false;  // the client closed: close once its requests are handled
    TClock::time_point LastRequest, LastSend;
  };

  void Accept(TClient& c);
  void Drop(TClient& c, const std::string& why);
  // One step of serving: waits up to 100 ms for the client, then reads or sends.
  void Serve(TClient& c, std::vector<char>& buffer, const std::function<void()>& tick);
  bool Expired(TClock::time_point since) const;
  bool SomeoneWaits() const;

  TJtagTarget& target_;
  TRemoteBitbangServerOptions options_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
};
