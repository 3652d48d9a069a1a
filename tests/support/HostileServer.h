#pragma once
// A device server of the test's own on 127.0.0.1 that misbehaves as told: it accepts one
// connection, agrees to the COM-PORT-OPTION (or never does), answers SET-BAUDRATE with the rate
// asked for, another one or not at all, and then sends its head once and its flood for ever (or
// until the connection ends). What the client sends is read and thrown away, so that the client's
// writes never wait on it; only whether the client asked for the option and the speed is kept.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/Loopback.h"

namespace qrv::testsupport {

class HostileServer {
public:
  struct Behaviour {
    bool agrees = true;  // answers the client's WILL COM-PORT-OPTION with DO
    // How SET-BAUDRATE is answered: with the rate asked for (nullopt), or with this one.
    std::optional<std::uint32_t> baud;
    bool answersBaud = true;
    // When the head and the flood begin: at once after the connection is accepted, or only once
    // the speed is answered (or would have been).
    bool sendsAtOnce = false;
    std::string head;   // sent once
    std::string flood;  // then sent again and again; empty: nothing
    bool closesAfterHead = false;  // the server ends the connection once the head is out
  };

  // One that opens as ser2net does, then sends head once and flood for ever.
  static Behaviour AfterOpen(std::string head, std::string flood) {
    Behaviour b;
    b.head = std::move(head);
    b.flood = std::move(flood);
    return b;
  }
  // One that never agrees, and sends head and flood from the start.
  static Behaviour NeverAgreeing(std::string head, std::string flood) {
    Behaviour b = AfterOpen(std::move(head), std::move(flood));
    b.agrees = false;
    b.sendsAtOnce = true;
    return b;
  }
  // piece again and again, some 64 KiB of it: a flood.
  static std::string Repeated(const std::string& piece) {
    std::string s;
    while (s.size() < 64 * 1024) s += piece;
    return s;
  }
  static std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
  }
  // The floods of the drills: an endless subnegotiation (its head), negotiation that never ends.
  static std::string EndlessSubnegotiation() { return Bytes({255, 250, 44, 1}); }
  static std::string Negotiation() {
    return Repeated(Bytes({255, 251, 1, 255, 253, 24, 255, 252, 3, 255, 254, 0, 255, 251, 3, 255, 253, 0}));
  }

  explicit HostileServer(Behaviour behaviour) : b_(std::move(behaviour)) {
    listener_ = LoopbackListener(1, port_, true);
    if (listener_ < 0) throw std::runtime_error("no loopback listener");
    thread_ = std::thread([this] { Serve(); });
  }
  ~HostileServer() {
    quit_ = true;
    thread_.join();
    ::close(listener_);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  int port() const { return port_; }
  std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  // Bytes of the head and the flood that the client's socket has taken.
  std::uint64_t sent() const { return sent_.load(); }
  // The client has closed its end (the server saw the connection end).
  bool ended() const { return ended_.load(); }

private:
  void Serve() {
    pollfd p{listener_, POLLIN, 0};
    while (!quit_ && ::poll(&p, 1, 20) == 0) {
    }
    if (quit_) return;
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) return;
    std::string heard;  // the last bytes heard, enough to find the two requests in
    std::string out;    // what is to go out next
    bool agreed = false, baudDone = false, sending = b_.sendsAtOnce, headQueued = false;
    char buf[65536];
    while (!quit_) {
      if (sending && !headQueued) {
        out += b_.head;
        headQueued = true;
      }
      if (sending && out.empty() && headQueued) {
        if (b_.closesAfterHead) break;
        out = b_.flood;
      }
      pollfd q{c, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      if (q.revents & POLLIN) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (n > 0) heard.append(buf, static_cast<std::size_t>(n));
        if (b_.agrees && !agreed && heard.find(Bytes({255, 251, 44})) != std::string::npos) {
          agreed = true;
          out.insert(0, Bytes({255, 253, 44}));
        }
        // SET-BAUDRATE: IAC SB 44 1, four bytes (none of them 255 at the rates asked here), IAC SE.
        const std::size_t at = heard.find(Bytes({255, 250, 44, 1}));
        if (agreed && !baudDone && at != std::string::npos && heard.size() >= at + 10) {
          baudDone = true;
          if (b_.answersBaud) {
            std::string value = heard.substr(at + 4, 4);
            if (b_.baud) {
              const std::uint32_t r = *b_.baud;
              value = Bytes({static_cast<int>(r >> 24 & 0xFF), static_cast<int>(r >> 16 & 0xFF),
                             static_cast<int>(r >> 8 & 0xFF), static_cast<int>(r & 0xFF)});
            }
            out += Bytes({255, 250, 44, 101}) + value + Bytes({255, 240});
          }
          sending = true;
        }
        if (heard.size() > 4096) heard.erase(0, heard.size() - 64);
      }
      if (!out.empty() && (q.revents & POLLOUT)) {
        const ssize_t w = ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
        if (w < 0 && errno != EAGAIN && errno != EINTR) break;
        if (w > 0) {
          out.erase(0, static_cast<std::size_t>(w));
          if (sending) sent_ += static_cast<std::uint64_t>(w);
        }
      }
    }
    ended_ = !quit_;
    if (b_.closesAfterHead) {
      // The client closes too once it has read everything; then no end is left waiting
      // (TIME_WAIT), so that thousands of connections one after the other do not use up the ports.
      ::shutdown(c, SHUT_WR);
      for (pollfd q{c, POLLIN, 0}; !quit_;) {
        if (::poll(&q, 1, 20) <= 0) continue;
        if (::recv(c, buf, sizeof buf, 0) <= 0) break;
      }
      const linger abort{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(c);
  }

  Behaviour b_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> quit_{false};
  std::atomic<bool> ended_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace qrv::testsupport
