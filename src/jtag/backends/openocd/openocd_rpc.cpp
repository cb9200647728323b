/*
 * Implements the client of OpenOCD's Tcl RPC port. Connect opens a loopback TCP socket with
 * Nagle's delay turned off. Call appends the terminator and runs one poll loop that sends the
 * command, reads until a terminator arrives and serves the watched descriptor in between. Bytes
 * that follow an answer's terminator are kept in pending_ and begin the next call's input. A
 * deadline or any socket failure disconnects the client, so every later Call returns FTC_IO_ERROR
 * until Connect succeeds again.
 */
#include "jtag/backends/openocd/openocd_rpc.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "jtag/backends/openocd/openocd_protocol.h"

TTclRpcClient::~TTclRpcClient() {
  Disconnect();
}

bool TTclRpcClient::Connect(uint16_t port) {
  Disconnect();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // On the loopback interface a connect is accepted or refused at once.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return false;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  socket_ = fd;
  pending_.clear();
  return true;
}

void TTclRpcClient::Disconnect() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  pending_.clear();
}

FTC_STATUS TTclRpcClient::Call(const std::string& command, int timeoutMs, std::string* result,
                               int watchFd, const std::function<void()>& onWatch) {
  using Clock = std::chrono::steady_clock;
  if (socket_ < 0) return FTC_IO_ERROR;
  const std::string out = command + kTclRpcTerminator;
  // The deadline is fixed once for the whole call: with timeoutMs 500, all polls together wait at
  // most 500 ms, however many wake-ups occur.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t sent = 0;
  // Leftover bytes from the previous answer come first, so an answer already received is returned
  // without waiting for the socket.
  std::string in = std::move(pending_);
  pending_.clear();
  char buffer[65536];
  for (;;) {
    const size_t end = in.find(kTclRpcTerminator);
    // An answer is taken only after every byte of the command has gone out, so a stray terminator
    // cannot end the call with the command half sent.
    if (sent == out.size() && end != std::string::npos) {
      *result = in.substr(0, end);
      pending_ = in.substr(end + 1);
      return FTC_SUCCESS;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      Disconnect();
      return FTC_TIMEOUT;
    }
    // POLLOUT is asked for only while bytes remain unsent; otherwise an always-writable socket
    // would wake poll at once and the loop would spin.
    pollfd p[2] = {{socket_, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0},
                   {watchFd, POLLIN, 0}};
    const int ready = poll(p, watchFd >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (p[0].revents & (POLLERR | POLLNVAL)) != 0) {
      Disconnect();
      return FTC_IO_ERROR;
    }
    if (watchFd >= 0 && p[1].revents != 0) {
      if (onWatch) onWatch();
      // A hung-up descriptor stays ready for good, so it is dropped from later polls rather than
      // waking every one.
      if ((p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) watchFd = -1;  // at its end
    }
    if ((p[0].revents & POLLOUT) != 0) {
      const ssize_t n =
          send(socket_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        Disconnect();
        return FTC_IO_ERROR;
      }
    }
    if ((p[0].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        Disconnect();  // OpenOCD closed the connection: it ended
        return FTC_IO_ERROR;
      }
      if (n > 0) in.append(buffer, static_cast<size_t>(n));
    }
  }
}
