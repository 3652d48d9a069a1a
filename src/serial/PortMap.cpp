#include "PortMap.h"

#include "PortsPresent.h"
#include "serial/NetAddress.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace qrv {

namespace {

namespace fs = std::filesystem;

std::string Entry(const std::string& deviceDir, int port) { return deviceDir + "com" + std::to_string(port); }

// Follows links, so a link to a character device counts; a path that cannot be examined does not.
bool IsCharDevice(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The canonical name of what path leads to; empty when it leads nowhere.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The found name points into buffer, so it is copied into the result before buffer goes. A group
// without a name is given by its number.
std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

// Looks up the effective user, the one DescribePort's access check is about.
std::string UserName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return "$USER";
}

// What the link at path says it leads to; empty for no link.
std::string LinkTarget(const std::string& path) {
  std::vector<char> buf(PATH_MAX);
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

// A link's relative target is resolved from the link's own directory, not the caller's, so
// LinkPort needs the full path.
std::string Absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return ec ? path : (cwd / path).string();
}

}  // namespace

// Membership of the group that may open the device (dialout for serial ports on Debian).
std::string PortAccessRemedy(const std::string& device) {
  struct stat st {};
  // Both group bits must be set: mode 0660 leaves 0060 and names the group, while 0640 leaves 0040
  // and gets the general advice, since joining would not allow writing.
  if (::stat(device.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
    const std::string group = GroupName(st.st_gid);
    return "join the group " + group + " (sudo adduser " + UserName() + " " + group + ", then log in again)";
  }
  return "it needs read and write permission for you";
}

std::string PortDevicePath(const std::string& deviceDir, int port) {
  if (std::string address = AddressOfPort(port); !address.empty()) return address;
  const std::string entry = Entry(deviceDir, port);
  struct stat st {};
  if (::lstat(entry.c_str(), &st) == 0) {
    // A link to a network port leads nowhere in the file system: its target is the address.
    if (std::string target = LinkTarget(entry); IsNetAddress(target)) return target;
    return entry;
  }
  return "/dev/ttyS" + std::to_string(port - 1);
}

PortInfo DescribePort(const std::string& deviceDir, int port) {
  PortInfo info;
  info.port = port;
  info.device = PortDevicePath(deviceDir, port);
  struct stat st {};
  if (info.device.starts_with(deviceDir) && ::lstat(info.device.c_str(), &st) == 0) {
    info.entry = info.device;
    if (S_ISLNK(st.st_mode)) info.target = LinkTarget(info.entry);
  }
  if (IsNetAddress(info.device)) {
    // A network port: whether it answers is found out by opening it.
    if (AddressOfPort(port).empty()) {
      info.entry = Entry(deviceDir, port);
      info.target = info.device;
    }
    info.network = info.present = info.mayOpen = true;
    if (const OrRefusal<NetAddress> address = ParseNetAddress(info.device); !address) {
      info.problem = address.refusal();
      info.present = info.mayOpen = false;
    }
    return info;
  }
  struct stat dev {};
  const bool exists = ::stat(info.device.c_str(), &dev) == 0;
  info.present = exists && S_ISCHR(dev.st_mode);
  info.mayOpen = info.present && ::faccessat(AT_FDCWD, info.device.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  if (!info.entry.empty() && info.target.empty() && !info.present) {
    info.problem = info.entry + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "a file") +
                   ", not a link to a device: remove it, or replace it with fwbtool ports --link " +
                   std::to_string(port) + " DEVICE";
  } else if (!info.target.empty() && !exists) {
    info.problem = "the link leads nowhere (" + info.target +
                   " does not exist): plug the adapter in, or make Com " + std::to_string(port) +
                   " another device with fwbtool ports --link " + std::to_string(port) + " DEVICE";
  } else if (exists && !info.present) {
    info.problem = (info.target.empty() ? info.device : info.target) + " is not a character device (a serial port is one, e.g. /dev/ttyUSB0)";
  } else if (info.present && !info.mayOpen) {
    info.problem = "you may not open it: " + PortAccessRemedy(info.device);
  }
  return info;
}

std::string PortSummary(const PortInfo& info) {
  std::string line = "Com " + std::to_string(info.port) + ": ";
  line += info.target.empty() ? info.device : info.entry + " -> " + info.target;
  if (info.problem) return line + ", " + *info.problem;
  if (info.network) return line + ", a serial device server's port on the network";
  if (!info.present) return line + ", not present";
  return line + ", present, you may open it";
}

std::vector<SerialDevice> UnreachedSerialDevices(const std::string& deviceDir, const std::string& devRoot) {
  std::set<std::string> reached;
  for (int port = kFirstPort; port <= kLastPort; ++port) {
    const std::string real = RealPath(PortDevicePath(deviceDir, port));
    if (!real.empty()) reached.insert(real);
  }
  // Above 19 only ports with an entry count, so a /dev/ttyS fallback is not taken as reached
  // there.
  for (const PresentPort& p : PresentPorts(deviceDir, kLastPort + 1)) {
    const std::string real = RealPath(PortDevicePath(deviceDir, p.port));
    if (!real.empty()) reached.insert(real);
  }
  std::vector<SerialDevice> byId, plain;
  std::set<std::string> named;  // devices that have a by-id name
  std::error_code ec;
  // With ec, a missing by-id directory gives an empty loop instead of an exception.
  for (const auto& e : fs::directory_iterator(fs::path(devRoot) / "serial/by-id", ec)) {
    const std::string path = e.path().string();
    const std::string real = RealPath(path);
    if (real.empty() || !IsCharDevice(real)) continue;
    named.insert(real);
    if (!reached.contains(real)) byId.push_back({path, real});
  }
  for (const auto& e : fs::directory_iterator(fs::path(devRoot), ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("ttyUSB") && !name.starts_with("ttyACM")) continue;
    const std::string path = e.path().string();
    const std::string real = RealPath(path);
    if (real.empty() || !IsCharDevice(real) || named.contains(real) || reached.contains(real)) continue;
    plain.push_back({path, real});
  }
  auto byPath = [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; };
  // Directory order is unspecified; sorting each group separately keeps the by-id names in front.
  std::sort(byId.begin(), byId.end(), byPath);
  std::sort(plain.begin(), plain.end(), byPath);
  byId.insert(byId.end(), plain.begin(), plain.end());
  return byId;
}

std::optional<std::string> LinkPort(const std::string& deviceDir, int port, const std::string& device) {
  const std::string com = "Com " + std::to_string(port);
  if (port < kFirstPort || port > kHighestPort) return "port must be a number from 1 to 255, not " + std::to_string(port);
  const bool network = IsNetAddress(device);
  if (network) {
    if (const OrRefusal<NetAddress> address = ParseNetAddress(device); !address)
      return "cannot link " + com + ": " + *address.refusal();
  }
  // A network port's link leads to its address, which is no file.
  const std::string target = network ? device : Absolute(device);
  struct stat st {};
  if (!network && ::stat(target.c_str(), &st) != 0) {
    const std::string why = errno == ENOENT ? "there is no such device (is the adapter plugged in?)" : std::strerror(errno);
    return "cannot link " + com + " to " + target + ": " + why;
  }
  if (!network && !S_ISCHR(st.st_mode))
    return "cannot link " + com + " to " + target + ": it is not a character device (a serial port is one, e.g. /dev/ttyUSB0)";
  std::string dir = deviceDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    return "cannot create the port directory " + dir + ": " + std::strerror(errno);
  const std::string entry = Entry(deviceDir, port);
  if (::lstat(entry.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    return "cannot link " + com + " to " + target + ": " + entry + " is there and is no link; it is left as it is (remove it first)";
  // A new link beside the old one, then renamed over it: the port is never missing meanwhile.
  const std::string fresh = entry + ".new" + std::to_string(::getpid());
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), entry.c_str()) != 0) {
    const int err = errno;
    ::unlink(fresh.c_str());
    return "cannot create the link " + entry + ": " + std::strerror(err);
  }
  return std::nullopt;
}

std::optional<std::string> UnlinkPort(const std::string& deviceDir, int port) {
  const std::string entry = Entry(deviceDir, port);
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0) return "Com " + std::to_string(port) + " has no link " + entry + " to take away";
  if (!S_ISLNK(st.st_mode)) return entry + " is no link; it is left as it is";
  if (::unlink(entry.c_str()) != 0) return "cannot remove " + entry + ": " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace qrv
