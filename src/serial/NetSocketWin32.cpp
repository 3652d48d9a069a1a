/*
 * Holds one TCP connection over Winsock and reports each outcome as 0 or an error code. Connect
 * resolves the name, tries its addresses under one shared deadline, and stores the socket and its
 * event together only when both are ready. The send and wait calls then work on that non-blocking
 * socket through short select() slices, so a cancel is noticed within about 20 ms. winsock2.h has
 * to precede windows.h, which may otherwise bring in the older winsock.h with clashing
 * declarations.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <utility>

#include "serial/NetDevice.h"
#include "serial/PortDevice.h"

namespace qrv {

namespace {
using Clock = std::chrono::steady_clock;

// How often a wait looks whether it was cancelled (as PortDevice's write waits do on POSIX).
constexpr long long kCancelLookMs = 20;
// Keep-alive: a silent far end is probed after 10 s, every 5 s, and given up when it does not
// answer (the system's count of probes), rather than waited on for ever.
constexpr ULONG kKeepIdleMs = 10000;
constexpr ULONG kKeepIntervalMs = 5000;

SOCKET S(std::intptr_t s) { return static_cast<SOCKET>(s); }

// Winsock is started once for the process and left running to its end.
int Started() {
  // The static's initialiser runs once even when several threads connect together; a failed start
  // is remembered too, so every later Connect returns the same code.
  static const int code = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return code;
}

// Rounds up, so 0.3 ms left counts as 1 and a wait does not end early; at or past the deadline the
// result is 0 or less.
long long LeftMs(Clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// One select() on s, at most until deadline and never longer than the cancel's look. Returns
// 1 when s is ready (or failed: the call after it tells), 0 when not yet, or -error.
int SelectOnce(SOCKET s, bool write, Clock::time_point deadline) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  // Winsock reports a failed non-blocking connect in this third set, not as writable; without it a
  // refusal would look like "not yet" until the deadline.
  FD_SET(s, &failed);
  const long long ms = std::clamp<long long>(LeftMs(deadline), 0, kCancelLookMs);
  // The clamp keeps ms at 20 or less, so at most 20000 microseconds, and the seconds field can
  // stay 0.
  timeval tv{0, static_cast<long>(ms * 1000)};
  const int r = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &tv);
  if (r == SOCKET_ERROR) return -::WSAGetLastError();
  return r > 0 ? 1 : 0;
}

// Folds the ways a connection ends into kLost, which PortDevice::Gone recognises; other codes pass
// through unchanged.
int Lost(int code) {
  switch (code) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAETIMEDOUT:
    case WSAENETRESET:
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
      return netcode::kLost;
    default:
      return code;
  }
}

void KeepAlive(SOCKET s) {
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive keep{1, kKeepIdleMs, kKeepIntervalMs};
  DWORD got = 0;
  ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &keep, sizeof keep, nullptr, 0, &got, nullptr, nullptr);
}

int ConnectOne(SOCKET s, const addrinfo& a, Clock::time_point deadline, const std::atomic<bool>& cancelled) {
  if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0) return 0;
  if (const int code = ::WSAGetLastError(); code != WSAEWOULDBLOCK) return code;
  for (;;) {
    if (cancelled.load()) return PortDevice::kCancelled;
    if (LeftMs(deadline) <= 0) return netcode::kNoAnswer;
    const int r = SelectOnce(s, true, deadline);
    if (r < 0) return -r;
    if (r == 0) continue;
    // Ready only means the attempt is over; SO_ERROR tells how, with 0 for connected.
    int error = 0;
    int len = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) return ::WSAGetLastError();
    return error;
  }
}
}  // namespace

NetSocket::NetSocket() = default;

NetSocket::~NetSocket() { Close(); }

std::intptr_t NetSocket::Native() const noexcept { return event_; }

int NetSocket::Connect(const NetAddress& address, Clock::time_point deadline, const std::atomic<bool>& cancelled) {
  if (const int code = Started()) return code;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int r = ::getaddrinfo(address.host.c_str(), address.service.c_str(), &hints, &found); r != 0) {
    if (r == WSAHOST_NOT_FOUND || r == WSANO_DATA || r == EAI_FAMILY) return netcode::kUnknownHost;
    return r == WSATRY_AGAIN ? netcode::kNameLookupFailed : r;
  }
  // Stands if the list is empty; otherwise each failed address overwrites it, so "unreachable"
  // followed by a refusal returns kRefused.
  int failure = netcode::kUnknownHost;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      failure = ::WSAGetLastError();
      continue;
    }
    u_long nonBlocking = 1;
    // Non-blocking mode must come before the connect, which would otherwise hold the thread past
    // the deadline and any cancel.
    int code = ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0 ? ConnectOne(s, *a, deadline, cancelled) : ::WSAGetLastError();
    if (code == 0) {
      KeepAlive(s);
      // The event thread waits on this: bytes to read, or the connection's end.
      const WSAEVENT event = ::WSACreateEvent();
      if (event != WSA_INVALID_EVENT && ::WSAEventSelect(s, event, FD_READ | FD_CLOSE) == 0) {
        ::freeaddrinfo(found);
        socket_ = static_cast<std::intptr_t>(s);
        event_ = reinterpret_cast<std::intptr_t>(event);
        return 0;
      }
      // Taken before WSACloseEvent and closesocket, which may replace the thread's last error.
      code = ::WSAGetLastError();
      if (event != WSA_INVALID_EVENT) ::WSACloseEvent(event);
    }
    ::closesocket(s);
    failure = code == WSAECONNREFUSED ? netcode::kRefused : code;
    // The deadline and the cancel flag cover all addresses, so trying the next one could not help.
    if (code == PortDevice::kCancelled || code == netcode::kNoAnswer) break;
  }
  ::freeaddrinfo(found);
  return failure;
}

int NetSocket::SendSome(const char* bytes, std::size_t n, long long boundMs, const std::atomic<bool>& cancelled,
                        std::size_t& done) {
  const SOCKET s = S(socket_);
  // The bound covers the whole call and is not renewed by progress. done is added to, not reset,
  // so after a failure the caller still knows how much was sent.
  const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  while (done < n) {
    if (cancelled.load()) return PortDevice::kCancelled;
    // send() takes an int length; 2.5 MiB goes as pieces of at most 1 MiB.
    const int chunk = static_cast<int>(std::min<std::size_t>(n - done, 1 << 20));
    const int w = ::send(s, bytes + done, chunk, 0);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (const int code = ::WSAGetLastError(); w == SOCKET_ERROR && code != WSAEWOULDBLOCK) return Lost(code);
    if (LeftMs(deadline) <= 0) return PortDevice::kTimedOut;
    // Ready and not yet both go back to send(), which either takes bytes or names the error.
    if (const int r = SelectOnce(s, true, deadline); r < 0) return Lost(-r);
  }
  return 0;
}

int NetSocket::Receive(char* bytes, std::size_t n, std::size_t& got, bool peek) {
  got = 0;
  const int r = ::recv(S(socket_), bytes, static_cast<int>(std::min<std::size_t>(n, 1 << 20)), peek ? MSG_PEEK : 0);
  if (r > 0) {
    got = static_cast<std::size_t>(r);
    return 0;
  }
  if (r == 0) return n == 0 ? 0 : netcode::kLost;  // the server closed the connection
  const int code = ::WSAGetLastError();
  // Nothing waiting is success with got left at 0.
  return code == WSAEWOULDBLOCK ? 0 : Lost(code);
}

// Returning 0 can also mean the connection ended; the next Receive tells which.
int NetSocket::WaitReadable(Clock::time_point deadline, const std::atomic<bool>& cancelled) {
  for (;;) {
    if (cancelled.load()) return PortDevice::kCancelled;
    if (LeftMs(deadline) <= 0) return PortDevice::kTimedOut;
    const int r = SelectOnce(S(socket_), false, deadline);
    if (r < 0) return Lost(-r);
    if (r > 0) return 0;
  }
}

int NetSocket::Close() {
  int code = 0;
  // The exchange makes a second Close, such as the destructor's, do nothing. The socket goes
  // before the event it signals, and the event is released even when closing the socket fails.
  if (socket_ != -1 && ::closesocket(S(std::exchange(socket_, -1))) != 0) code = ::WSAGetLastError();
  if (event_) ::WSACloseEvent(reinterpret_cast<WSAEVENT>(std::exchange(event_, 0)));
  return code;
}

}  // namespace qrv
