#pragma once
// A remote_bitbang server in a thread, over a simulated target, for the client's
// tests: listens on 127.0.0.1 at a free port and serves one client at a time. Faults
// can be switched on: mute (reads are never answered), hang-up, and a trickle (one
// answer byte per interval).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sim/jtag_target.h"
#include "support/loopback.h"

class TBitbangTestServer {
 public:
  explicit TBitbangTestServer(TJtagTarget& target) : target_(target) {}

  std::string Endpoint() const { return listener_.Endpoint(); }
  uint16_t Port() const { return listener_.Port(); }
  std::atomic<bool> mute{false};
  std::atomic<bool> hangUp{false};
  std::atomic<int> trickleMs{0};

 private:
  void Serve(int client, const std::atomic<bool>& stop) {
    char buffer[4096];
    std::string replies;
    while (!stop) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 20) != 1) continue;
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0 || hangUp) return;
      replies.clear();
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c >= '0' && c <= '7') {
          const int v = c - '0';
          target_.SetPins((v & 4) != 0, (v & 2) != 0, (v & 1) != 0);
        } else if (c == 'R') {
          if (!mute) replies += target_.Tdo() ? '1' : '0';
        } else if (c >= 'r' && c <= 'u') {
          target_.SetTrst(((c - 'r') & 2) != 0);
        } else if (c == 'Q') {
          return;
        }
      }
      if (trickleMs > 0) {
        for (char c : replies) {
          if (stop) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(trickleMs));
          send(client, &c, 1, MSG_NOSIGNAL);
        }
      } else if (!replies.empty()) {
        send(client, replies.data(), replies.size(), MSG_NOSIGNAL);
      }
    }
  }

  TJtagTarget& target_;
  // Last: its thread ends before the members it uses go.
  TLoopbackListener listener_{
      [this](int client, const std::atomic<bool>& stop) { Serve(client, stop); }};
};
