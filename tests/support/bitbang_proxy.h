#pragma once
// A loopback proxy between a remote_bitbang client and its server, for the tests of
// failing links: it passes both streams through unchanged until a fault is armed. It
// can cut the connection after a number of bytes from the client, or put one stray
// byte in front of the server's next answers. One client at a time.

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/loopback.h"

class TBitbangProxy {
 public:
  // `upstreamPort`: the server's port on 127.0.0.1.
  explicit TBitbangProxy(uint16_t upstreamPort) : upstream_(upstreamPort) {}

  std::string Endpoint() const { return listener_.Endpoint(); }

  // From now on, passes `bytes` more bytes of the client's requests and then closes
  // both connections.
  void CutAfterClientBytes(long bytes) { cutAfter_ = bytes; }
  // Sends `c` to the client ahead of the next bytes the server answers.
  void InjectStrayByte(char c) { stray_ = static_cast<unsigned char>(c); }

 private:
  static bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void Connect(int client, const std::atomic<bool>& stop) {
    const int server = ConnectToLoopback(upstream_);
    if (server < 0) return;
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Shuttle(client, server, stop);
    close(server);
  }

  // Passes bytes both ways until either side closes, a cut is due, or the proxy stops.
  void Shuttle(int client, int server, const std::atomic<bool>& stop) {
    char buffer[4096 + 1];
    while (!stop) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      if (p[0].revents != 0) {
        ssize_t n = recv(client, buffer, sizeof buffer - 1, 0);
        if (n <= 0) return;
        const long allowed = cutAfter_;
        if (allowed >= 0 && n >= allowed) {
          SendAll(server, buffer, static_cast<size_t>(allowed));
          cutAfter_ = -1;
          return;
        }
        if (allowed >= 0) cutAfter_ = allowed - n;
        if (!SendAll(server, buffer, static_cast<size_t>(n))) return;
      }
      if (p[1].revents != 0) {
        ssize_t n = recv(server, buffer + 1, sizeof buffer - 1, 0);
        if (n <= 0) return;
        const int stray = stray_.exchange(-1);
        const char* from = buffer + 1;
        if (stray >= 0) {
          buffer[0] = static_cast<char>(stray);
          from = buffer;
          ++n;
        }
        if (!SendAll(client, from, static_cast<size_t>(n))) return;
      }
    }
  }

  uint16_t upstream_;
  std::atomic<long> cutAfter_{-1};
  std::atomic<int> stray_{-1};
  // Last: its thread ends before the members it uses go.
  TLoopbackListener listener_{
      [this](int client, const std::atomic<bool>& stop) { Connect(client, stop); }};
};
