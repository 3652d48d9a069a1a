#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "serial/NetDevice.h"
#include "serial/PortDevice.h"

namespace qrv {

namespace {
using Clock = std::chrono::steady_clock;

// How often a wait looks whether it was cancelled (as PortDevice's write waits do).
constexpr long long kCancelLookMs = 20;
// Keep-alive: a connection whose far end stays silent to probes is given up after about 25 s,
// and one whose sent bytes stay unacknowledged after 20 s, rather than waited on for ever.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 20000;

long long LeftMs(Clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// One poll of fd for events, at most until deadline and never longer than the cancel's look.
// Returns the events seen (0 when none yet), or -errno.
int PollOnce(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(LeftMs(deadline), 0, kCancelLookMs)));
  if (ready < 0) return errno == EINTR ? 0 : -errno;
  return ready > 0 ? p.revents : 0;
}

void KeepAlive(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

// A connection that has ended, or failed, as this layer says it.
int Lost(int code) {
  switch (code) {
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
      return netcode::kLost;
    default:
      return code;
  }
}

// Connects fd to one address by deadline.
int ConnectOne(int fd, const addrinfo& a, Clock::time_point deadline, const std::atomic<bool>& cancelled) {
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    if (cancelled.load()) return PortDevice::kCancelled;
    if (LeftMs(deadline) <= 0) return netcode::kNoAnswer;
    const int events = PollOnce(fd, POLLOUT, deadline);
    if (events < 0) return -events;
    if (events == 0) continue;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
  }
}
}  // namespace

NetSocket::NetSocket() = default;

NetSocket::~NetSocket() { Close(); }

std::intptr_t NetSocket::Native() const noexcept { return socket_; }

int NetSocket::Connect(const NetAddress& address, Clock::time_point deadline, const std::atomic<bool>& cancelled) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int r = ::getaddrinfo(address.host.c_str(), address.service.c_str(), &hints, &found); r != 0) {
    if (r == EAI_NONAME || r == EAI_NODATA || r == EAI_FAMILY) return netcode::kUnknownHost;
    return r == EAI_SYSTEM ? errno : netcode::kNameLookupFailed;
  }
  // Each address in turn; the failure said is the one that tells most (a refusal over "unreachable").
  int failure = netcode::kUnknownHost;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    const int code = ConnectOne(fd, *a, deadline, cancelled);
    if (code == 0) {
      ::freeaddrinfo(found);
      KeepAlive(fd);
      socket_ = fd;
      return 0;
    }
    ::close(fd);
    failure = code == ECONNREFUSED ? netcode::kRefused : code;
    if (code == PortDevice::kCancelled || code == netcode::kNoAnswer) break;
  }
  ::freeaddrinfo(found);
  return failure;
}

int NetSocket::SendSome(const char* bytes, std::size_t n, long long boundMs, const std::atomic<bool>& cancelled,
                        std::size_t& done) {
  const int fd = static_cast<int>(socket_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  while (done < n) {
    if (cancelled.load()) return PortDevice::kCancelled;
    const ssize_t w = ::send(fd, bytes + done, n - done, MSG_NOSIGNAL);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return Lost(errno);
    if (LeftMs(deadline) <= 0) return PortDevice::kTimedOut;
    const int events = PollOnce(fd, POLLOUT, deadline);
    if (events < 0) return -events;
    if (events & (POLLERR | POLLHUP)) return netcode::kLost;
  }
  return 0;
}

int NetSocket::Receive(char* bytes, std::size_t n, std::size_t& got, bool peek) {
  got = 0;
  for (;;) {
    const ssize_t r = ::recv(static_cast<int>(socket_), bytes, n, peek ? MSG_PEEK : 0);
    if (r > 0) {
      got = static_cast<std::size_t>(r);
      return 0;
    }
    if (r == 0) return n == 0 ? 0 : netcode::kLost;  // the server closed the connection
    if (errno == EINTR) continue;
    return errno == EAGAIN ? 0 : Lost(errno);
  }
}

int NetSocket::WaitReadable(Clock::time_point deadline, const std::atomic<bool>& cancelled) {
  for (;;) {
    if (cancelled.load()) return PortDevice::kCancelled;
    if (LeftMs(deadline) <= 0) return PortDevice::kTimedOut;
    const int events = PollOnce(static_cast<int>(socket_), POLLIN, deadline);
    if (events < 0) return -events;
    if (events) return 0;
  }
}

int NetSocket::Close() {
  const int fd = static_cast<int>(std::exchange(socket_, -1));
  if (fd < 0) return 0;
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace qrv
