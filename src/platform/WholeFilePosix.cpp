#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

#include "platform/FileError.h"
#include "platform/WholeFile.h"

namespace qrv {

bool NameTaken(const FileError& error) { return error.code() == EEXIST; }

void MoveOver(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw FileError::fromSystemCode(errno, to);
}

bool MoveToFreeName(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // A file system that cannot rename without replacing: a second name made exclusively, then the
  // first let go.
  if (errno != EINVAL && errno != ENOSYS) throw FileError::fromSystemCode(errno, to);
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw FileError::fromSystemCode(errno, to);
  }
  ::unlink(from.c_str());
  return true;
}

namespace {

std::string ReadSmallFile(const char* path) {
  std::string text;
  if (std::FILE* f = std::fopen(path, "re")) {
    char buffer[1024];
    text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  return text;
}

// When process `pid` started, in clock ticks since the boot (field 22 of /proc/PID/stat, which
// follows the name in parentheses that may hold anything).
std::optional<unsigned long long> StartOf(unsigned long long pid) {
  const std::string stat = ReadSmallFile(("/proc/" + std::to_string(pid) + "/stat").c_str());
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name + 1));
  std::string field;
  for (int i = 3; i < 22 && fields >> field;) ++i;
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

}  // namespace

const Maker& ThisMaker() {
  static const Maker maker = [] {
    Maker m;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) m.host = host;
    // Start times count from the boot: the boot's identity says which boot they are of.
    const std::string boot = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    m.boot = boot.size() >= 8 && boot.find_first_not_of("0123456789abcdef") >= 8 ? boot.substr(0, 8) : "0";
    m.pid = static_cast<unsigned long long>(::getpid());
    m.start = StartOf(m.pid).value_or(0);
    return m;
  }();
  return maker;
}

bool MakerEnded(const Maker& maker) {
  if (maker.boot != ThisMaker().boot) return true;  // the machine has restarted since
  if (maker.pid == 0 || maker.pid > static_cast<unsigned long long>(INT_MAX)) return false;
  const pid_t pid = static_cast<pid_t>(maker.pid);
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // Another user's process of that number is told apart by its start time where it can be read.
  const std::optional<unsigned long long> start = StartOf(maker.pid);
  return start && *start != maker.start;
}

std::string CreatePrivateFolder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  RemoveEndedPrivateFolders(base.string());
  // Made 0700 under a name nobody had (mkdir refuses a name that is taken, a link included).
  std::mt19937_64 random{std::random_device{}()};
  const std::string stem = (base / (kPrivateFolderPrefix + MakerTag(ThisMaker()))).string();
  for (int attempt = 0;; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    const std::string name = stem + suffix;
    if (::mkdir(name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST || attempt == 99) throw FileError::fromSystemCode(errno, name);
  }
}

}  // namespace qrv
