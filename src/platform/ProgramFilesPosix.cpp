#include "ProgramFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/FileError.h"
#include "platform/Paths.h"

namespace qrv {

namespace {
// <prefix>/share/qrv750-upload/ of a program in <prefix>/bin/.
std::string ShareDir(const std::string& programDir) {
  return std::filesystem::path(programDir + "../share/" + kDataDirName + "/").lexically_normal().string();
}

// Whether this user may create files in dir, decided by creating one and removing it again:
// the rights alone do not tell a read-only mount or an ACL apart.
bool MayWriteInto(const std::string& dir) {
  const std::string probe = WithSeparator(dir) + ".qrv750-upload-" + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}
}  // namespace

WritableFiles WritableFilesDir(const std::string& programDir) {
  if (!DirectoryExists(ShareDir(programDir)) && MayWriteInto(programDir)) return {WithSeparator(programDir), false};
  return PerUserFiles();
}

WritableFiles PerUserFiles() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored.
  std::string dataHome;
  if (xdg != nullptr && xdg[0] == '/') {
    dataHome = xdg;
  } else {
    const std::string home = HomeDir();
    dataHome = (home == "/" ? std::string() : home) + "/.local/share";
  }
  return {WithSeparator(dataHome) + kDataDirName + "/", true};
}

WritableFiles WritableFilesDir() { return WritableFilesDir(ProgramDir()); }

void CreateWritableFilesDir(const WritableFiles& files) {
  if (!files.perUser) return;
  const std::string& dir = files.dir;
  // Each missing directory from the top down; one that exists already is taken as it is.
  for (std::size_t end = dir.find('/', 1); end != std::string::npos; end = dir.find('/', end + 1)) {
    const std::string part = dir.substr(0, end);
    if (::mkdir(part.c_str(), 0700) == 0 || (errno == EEXIST && DirectoryExists(part))) continue;
    const int err = errno == EEXIST ? ENOTDIR : errno;
    throw FileError("Cannot create the data directory " + dir + " (" + FileError::standardText(err) + ")", "",
                    err);
  }
}

std::string ProgramDataFile(const std::string& name, const std::string& programDir) {
  const std::string beside = ResolveCaseBlind(programDir + name);
  if (FileExists(beside)) return beside;
  const std::string installed = ResolveCaseBlind(ShareDir(programDir) + name);
  return FileExists(installed) ? installed : beside;
}

std::string ProgramDataFile(const std::string& name) { return ProgramDataFile(name, ProgramDir()); }

}  // namespace qrv
