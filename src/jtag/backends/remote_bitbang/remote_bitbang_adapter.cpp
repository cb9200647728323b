#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The pin-level request: '0' + (TCK << 2 | TMS << 1 | TDI).
char PinRequest(bool tck, bool tms, bool tdi) {
  return static_cast<char>('0' + (tck ? 4 : 0) + (tms ? 2 : 0) + (tdi ? 1 : 0));
}

constexpr char kReadTdo = 'R';
constexpr char kResetsOff = 'r';  // TRST and SRST not asserted
constexpr char kTrstOn = 't';     // TRST asserted, SRST not
constexpr char kQuit = 'Q';

void Cycle(std::string& out, bool tms, bool tdi, bool read) {
  out += PinRequest(false, tms, tdi);
  if (read) out += kReadTdo;
  out += PinRequest(true, tms, tdi);
}

void TmsWalk(std::string& out, std::initializer_list<int> tms) {
  for (int t : tms) Cycle(out, t != 0, false, false);
}

// A connected socket, or -1 with the reason in `why`.
int ConnectWithin(const std::string& host, const std::string& port, int timeoutMs,
                  std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
    *why = gai_strerror(e);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      *why = std::strerror(errno);
      continue;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      *why = std::strerror(errno);
      close(fd);
      fd = -1;
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    const int ready = poll(&p, 1, timeoutMs);
    if (ready != 1) {
      *why = "no answer within " + std::to_string(timeoutMs) + " ms";
    } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      *why = std::strerror(error != 0 ? error : errno);
    }
    if (ready != 1 || error != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// Whether the socket holds bytes nobody asked for yet.
bool HasUnreadBytes(int fd) {
  char c = 0;
  return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

}  // namespace

bool ParseEndpoint(const std::string& endpoint, std::string* host, std::string* port) {
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= endpoint.size()) return false;
  std::string h = endpoint.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  const std::string p = endpoint.substr(colon + 1);
  if (h.empty() || p.find_first_not_of("0123456789") != std::string::npos) return false;
  *host = h;
  *port = p;
  return true;
}

namespace {

// The requests of a scan from Run-Test/Idle (or Update) on to Run-Test/Idle (or
// Update, with EndInUpdate).
size_t ScanRequestSize(const TScanRequest& scan) {
  return 2 * (uint64_t{scan.Bits} + (scan.Instruction ? 4 : 3) + (scan.EndInUpdate ? 1 : 2)) +
         scan.ReadCount();
}

// Writes the requests of one such scan at `p`; returns the end.
char* EncodeScan(const TScanRequest& scan, char* p) {
  auto cycle = [&p](bool tms, bool tdi) {
    *p++ = PinRequest(false, tms, tdi);
    *p++ = PinRequest(true, tms, tdi);
  };
  // Idle (or Update) -> Shift-IR: 1, 1, 0, 0; -> Shift-DR: 1, 0, 0.
  cycle(true, false);
  if (scan.Instruction) cycle(true, false);
  cycle(false, false);
  cycle(false, false);
  const uint32_t readFrom = scan.ReadBits != 0 ? scan.ReadFirst : 0;
  const uint32_t readTo = readFrom + scan.ReadCount();
  for (uint32_t k = 0; k < scan.Bits; ++k) {
    const bool tdi = ((scan.Tdi[k / 8] >> (k % 8)) & 1) != 0;
    const bool tms = k + 1 == scan.Bits;  // TMS 1 with the last bit: Exit1
    *p++ = PinRequest(false, tms, tdi);
    if (k >= readFrom && k < readTo) *p++ = kReadTdo;
    *p++ = PinRequest(true, tms, tdi);
  }
  cycle(true, false);                          // Update
  if (!scan.EndInUpdate) cycle(false, false);  // Idle
  return p;
}

// The requests of a TAP command, cycle by cycle. The server's time passes with its
// clock: a minimum time is clocked at the nominal TCK too (the adapter sleeps it as
// well).
void EncodeTapCommand(const TScanRequest& scan, uint32_t clockHz, std::string& out) {
  if (scan.Op == TTapOp::Trst) {
    out += scan.Assert ? kTrstOn : kResetsOff;
    return;
  }
  const uint64_t cycles =
      std::max(scan.Cycles, MicrosecondsToCycles(scan.MinMicroseconds, clockHz));
  ForEachTapCycle(scan, cycles,
                  [&](bool tms, bool tdi, bool read, uint32_t) { Cycle(out, tms, tdi, read); });
}

}  // namespace

