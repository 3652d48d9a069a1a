#include "TextReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileError.h"

namespace qrv {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 26;
}  // namespace

TextReader::~TextReader() {
  if (fd_ >= 0) ::close(fd_);
}

void TextReader::open(const std::string& path) {
  close();
  name_ = path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError::fromErrno(errno, name_);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw FileError::fromErrno(EISDIR, name_);
  }
  fd_ = fd;
  buffer_.resize(kBufferSize);
  begin_ = end_ = 0;
  eof_ = false;
}

void TextReader::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw FileError::fromErrno(errno, name_);
}

bool TextReader::fill() {
  if (begin_ < end_) return true;
  if (eof_) return false;
  if (fd_ < 0) throw FileError("File not open", name_, EBADF);
  ssize_t r;
  do {
    r = ::read(fd_, buffer_.data(), buffer_.size());
  } while (r < 0 && errno == EINTR);
  if (r < 0) throw FileError::fromErrno(errno, name_);
  begin_ = 0;
  end_ = static_cast<std::size_t>(r);
  if (r == 0) {
    eof_ = true;
    return false;
  }
  // Everything from a Ctrl-Z on is no longer part of the text.
  if (const void* z = std::memchr(buffer_.data(), kCtrlZ, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.data());
    eof_ = true;
    return end_ > 0;
  }
  return true;
}

bool TextReader::atEnd() { return !fill(); }

bool TextReader::readLine(std::string& line) {
  line.clear();
  if (!fill()) return false;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    std::size_t avail = end_ - begin_;
    std::size_t i = 0;
    while (i < avail && start[i] != '\r' && start[i] != '\n') ++i;
    line.append(start, i);
    begin_ += i;
    if (i < avail) {
      char c = buffer_[begin_++];
      if (c == '\r' && fill() && buffer_[begin_] == '\n') ++begin_;
      return true;
    }
    if (!fill()) return true;  // last line without a line end
  }
}

}  // namespace qrv
