#pragma once
// TCP on this machine's loopback for the tests of network ports: ports of a test's own, for its
// device server or for no one to listen on, and a listener that never accepts, whose full queue
// leaves a further connect unanswered (the loopback's stand-in for a device server that never
// answers).
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qrv::testsupport {

// Whether 127.0.0.1 (or ::1) and port can be bound just now: nothing listens there, nothing is
// bound there, no connection of it lingers.
inline bool LoopbackPortUnused(int port, bool v6) {
  const int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return v6 && errno == EAFNOSUPPORT;  // no IPv6 here: nothing can listen on ::1
  int bound = -1;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  const bool unused = bound == 0 || (v6 && errno == EADDRNOTAVAIL);
  ::close(s);
  return unused;
}

// A TCP port of the loopback reserved for this test process, unused when given: its device
// server or fake listens there, or, left alone, no one does. A port the kernel picks and lets go
// is soon another's (a test running beside this one binds port 0 and gets it), so the ports come
// from outside the kernel's ephemeral range, which neither binding to port 0 nor connecting takes
// from, and a lock file under /tmp, held until the process ends, keeps each to one process of
// every test run on this machine. -1 when none is left.
inline int FreeLoopbackPort() {
  static std::mutex lock;
  static std::vector<int> held;  // the lock files, open for the process's life
  static unsigned next = static_cast<unsigned>(::getpid()) * 2654435761u;
  const std::lock_guard<std::mutex> guard(lock);
  int low = 32768, high = 60999;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  constexpr int kFirst = 10000, kLast = 65535;
  std::vector<int> ports;
  for (int port = kFirst; port <= kLast; ++port) {
    if (port < low || port > high) ports.push_back(port);
  }
  const std::string dir = "/tmp/qrv-test-ports";
  if (::mkdir(dir.c_str(), 01777) == 0) ::chmod(dir.c_str(), 01777);
  for (std::size_t tried = 0; tried < ports.size(); ++tried) {
    const int port = ports[next++ % ports.size()];
    const std::string name = dir + "/" + std::to_string(port);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !LoopbackPortUnused(port, false) || !LoopbackPortUnused(port, true)) {
      ::close(fd);
      continue;
    }
    held.push_back(fd);
    return port;
  }
  return -1;
}

// A TCP listener on 127.0.0.1 at a port the kernel picks, which port is set to; -1 when there is
// none. With reuse, the port may be one whose earlier connections are still in TIME_WAIT.
inline int LoopbackListener(int backlog, int& port, bool reuse = false) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (s >= 0 && reuse) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

// Whether something listens on the loopback's TCP port: probed in /proc, so that no connection of
// the probe's takes a device server's one line.
inline bool LoopbackListening(int port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  std::ifstream tcp("/proc/net/tcp");
  for (std::string line; std::getline(tcp, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.ends_with(hex) && state == "0A") return true;
  }
  return false;
}

// Whether process pid listens on the loopback's TCP port with a socket of its own.
inline bool LoopbackListeningBy(int port, pid_t pid) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  std::vector<std::string> sockets;
  std::ifstream tcp("/proc/net/tcp");
  for (std::string line; std::getline(tcp, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local.ends_with(hex) && state == "0A") sockets.push_back("socket:[" + inode + "]");
  }
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (std::find(sockets.begin(), sockets.end(), target) != sockets.end()) return true;
  }
  return false;
}

// Reserves `count` ports (FreeLoopbackPort), has start() start a device server listening at them
// (its process id the result) and waits until it listens at every one. One that could not
// listen at a port (ser2net runs on after "Unable to startup network port"; or another program
// took it meanwhile) is ended by stop() and tried again at other ports. The ports; none, with
// why in `why`, when it never listened.
inline std::vector<int> ListeningAtReservedPorts(int count, const std::function<pid_t(const std::vector<int>&)>& start,
                                                 const std::function<std::string()>& log,
                                                 const std::function<void()>& stop, std::string& why) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::vector<int> ports;
    for (int k = 0; k < count; ++k) ports.push_back(FreeLoopbackPort());
    if (std::find(ports.begin(), ports.end(), -1) != ports.end()) {
      why = "no loopback port left to reserve";
      return {};
    }
    const pid_t server = start(ports);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (std::all_of(ports.begin(), ports.end(), [&](int port) { return LoopbackListeningBy(port, server); }))
        return ports;
      why = log();
      if (why.find("Unable to startup network port") != std::string::npos) break;
      if (std::chrono::steady_clock::now() > deadline) {
        why = "the device server does not listen after 10 s: " + why;
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
  }
  why = "the device server could not listen at three sets of ports: " + why;
  return {};
}

// Listens on 127.0.0.1 with the smallest queue and fills it with connections of its own, so
// that the kernel drops every further SYN: a connect to port() waits unanswered.
class SilentListener {
public:
  SilentListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 4; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    ::usleep(100 * 1000);  // the queue's own connections complete
  }
  ~SilentListener() {
    for (int c : fillers_) ::close(c);
    if (listener_ >= 0) ::close(listener_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

private:
  int listener_ = -1;
  int port_ = -1;
  std::vector<int> fillers_;
};

}  // namespace qrv::testsupport
