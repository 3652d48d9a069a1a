#include "DriveC.h"

#include <pwd.h>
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

std::string join(const std::string& root, const Parts& parts, char separator) {
  std::string path = root;
  for (const std::string& part : parts) {
    if (path.empty() || path.back() != separator) path += separator;
    path += part;
  }
  return path;
}

std::string currentDir() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The components of an absolute or current-directory-relative Linux path, lexically.
Parts absoluteParts(const std::string& path) {
  Parts parts;
  if (path.empty() || path[0] != '/') appendComponents(parts, currentDir(), isSlash);
  appendComponents(parts, path, isSlash);
  return parts;
}

// The components of path below root, when path is root or lies under it.
std::optional<Parts> below(const Parts& path, const Parts& root) {
  if (path.size() < root.size()) return std::nullopt;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (path[i] != root[i]) return std::nullopt;
  }
  return Parts(path.begin() + static_cast<std::ptrdiff_t>(root.size()), path.end());
}

// Where a Linux path lies on drive C. A home directory reached through a symbolic link also
// counts under the name the link leads to, as the current directory reports it that way.
std::optional<Parts> onDriveC(const std::string& linuxPath) {
  const Parts path = absoluteParts(linuxPath);
  const std::string home = HomeDir();
  if (auto rest = below(path, absoluteParts(home))) return rest;
  if (char* real = ::realpath(home.c_str(), nullptr)) {
    const Parts realHome = absoluteParts(real);
    std::free(real);
    return below(path, realHome);
  }
  return std::nullopt;
}

}  // namespace

std::string HomeDir() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home.empty() ? std::string("/") : home;
}

std::optional<std::string> DosToLinux(const std::string& dosName) {
  const std::string home = join("/", absoluteParts(HomeDir()), '/');
  Parts parts;  // below the home directory, or below "/" for a name off drive C
  std::string root = home;
  std::string rest = dosName;
  const bool rooted = !dosName.empty() && isDosSeparator(dosName[0]);
  if (dosName.size() >= 2 && dosName[1] == ':') {
    if (dosName[0] != 'C' && dosName[0] != 'c') return std::nullopt;
    rest = dosName.substr(2);
    if (rest.empty() || !isDosSeparator(rest[0])) parts = onDriveC(currentDir()).value_or(Parts{});
  } else if (rooted) {
    // A network name, or the root of a current directory on another drive, is not ours.
    if (dosName.size() >= 2 && isDosSeparator(dosName[1])) return std::nullopt;
    if (!onDriveC(currentDir())) return std::nullopt;
  } else if (auto onC = onDriveC(currentDir())) {
    parts = std::move(*onC);
  } else {
    root = "/";
    parts = absoluteParts(currentDir());
  }
  appendComponents(parts, rest, isDosSeparator);
  return ResolveCaseBlind(join(root, parts, '/'));
}

std::optional<std::string> LinuxToDos(const std::string& linuxPath) {
  auto parts = onDriveC(linuxPath);
  if (!parts) return std::nullopt;
  return join("C:\\", *parts, '\\');
}

std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace qrv
