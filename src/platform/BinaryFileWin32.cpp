/*
 * Does file access by offset through Win32 handles, with the offset kept in pos_ and passed along
 * with each transfer. The handle is stored as an integer in fd_ and turned back by H(). Two kinds
 * of error number meet here: fail() takes codes from GetLastError(), while an offset or size that
 * the class itself refuses is thrown from EINVAL through fromErrno(). open() stores the handle as
 * one of its last steps, so a refused file leaves the object closed.
 */
#include "BinaryFile.h"

#include <windows.h>

#include <cerrno>
#include <utility>

#include "FileError.h"
#include "WideText.h"

namespace qrv {

namespace {
HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Other programs may read and write the file meanwhile, as they may on POSIX.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
}  // namespace

BinaryFile::~BinaryFile() {
  if (fd_ != -1) ::CloseHandle(H(fd_));
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pos_(other.pos_), name_(std::move(other.name_)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) ::CloseHandle(H(fd_));
    // other is left with -1, so its destructor does not close the handle now held here.
    fd_ = std::exchange(other.fd_, -1);
    pos_ = other.pos_;
    name_ = std::move(other.name_);
  }
  return *this;
}

// err is a Windows error code here (GetLastError()).
void BinaryFile::fail(int err) const { throw FileError::fromSystemCode(err, name_); }

void BinaryFile::requireOpen() const {
  if (fd_ == -1) throw FileError("File not open", name_, ERROR_INVALID_HANDLE);
}

void BinaryFile::open(const std::string& path, Mode mode) {
  if (fd_ != -1) close();
  name_ = path;
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::Read: access = GENERIC_READ; break;
    case Mode::ReadWrite: break;
    case Mode::CreateReadWrite: disposition = CREATE_ALWAYS; break;
    case Mode::CreateNew: disposition = CREATE_NEW; break;
    // OPEN_ALWAYS keeps what an existing file holds; CREATE_ALWAYS would empty it, and this mode
    // is for adding to a file.
    case Mode::OwnFile: disposition = OPEN_ALWAYS; break;
  }
  // A reparse point (a symbolic link, a junction) is opened itself, not what it names, and then
  // refused.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (mode == Mode::OwnFile ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: it is refused with
  // "access denied", as on POSIX.
  HANDLE h = ::CreateFileW(Widen(path).c_str(), access, kShare, nullptr, disposition, flags, nullptr);
  // The code is read at once, before another system call can overwrite it.
  if (h == INVALID_HANDLE_VALUE) fail(static_cast<int>(::GetLastError()));
  if (mode == Mode::OwnFile) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool link = ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // Pipes and character devices such as the console have other types and are refused.
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    if (link || !disk) {
      ::CloseHandle(h);
      throw OwnFileRefusal(path, link ? OwnFileFault::Link : OwnFileFault::NotAFile);
    }
  }
  fd_ = reinterpret_cast<std::intptr_t>(h);
  pos_ = 0;
}

void BinaryFile::close() {
  if (fd_ == -1) return;
  // fd_ is -1 before the call, so a failing close is not tried again by the destructor.
  HANDLE h = H(std::exchange(fd_, -1));
  if (!::CloseHandle(h)) fail(static_cast<int>(::GetLastError()));
}

void BinaryFile::seek(std::int64_t offset) {
  requireOpen();
  // The same refusal, and text, as on POSIX.
  if (offset < 0 || offset > kMaxOffset) throw FileError::fromErrno(EINVAL, name_);
  pos_ = offset;
}

std::int64_t BinaryFile::size() const {
  requireOpen();
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(H(fd_), &size)) fail(static_cast<int>(::GetLastError()));
  return size.QuadPart;
}

namespace {
// The position of a transfer goes in the OVERLAPPED of a synchronous handle.
OVERLAPPED At(std::int64_t pos) {
  OVERLAPPED ov{};
  // The position is split into 32-bit halves: 0x123456789 gives Offset 0x23456789 and OffsetHigh
  // 1.
  ov.Offset = static_cast<DWORD>(pos & 0xFFFFFFFF);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(pos) >> 32);
  return ov;
}

DWORD Chunk(std::size_t left) { return static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30)); }
}  // namespace

std::size_t BinaryFile::read(void* buffer, std::size_t n) {
  requireOpen();
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    OVERLAPPED ov = At(pos_);
    DWORD got = 0;
    if (!::ReadFile(H(fd_), p + done, Chunk(n - done), &got, &ov)) {
      const DWORD err = ::GetLastError();
      // With a position in an OVERLAPPED, a read that starts at the end fails with this code
      // instead of succeeding with 0 bytes. Leaving the loop turns it into the short count callers
      // expect.
      if (err == ERROR_HANDLE_EOF) break;
      fail(static_cast<int>(err));
    }
    if (got == 0) break;
    done += got;
    pos_ += got;
  }
  return done;
}

void BinaryFile::write(const void* buffer, std::size_t n) {
  requireOpen();
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    OVERLAPPED ov = At(pos_);
    DWORD put = 0;
    if (!::WriteFile(H(fd_), p + done, Chunk(n - done), &put, &ov)) fail(static_cast<int>(::GetLastError()));
    // A write that succeeds but takes nothing would otherwise keep the loop going for ever.
    if (put == 0) fail(ERROR_DISK_FULL);
    done += put;
    pos_ += put;
  }
}

void BinaryFile::sync() {
  requireOpen();
  // FlushFileBuffers needs a handle with write access, so this throws for a file opened with
  // Mode::Read.
  if (!::FlushFileBuffers(H(fd_))) fail(static_cast<int>(::GetLastError()));
}

void BinaryFile::truncate(std::int64_t size) {
  requireOpen();
  // fail() would read EINVAL as a Windows code, so the errno route is taken.
  if (size < 0) throw FileError::fromErrno(EINVAL, name_);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  // Sets the end by value and not from a file pointer, so pos_ is not involved. A size beyond the
  // present end lengthens the file.
  if (!::SetFileInformationByHandle(H(fd_), FileEndOfFileInfo, &end, sizeof end))
    fail(static_cast<int>(::GetLastError()));
}

}  // namespace qrv
