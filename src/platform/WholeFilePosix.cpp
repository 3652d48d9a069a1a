#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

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

std::string CreatePrivateFolder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  // mkdtemp makes it 0700 under a name nobody had.
  std::string name = (base / "qrv750-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) throw FileError::fromSystemCode(errno, name);
  return name;
}

}  // namespace qrv
