#include "remote_bitbang_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
  const bool sending = c.Sent < c.Pending.size();
  pollfd p{c.Fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
  const int ready = poll(&p, 1, kPollMs);
  tick();
  if (ready < 0) return;  // a signal
  if (sending) {
    if (ready > 0) {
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
    }
    if (c.Sent < c.Pending.size()) {
      if (Expired(c.LastSend)) Drop(c, "client dropped: it took none of its answers in time");
      return;
    }
    c.Pending.clear();
    c.Sent = 0;
    if (c.Quit) Drop(c, "");
    return;
  }
  if (ready == 0) {
    if (Expired(c.LastRequest) && SomeoneWaits())
      Drop(c, "client dropped: idle while another client waits");
    return;
  }
  const ssize_t n = recv(c.Fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    Drop(c, "");
    return;
  }
  c.LastRequest = c.LastSend = TClock::now();
  c.Quit = !ProcessRemoteBitbang(target_, buffer.data(), static_cast<size_t>(n), c.Pending);
  if (c.Pending.empty() && c.Quit) Drop(c, "");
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
