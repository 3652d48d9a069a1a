#include "WriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "FileError.h"

namespace qrv {

bool WriterLock::TryAcquire(const std::string& path) {
  Release();
  // Never through a link, nor waiting on a FIFO put there since the file was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw FileError::fromErrno(errno, path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    // Where the file system has no locks, the file is written without one.
    return err != EWOULDBLOCK;
  }
  handle_ = fd;
  return true;
}

void WriterLock::Release() noexcept {
  if (handle_ != -1) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace qrv