void EncodeBitbangScans(std::span<const TScanRequest> scans, uint32_t clockHz, std::string& out,
                        size_t* reads) {
  // The scans' requests are written in place, into room made once for all of them.
  size_t size = 1;
  size_t n = 0;
  for (const TScanRequest& scan : scans) {
    if (scan.IdleToIdle()) size += ScanRequestSize(scan);
    n += scan.ReadCount();
  }
  out.clear();
  out.reserve(size);
  for (const TScanRequest& scan : scans) {
    if (!scan.IdleToIdle()) {
      EncodeTapCommand(scan, clockHz, out);
      continue;
    }
    const size_t at = out.size();
    out.resize(at + ScanRequestSize(scan));
    char* end = EncodeScan(scan, out.data() + at);
    out.resize(static_cast<size_t>(end - out.data()));
  }
  // Rest with TCK low, as the next request stream begins.
  out += PinRequest(false, false, false);
  if (reads != nullptr) *reads = n;
}

TRemoteBitbangAdapter::TRemoteBitbangAdapter(std::vector<std::string> endpoints,
                                             TRemoteBitbangOptions options)
    : endpoints_(std::move(endpoints)), options_(options) {}

TRemoteBitbangAdapter::~TRemoteBitbangAdapter() {
  for (const std::unique_ptr<TConnection>& c : connections_.RemoveAll()) Disconnect(*c);
}

std::vector<TAdapterDeviceInfo> TRemoteBitbangAdapter::ListDevices() {
  std::vector<TAdapterDeviceInfo> out;
  for (size_t k = 0; k < endpoints_.size(); ++k) {
    out.push_back(ListedAdapter("Remote Bitbang " + endpoints_[k], "RBB", k));
  }
  return out;
}

bool TRemoteBitbangAdapter::IsOpen(FTC_HANDLE handle) const {
  return connections_.Find(handle) != nullptr;
}

FTC_STATUS TRemoteBitbangAdapter::OpenEx(const std::string& description, uint32_t locationID,
                                         FTC_HANDLE* handle) {
  return connections_.OpenListed(
      ListDevices(), description, locationID, handle,
      [this](size_t k, std::unique_ptr<TConnection>& opened) -> FTC_STATUS {
        std::string host, port;
        if (!ParseEndpoint(endpoints_[k], &host, &port)) return FTC_DEVICE_NOT_FOUND;
        std::string why;
        const int fd = ConnectWithin(host, port, options_.TimeoutMs, &why);
        if (fd < 0) {
          Report("Remote Bitbang " + endpoints_[k] + ": cannot connect: " + why);
          return FTC_DEVICE_NOT_OPENED;
        }
        opened = std::make_unique<TConnection>(
            TConnection{fd, false, endpoints_[k], ClockHzForDivisor(0)});
        return FTC_SUCCESS;
      });
}

FTC_STATUS TRemoteBitbangAdapter::InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) {
  if (const FTC_STATUS status = BeginInit(handle, clockDivisor)) return status;
  TConnection* c = connections_.Find(handle);
  c->ClockHz = ClockHzForDivisor(clockDivisor);
  std::string requests(1, kResetsOff);
  TmsWalk(requests, {1, 1, 1, 1, 1, 0});  // Test-Logic-Reset, then Run-Test/Idle
  requests += PinRequest(false, false, false);
  return Exchange(*c, requests, 0, nullptr);
}

FTC_STATUS TRemoteBitbangAdapter::SetClock(FTC_HANDLE handle, uint32_t clockDivisor,
                                           uint32_t* actualHz) {
  // The protocol has no clock: the server runs as fast as the requests come.
  if (const FTC_STATUS status = CheckClockCall(handle, clockDivisor)) return status;
  TConnection* c = connections_.Find(handle);
  c->ClockHz = ClockHzForDivisor(clockDivisor);
  if (actualHz != nullptr) *actualHz = c->ClockHz;
  return FTC_SUCCESS;
}

FTC_STATUS TRemoteBitbangAdapter::Close(FTC_HANDLE handle) {
  const std::unique_ptr<TConnection> c = connections_.Remove(handle);
  if (c == nullptr) return FTC_INVALID_HANDLE;
  DropQueue(handle);
  Disconnect(*c);
  return FTC_SUCCESS;
}

