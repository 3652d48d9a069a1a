/*
 * Opens a pseudo-terminal pair with POSIX calls and manages a symbolic link to a path given by the
 * caller. Both descriptors live as long as the PseudoTerminal or until hangUp(), and the speed and
 * unread-byte queries go through the device-side one. DeviceLink works on the file system alone
 * and holds no descriptor, so a link can outlast the terminal it names.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace qrv::modem {

namespace fs = std::filesystem;

namespace {
// Reads errno as it throws, so call it straight after the failed call, before anything else can
// change errno.
[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }
}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  try {
    if (::grantpt(master_) != 0) Fail("grantpt");
    if (::unlockpt(master_) != 0) Fail("unlockpt");
    char name[128];
    if (int err = ::ptsname_r(master_, name, sizeof name); err != 0) {
      // ptsname_r returns its error number, while Fail looks in errno.
      errno = err;
      Fail("ptsname_r");
    }
    deviceName_ = name;
    device_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device_ < 0) Fail(name);
    termios tio{};
    if (::tcgetattr(device_, &tio) != 0) Fail("tcgetattr");
    // Raw before anyone else opens it: an upload command must not be echoed back.
    ::cfmakeraw(&tio);
    if (::tcsetattr(device_, TCSANOW, &tio) != 0) Fail("tcsetattr");
    int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the descriptors opened
    // so far are closed here.
    hangUp();
    throw;
  }
}

PseudoTerminal::~PseudoTerminal() { hangUp(); }

int PseudoTerminal::unreadByDevice() const {
  int count = 0;
  if (device_ < 0 || ::ioctl(device_, FIONREAD, &count) != 0) return 0;
  return count;
}

namespace {
struct Rate {
  speed_t code;
  int baud;
};
// The termios codes need not equal the rates they stand for, so both directions go through this
// table: setSpeed(9600) stores B9600, and speed() turns that back into 9600.
constexpr Rate kRates[] = {{B50, 50},       {B75, 75},       {B110, 110},       {B134, 134},       {B150, 150},
                           {B200, 200},     {B300, 300},     {B600, 600},       {B1200, 1200},     {B1800, 1800},
                           {B2400, 2400},   {B4800, 4800},   {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                           {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
}  // namespace

int PseudoTerminal::speed() const {
  termios tio{};
  if (device_ < 0 || ::tcgetattr(device_, &tio) != 0) return 0;
  const speed_t code = ::cfgetospeed(&tio);
  for (const Rate& r : kRates) {
    if (r.code == code) return r.baud;
  }
  return 0;
}

// A rate that is not in the table leaves the speed as it was, without an error.
void PseudoTerminal::setSpeed(int baud) {
  termios tio{};
  if (::tcgetattr(device_, &tio) != 0) Fail("tcgetattr");
  for (const Rate& r : kRates) {
    if (r.baud == baud) ::cfsetspeed(&tio, r.code);
  }
  if (::tcsetattr(device_, TCSANOW, &tio) != 0) Fail("tcsetattr");
}

// Resetting both descriptors to -1 makes a second call harmless, such as the destructor's after an
// explicit hangUp().
void PseudoTerminal::hangUp() {
  if (master_ >= 0) ::close(master_);
  if (device_ >= 0) ::close(device_);
  master_ = device_ = -1;
}

DeviceLink::DeviceLink(std::string linkPath, std::string target)
    : path_(std::move(linkPath)), target_(std::move(target)) {
  std::error_code ec;
  fs::path link(path_);
  // symlink_status does not follow the link, so one whose target is gone still counts as a link
  // and is replaced.
  auto status = fs::symlink_status(link, ec);
  if (fs::is_symlink(status)) {
    // remove returning false with no error means the link had already vanished, which is fine.
    if (!fs::remove(link, ec) && ec) throw std::runtime_error(path_ + ": " + ec.message());
  } else if (fs::exists(status)) {
    throw std::runtime_error(path_ + ": exists and is not a symbolic link; not replaced");
  }
  if (link.has_parent_path()) {
    fs::create_directories(link.parent_path(), ec);
    if (ec) throw std::runtime_error(link.parent_path().string() + ": " + ec.message());
  }
  fs::create_symlink(target_, link, ec);
  if (ec) throw std::runtime_error(path_ + ": " + ec.message());
  made_ = true;
}

void DeviceLink::remove() noexcept {
  if (!made_) return;
  made_ = false;
  std::error_code ec;
  fs::path link(path_);
  // Another simulator may have taken the name over since; its link stays.
  if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == fs::path(target_))
    fs::remove(link, ec);
}

}  // namespace qrv::modem
