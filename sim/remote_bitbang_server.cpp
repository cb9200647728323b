#include "remote_bitbang_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/pinloom_error.h"

bool ProcessRemoteBitbang(TJtagTarget& target, const char* data, size_t size, std::string& reply) {
  for (size_t i = 0; i < size; ++i) {
    // Runs of plain shift cycles at the scan level where the target can.
    i += target.ShiftRun(data + i, size - i, reply);
    if (i >= size) break;
    const char c = data[i];
    if (c >= '0' && c <= '7') {
      const int v = c - '0';
      target.SetPins((v & 4) != 0, (v & 2) != 0, (v & 1) != 0);
    } else if (c == 'R') {
      reply.push_back(target.Tdo() ? '1' : '0');
    } else if (c >= 'r' && c <= 'u') {
      // (TRST, SRST) = 00, 01, 10, 11; the board has no system reset.
      target.SetTrst(c == 't' || c == 'u');
    } else if (c == 'Q') {
      return false;
    }
    // 'B' / 'b' (LED) and the requests of newer hosts (SWD, sleeps) need nothing.
  }
  return true;
}

TRemoteBitbangServer::TRemoteBitbangServer(TJtagTarget& target, uint16_t port,
                                           TRemoteBitbangServerOptions options)
    : target_(target), options_(std::move(options)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw EPinloomError(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 1) != 0) {
    const std::string why = std::strerror(errno);
    close(listenFd_);
    throw EPinloomError("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

TRemoteBitbangServer::~TRemoteBitbangServer() {
  if (listenFd_ >= 0) close(listenFd_);
}

namespace {

constexpr int kPollMs = 100;
// Requests handled at a time, and the most taken in ahead of being handled (a long wait
// a host clocks out at once) or answered ahead of being sent.
constexpr size_t kChunkBytes = 4 * 1024;
constexpr size_t kMaxUnhandledBytes = size_t{512} << 20;
constexpr size_t kMaxUnsentBytes = size_t{4} << 20;

}  // namespace

bool TRemoteBitbangServer::Expired(TClock::time_point since) const {
  return options_.IdleTimeoutMs > 0 &&
         TClock::now() - since >= std::chrono::milliseconds(options_.IdleTimeoutMs);
}

bool TRemoteBitbangServer::SomeoneWaits() const {
  pollfd p{listenFd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

void TRemoteBitbangServer::Accept(TClient& c) {
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Room for what a host sends while a chunk is being handled.
  const int receiveBuffer = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  c = TClient{};
  c.Fd = fd;
  c.LastRequest = c.LastSend = TClock::now();
}

void TRemoteBitbangServer::Drop(TClient& c, const std::string& why) {
  if (!why.empty() && options_.Report) options_.Report(why);
  close(c.Fd);
  c = TClient{};
}

void TRemoteBitbangServer::Serve(TClient& c, std::vector<char>& buffer,
                                 const std::function<void()>& tick) {
  // A client that is gone takes no answers.
  if (c.Ended) {
    c.Pending.clear();
    c.Sent = 0;
  }
  const bool sending = c.Sent < c.Pending.size();
  // Requests are taken in while earlier ones wait to be handled, so that a host that
  // sends faster than the board runs never finds the socket full.
  const bool reading = !c.Quit && c.Unhandled < kMaxUnhandledBytes;
  pollfd p{c.Fd, static_cast<short>((reading ? POLLIN : 0) | (sending ? POLLOUT : 0)), 0};
  const int ready = poll(&p, 1, c.Unhandled > 0 ? 0 : kPollMs);
  tick();
  if (ready < 0) return;  // a signal
  if (ready > 0 && (p.revents & POLLOUT) != 0) {
    const ssize_t n = send(c.Fd, c.Pending.data() + c.Sent, c.Pending.size() - c.Sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Drop(c, "");  // the client went away
      return;
    }
    if (n > 0) {
      c.Sent += static_cast<size_t>(n);
      c.LastSend = TClock::now();
    }
    if (c.Sent == c.Pending.size()) {
      c.Pending.clear();
      c.Sent = 0;
    }
  }
  // Everything the socket holds, so that it empties faster than the host fills it.
  while (reading && ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
         c.Unhandled < kMaxUnhandledBytes) {
    const ssize_t n = recv(c.Fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Drop(c, "");
      return;
    }
    if (n == 0) {
      // The client is gone; what it sent before is still handled.
      c.Quit = c.Ended = true;
      break;
    }
    c.Input.emplace_back(buffer.data(), static_cast<size_t>(n));
    c.Unhandled += static_cast<size_t>(n);
    c.LastRequest = c.LastSend = TClock::now();
  }
  // Handles a chunk of what came in while the answers so far are few; a client that
  // takes none of its answers is dropped in time.
  if (c.Unhandled > 0 && c.Pending.size() - c.Sent < kMaxUnsentBytes) {
    const std::string& front = c.Input.front();
    const size_t n = std::min(kChunkBytes, front.size() - c.Handled);
    const bool more = ProcessRemoteBitbang(target_, front.data() + c.Handled, n, c.Pending);
    c.Handled += n;
    c.Unhandled -= n;
    if (c.Handled == front.size()) {
      c.Input.pop_front();
      c.Handled = 0;
    }
    if (!more) {  // 'Q': nothing after it counts
      c.Quit = true;
      c.Input.clear();
      c.Handled = c.Unhandled = 0;
    }
  }
  const bool answersLeft = c.Sent < c.Pending.size();
  if (c.Quit && c.Unhandled == 0 && (c.Ended || !answersLeft)) {
    Drop(c, "");
  } else if (answersLeft && Expired(c.LastSend)) {
    Drop(c, "client dropped: it took none of its answers in time");
  } else if (!answersLeft && ready == 0 && c.Unhandled == 0 && Expired(c.LastRequest) &&
             SomeoneWaits()) {
    Drop(c, "client dropped: idle while another client waits");
  }
}

void TRemoteBitbangServer::Run(const std::function<bool()>& stop,
                               const std::function<void()>& tick) {
  std::vector<char> buffer(64 * 1024);
  TClient client;
  while (!stop()) {
    if (client.Fd >= 0) {
      Serve(client, buffer, tick);
      continue;
    }
    pollfd p{listenFd_, POLLIN, 0};
    const int ready = poll(&p, 1, kPollMs);
    tick();
    if (ready > 0) Accept(client);
  }
  if (client.Fd >= 0) close(client.Fd);
}