void TRemoteBitbangAdapter::Disconnect(TConnection& c) {
  if (!c.Broken) {
    const char quit = kQuit;
    (void)send(c.Socket, &quit, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  close(c.Socket);
  c = {};
}

FTC_STATUS TRemoteBitbangAdapter::RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                                           std::span<uint8_t> tdo) {
  TConnection* c = connections_.Find(handle);
  if (c == nullptr) return FTC_INVALID_HANDLE;
  size_t out = 0;
  // Up to each wait with a minimum time, then that time asleep: the protocol has no
  // clock, so only the host can make sure the time passes.
  while (!scans.empty()) {
    size_t n = 0;
    while (n < scans.size() && !(scans[n].Op == TTapOp::Clocks && scans[n].MinMicroseconds > 0)) {
      ++n;
    }
    n = std::min(n + 1, scans.size());
    const std::span<const TScanRequest> part = scans.first(n);
    if (FTC_STATUS s = Exchange(*c, part, tdo.subspan(out))) return s;
    out += ReadBackBytes(part);
    if (part.back().Op == TTapOp::Clocks) {
      std::this_thread::sleep_for(std::chrono::microseconds(part.back().MinMicroseconds));
    }
    scans = scans.subspan(n);
  }
  return FTC_SUCCESS;
}

FTC_STATUS TRemoteBitbangAdapter::Exchange(TConnection& c, std::span<const TScanRequest> scans,
                                           std::span<uint8_t> tdo) {
  size_t reads = 0;
  EncodeBitbangScans(scans, c.ClockHz, requests_, &reads);
  if (FTC_STATUS s = Exchange(c, requests_, reads, &replies_)) return s;
  size_t next = 0;
  size_t out = 0;
  for (const TScanRequest& scan : scans) {
    const uint32_t bits = scan.ReadCount();
    for (uint32_t k = 0; k < bits; ++k) {
      if (replies_[next++]) tdo[out + k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    }
    out += BytesForBits(bits);
  }
  return FTC_SUCCESS;
}

void TRemoteBitbangAdapter::Report(const std::string& text) const {
  if (options_.Report) options_.Report(text);
}

FTC_STATUS TRemoteBitbangAdapter::Fail(TConnection& c, FTC_STATUS status,
                                       const std::string& why) const {
  c.Broken = true;
  Report("Remote Bitbang " + c.Endpoint + ": " + why);
  return status;
}

FTC_STATUS TRemoteBitbangAdapter::Exchange(TConnection& c, std::string& requests, size_t reads,
                                           std::vector<uint8_t>* replies) {
  if (c.Broken) return FTC_IO_ERROR;
  // Bytes waiting before anything was asked: the stream is out of step.
  if (HasUnreadBytes(c.Socket)) return Fail(c, FTC_IO_ERROR, "the server answered more than asked");
  // One more read at the end: its answer shows that the server took every request,
  // also in a batch that reads nothing else.
  requests += kReadTdo;
  const size_t answers = reads + 1;
  if (replies != nullptr) {
    replies->clear();
    replies->reserve(answers);
  }
  const auto silence = std::chrono::milliseconds(options_.TimeoutMs);
  const auto deadline =
      Clock::now() + silence +
      std::chrono::milliseconds((requests.size() + answers) * 1000 /
                                static_cast<size_t>(std::max(1, options_.MinBytesPerSecond)));
  // Written and read at once, so that neither side's socket buffer can fill up and
  // stall the other.
  size_t sent = 0;
  size_t received = 0;
  char buffer[65536];
  auto lastProgress = Clock::now();
  while (sent < requests.size() || received < answers) {
    const auto now = Clock::now();
    // A server that took the connection but never answered serves someone else (the
    // servers of this protocol serve one client at a time, the others wait).
    if ((now >= deadline || now - lastProgress >= silence) && !c.Answered)
      return Fail(c, FTC_TIMEOUT,
                  "no answer since connecting: the server is busy with another client");
    if (now >= deadline)
      return Fail(c, FTC_TIMEOUT, "the server answers too slowly: the batch ran out of time");
    if (now - lastProgress >= silence)
      return Fail(c, FTC_TIMEOUT, "no answer within " + std::to_string(options_.TimeoutMs) + " ms");
    const auto wait = std::min(deadline - now, silence - (now - lastProgress));
    pollfd p{c.Socket, static_cast<short>(POLLIN | (sent < requests.size() ? POLLOUT : 0)), 0};
    const int ready =
        poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (p.revents & POLLNVAL) != 0)
      return Fail(c, FTC_IO_ERROR, std::strerror(errno));
    if (ready == 0) continue;
    if ((p.revents & POLLOUT) != 0) {
      const ssize_t n = send(c.Socket, requests.data() + sent, requests.size() - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return Fail(c, FTC_IO_ERROR, std::string("sending: ") + std::strerror(errno));
      if (n > 0) {
        sent += static_cast<size_t>(n);
        lastProgress = Clock::now();
      }
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // Whatever is there, also beyond the answers asked for: a surplus shows a stream
      // out of step.
      const ssize_t n = recv(c.Socket, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) return Fail(c, FTC_IO_ERROR, "the server closed the connection");
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return Fail(c, FTC_IO_ERROR, std::string("receiving: ") + std::strerror(errno));
      if (n > 0) {
        if (received + static_cast<size_t>(n) > answers)
          return Fail(c, FTC_IO_ERROR, "the server answered more than asked");
        for (ssize_t i = 0; i < n; ++i) {
          if (buffer[i] != '0' && buffer[i] != '1')
            return Fail(c, FTC_IO_ERROR, "the server answered a byte that is no TDO level");
          if (replies != nullptr && received + static_cast<size_t>(i) < reads)
            replies->push_back(buffer[i] == '1' ? 1 : 0);
        }
        received += static_cast<size_t>(n);
        c.Answered = true;
        lastProgress = Clock::now();
      }
    }
  }
  if (HasUnreadBytes(c.Socket)) return Fail(c, FTC_IO_ERROR, "the server answered more than asked");
  return FTC_SUCCESS;
}
