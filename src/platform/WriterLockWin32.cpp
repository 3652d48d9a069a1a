#include "WriterLock.h"

#include <windows.h>

#include <utility>

#include "FileError.h"
#include "WideText.h"

namespace qrv {

namespace {
// Windows locks are mandatory for the bytes they cover, so the lock covers one byte far beyond
// any real content: our own writes through other handles are never refused.
constexpr DWORD kLockOffsetHigh = 0x40000000;
}  // namespace

bool WriterLock::TryAcquire(const std::string& path) {
  Release();
  HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw FileError::fromSystemCode(static_cast<int>(::GetLastError()), path);
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    return err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING;  // else no locks on this file system
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void WriterLock::Release() noexcept {
  // Closing the handle releases its lock.
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

}  // namespace qrv
