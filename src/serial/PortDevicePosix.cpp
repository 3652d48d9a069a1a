#include "PortDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "serial/LineSettings.h"
#include "serial/NetDevice.h"
#include "serial/PortMap.h"

namespace qrv {

namespace {
int ModemLine(int fd, unsigned long request, int line) {
  if (::ioctl(fd, request, &line) == 0) return 0;
  const int code = errno;
  // A device without modem lines (a pseudo-terminal) refuses; that is not a fault.
  return code == ENOTTY || code == EINVAL ? 0 : code;
}

// How often a write wait looks whether writes were cancelled: soon enough for a stop to feel
// immediate, rare enough to cost nothing while a line holds its bytes.
constexpr long long kCancelLookMs = 20;
}  // namespace

WriteCancel::WriteCancel() = default;
WriteCancel::~WriteCancel() = default;
void WriteCancel::Cancel() noexcept { cancelled_.store(true); }
void WriteCancel::Allow() noexcept { cancelled_.store(false); }

std::string PortDevice::Name(const std::string& deviceDir, int port) { return PortDevicePath(deviceDir, port); }

std::string PortDevice::SystemText(int code) {
  if (IsNetCode(code)) return NetText(code);
  char buf[256];
  return ::strerror_r(code, buf, sizeof buf);
}

std::string PortDevice::OpenRemedy(int code, const std::string& device) {
  if (code != EACCES && code != EPERM) return {};
  return "You may not open " + device + ": " + PortAccessRemedy(device);
}

std::uint64_t PortDevice::AbortsAsked() { return 0; }

bool PortDevice::Missing(int code) { return code == ENOENT; }

bool PortDevice::NotSerial(int code) { return code == ENOTTY; }

// Open's lock, and TIOCEXCL of a holder that does not lock, both refuse with EBUSY.
bool PortDevice::Busy(int code) { return code == EBUSY; }

// The device that the number stands for here: comN's link or /dev/ttyS<N-1>.
const bool PortDevice::kNameTellsMore = true;

bool PortDevice::Gone(int code) { return code == EIO || code == ENXIO || code == ENODEV || code == netcode::kLost; }

const int PortDevice::kNotOpen = EBADF;
const int PortDevice::kCancelled = ECANCELED;
const int PortDevice::kTimedOut = ETIMEDOUT;

namespace {

// One write loop on the descriptor. The wait for room ends with ETIMEDOUT at the deadline,
// which a write that takes bytes moves on when the bound is on progress.
int WriteLoop(int fd, const char* bytes, std::size_t n, long long boundMs, bool boundOnProgress,
              const std::atomic<bool>& cancelled) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  std::size_t done = 0;
  while (done < n) {
    if (cancelled.load()) return ECANCELED;
    const ssize_t w = ::write(fd, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      if (boundOnProgress) deadline = Clock::now() + std::chrono::milliseconds(boundMs);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return errno;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kCancelLookMs)));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0 && !(p.revents & POLLOUT)) return EIO;  // hung up or failed: no room will come
  }
  return 0;
}

// The local kind: a terminal device over termios, locked against every other holder.
class TerminalDevice final : public PortDevice {
public:
  TerminalDevice(int fd, const std::atomic<bool>& cancelled) : fd_(fd), cancelled_(cancelled) {}
  ~TerminalDevice() override {
    if (fd_ != -1) ::close(fd_);
  }

  std::intptr_t Native() const noexcept override { return fd_; }
  bool IsNetwork() const noexcept override { return false; }
  // The terminal driver keeps queues of its own; there are no sizes to ask for.
  int SetQueueSizes(int, int) override { return 0; }
  int ApplyLineSettings(int baud) override { return qrv::ApplyLineSettings(fd_, baud); }
  int SetDtr(bool raised) override { return ModemLine(fd_, raised ? TIOCMBIS : TIOCMBIC, TIOCM_DTR); }
  int SetRts(bool raised) override { return ModemLine(fd_, raised ? TIOCMBIS : TIOCMBIC, TIOCM_RTS); }
  // poll() watches the descriptor as it is: there is no event mask to set.
  int WatchLineEvents(bool) override { return 0; }
  int Purge() override { return ::tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno; }

  int Close() override {
    const int fd = std::exchange(fd_, -1);
    ::ioctl(fd, TIOCNXCL);  // a courtesy to the next holder; the last close clears it anyway
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
  }

  int Write(const char* bytes, std::size_t n, long long boundMs) override {
    return WriteLoop(fd_, bytes, n, boundMs, false, cancelled_);
  }
  int WriteWhole(const char* bytes, std::size_t n, long long stallMs) override {
    return WriteLoop(fd_, bytes, n, stallMs, true, cancelled_);
  }

  int Read(char* bytes, std::size_t n, std::size_t& got) override {
    got = 0;
    // Non-blocking with no read timeouts: the read completes at once, possibly with nothing.
    for (;;) {
      const ssize_t r = ::read(fd_, bytes, n);
      if (r >= 0) {
        got = static_cast<std::size_t>(r);
        return 0;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN ? 0 : errno;
    }
  }

private:
  int fd_;
  const std::atomic<bool>& cancelled_;
};

}  // namespace

std::unique_ptr<PortDevice> OpenLocalDevice(const std::string& name, const WriteCancel& cancel, int& code) {
  code = 0;
  // Non-blocking, so that a FIFO (or anything else that is no terminal) cannot hold the open;
  // it is refused here, not found out later by line settings that fail and writes that wait.
  const int f = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (f < 0) {
    code = errno;
    return nullptr;
  }
  if (!::isatty(f)) {
    ::close(f);
    code = ENOTTY;
    return nullptr;
  }
  // The lock refuses a second holder even when that runs as root; TIOCEXCL refuses
  // programs that open without locking.
  int refused = 0;
  if (::flock(f, LOCK_EX | LOCK_NB) != 0)
    refused = errno == EWOULDBLOCK ? EBUSY : errno;
  else if (::ioctl(f, TIOCEXCL) != 0)
    refused = errno;
  if (refused) {
    ::close(f);
    code = refused;
    return nullptr;
  }
  return std::make_unique<TerminalDevice>(f, cancel.Flag());
}

}  // namespace qrv
