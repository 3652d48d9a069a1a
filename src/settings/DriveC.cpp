#include "DriveC.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/Paths.h"

namespace qrv {

namespace {

using Parts = std::vector<std::string>;

bool isDosSeparator(char c) { return c == '\\' || c == '/'; }

// Adds the components of text to parts: empty ones and "." are dropped, ".." takes one
// back but never below the root the parts hang from.
void appendComponents(Parts& parts, const std::string& text, bool (*isSeparator)(char)) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = pos;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    std::string part = text.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    pos = end + 1;
  }
}

bool isSlash(char c) { return c == '/'; }

std::string currentDir() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The components of path below root, when path is root or lies under it.
std::optional<Parts> below(const Parts& path, const Parts& root) {
  if (path.size() < root.size()) return std::nullopt;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (path[i] != root[i]) return std::nullopt;
  }
  return Parts(path.begin() + static_cast<std::ptrdiff_t>(root.size()), path.end());
}

}  // namespace

std::vector<std::string> LinuxPathParts(const std::string& linuxPath) {
  Parts parts;
  if (linuxPath.empty() || linuxPath[0] != '/') appendComponents(parts, currentDir(), isSlash);
  appendComponents(parts, linuxPath, isSlash);
  return parts;
}

// The home directory also counts under the name a link leads to, as the current directory
// reports it that way.
std::optional<std::vector<std::string>> DriveCParts(const std::string& linuxPath) {
  const Parts path = LinuxPathParts(linuxPath);
  const std::string home = HomeDir();
  if (auto rest = below(path, LinuxPathParts(home))) return rest;
  if (char* real = ::realpath(home.c_str(), nullptr)) {
    const Parts realHome = LinuxPathParts(real);
    std::free(real);
    return below(path, realHome);
  }
  return std::nullopt;
}

std::optional<std::string> DosToLinux(const std::string& dosName) {
  const std::string home = JoinPath("/", LinuxPathParts(HomeDir()), '/');
  Parts parts;  // below the home directory, or below "/" for a name off drive C
  // Which root the parts hang from is decided at the end instead of by reassigning a root
  // string: GCC 12 at -O3 warns falsely (-Wrestrict) on assigning "/" over a copy of home.
  bool offDriveC = false;
  std::string rest = dosName;
  const bool rooted = !dosName.empty() && isDosSeparator(dosName[0]);
  if (dosName.size() >= 2 && dosName[1] == ':') {
    if (dosName[0] != 'C' && dosName[0] != 'c') return std::nullopt;
    rest = dosName.substr(2);
    if (rest.empty() || !isDosSeparator(rest[0])) parts = DriveCParts(currentDir()).value_or(Parts{});
  } else if (rooted) {
    // A network name, or the root of a current directory on another drive, is not ours.
    if (dosName.size() >= 2 && isDosSeparator(dosName[1])) return std::nullopt;
    if (!DriveCParts(currentDir())) return std::nullopt;
  } else if (auto onC = DriveCParts(currentDir())) {
    parts = std::move(*onC);
  } else {
    offDriveC = true;
    parts = LinuxPathParts(currentDir());
  }
  appendComponents(parts, rest, isDosSeparator);
  return ResolveCaseBlind(JoinPath(offDriveC ? std::string("/") : home, parts, '/'));
}

std::optional<std::string> LinuxToDos(const std::string& linuxPath) {
  auto parts = DriveCParts(linuxPath);
  if (!parts) return std::nullopt;
  return JoinPath("C:\\", *parts, '\\');
}

}  // namespace qrv
