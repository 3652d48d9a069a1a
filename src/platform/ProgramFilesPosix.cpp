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

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}
}  // namespace

WritableFiles WritableFilesDir(const std::string& programDir) {
  // The effective ids decide, as they decide whether a file can be created there.
  const bool writable = ::faccessat(AT_FDCWD, programDir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (writable && !DirectoryExists(ShareDir(programDir))) return {WithSlash(programDir), false};
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored.
  std::string dataHome;
  if (xdg != nullptr && xdg[0] == '/') {
    dataHome = xdg;
  } else {
    const std::string home = HomeDir();
    dataHome = (home == "/" ? std::string() : home) + "/.local/share";
  }
  return {WithSlash(dataHome) + kDataDirName + "/", true};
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
