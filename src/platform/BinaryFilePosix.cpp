/*
 * Reads and writes a file at an offset the object keeps itself, through pread() and pwrite(), so
 * the descriptor's own position plays no part. open() sets the offset to 0, seek() stores a
 * checked one, and transfers move it on by what was done. Moving an object hands its descriptor
 * over and leaves -1 behind, so one destructor closes it. System failures are thrown by fail()
 * under the current name.
 */
#include "BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "FileError.h"

namespace qrv {

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ::close(fd_);
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pos_(other.pos_), name_(std::move(other.name_)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  // Assigning an object to itself must not close the descriptor it is to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pos_ = other.pos_;
    name_ = std::move(other.name_);
  }
  return *this;
}

void BinaryFile::fail(int err) const { throw FileError::fromErrno(err, name_); }

void BinaryFile::requireOpen() const {
  // The runtime we stand in for calls this "File not open" (I/O error 103).
  if (fd_ < 0) throw FileError("File not open", name_, EBADF);
}

void BinaryFile::open(const std::string& path, Mode mode) {
  if (fd_ >= 0) close();
  // Set after close(), whose failure still names the old file, and before the new open, whose
  // failure names the new one. fd_ is set last, so a refused file leaves the object closed.
  name_ = path;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    // O_EXCL with O_CREAT refuses a name that exists, a symbolic link included.
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    // Not blocking, no terminal taken over: a FIFO or a device there is refused, not waited on.
    case Mode::OwnFile: flags |= O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY; break;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && mode == Mode::OwnFile && errno == ELOOP) throw OwnFileRefusal(path, OwnFileFault::Link);
  if (fd < 0) fail(errno);
  // Zeroed, so that when fstat() fails in OwnFile mode the type is not regular and the file is
  // refused.
  struct stat st {};
  // POSIX lets a directory be opened for reading, so it is refused here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail(EISDIR);
  }
  if (mode == Mode::OwnFile) {
    const bool regular = S_ISREG(st.st_mode);
    const bool mine = st.st_uid == ::geteuid();
    if (!regular || !mine) {
      ::close(fd);
      throw OwnFileRefusal(path, regular ? OwnFileFault::AnotherUsers : OwnFileFault::NotAFile);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  fd_ = fd;
  pos_ = 0;
}

void BinaryFile::close() {
  if (fd_ < 0) return;
  // Given up before the call, so that after a failing close the destructor does not close the same
  // number again, which may be another file's by then.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
}

void BinaryFile::seek(std::int64_t offset) {
  requireOpen();
  if (offset < 0 || offset > kMaxOffset) throw FileError::fromErrno(EINVAL, name_);
  // Nothing is asked of the system, so an offset beyond the end is accepted: a read there returns
  // 0.
  pos_ = offset;
}

std::int64_t BinaryFile::size() const {
  requireOpen();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno);
  return st.st_size;
}

std::size_t BinaryFile::read(void* buffer, std::size_t n) {
  requireOpen();
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  // One call may bring less than was asked: of 100 bytes, 60 and then 40. Only a return of 0 means
  // the end.
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, pos_);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
    pos_ += r;
  }
  return done;
}

void BinaryFile::write(const void* buffer, std::size_t n) {
  requireOpen();
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, pos_);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // Without this, a call that takes nothing would be repeated for ever.
    if (r == 0) fail(ENOSPC);
    // Counted piece by piece, so after a failure pos_ stands just behind the last byte written.
    done += static_cast<std::size_t>(r);
    pos_ += r;
  }
}

void BinaryFile::sync() {
  requireOpen();
  // EINVAL means the descriptor is of a kind that cannot be synced, which is not treated as a
  // failure.
  if (::fsync(static_cast<int>(fd_)) != 0 && errno != EINVAL) fail(errno);
}

void BinaryFile::truncate(std::int64_t size) {
  requireOpen();
  if (size < 0) fail(EINVAL);
  while (::ftruncate(static_cast<int>(fd_), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) fail(errno);
  }
}

}  // namespace qrv
