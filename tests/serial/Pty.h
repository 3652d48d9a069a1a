#pragma once
// A pseudo-terminal for the serial tests: the test holds the master end and reaches the slave
// through a link in a temporary dosdevices directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace serial_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal; the test keeps both ends open, the slave one to look at its settings.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;

  Pty() {
    char name[128];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    path = name;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  ~Pty() {
    CloseMaster();
    ::close(slave);
  }
  void CloseMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What arrives at the master within about 5 s, up to n bytes.
  std::string Receive(std::size_t n) const {
    std::string got;
    const auto end = Clock::now() + 5s;
    while (got.size() < n && Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t r = ::read(master, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }
  // Characters waiting to be read on the slave side.
  int Queued() const {
    int n = 0;
    ::ioctl(slave, TIOCINQ, &n);
    return n;
  }
  bool WaitQueued(int n) const {
    const auto end = Clock::now() + 5s;
    while (Queued() < n) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // Holds the line's output, as a device does that takes no more bytes.
  void StopOutput() const { ASSERT_EQ(::tcflow(slave, TCOOFF), 0) << std::strerror(errno); }
  void ResumeOutput() const { ASSERT_EQ(::tcflow(slave, TCOON), 0) << std::strerror(errno); }
  // Reads and drops what reaches the master until nothing more comes for 100 ms.
  void Drain() const {
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) return;
      char buf[4096];
      if (::read(master, buf, sizeof buf) <= 0) return;
    }
  }
};

}  // namespace serial_test
