#pragma once
// Keeps a second program from writing into a file this one appends to: an advisory lock on the
// file that a second holder is refused ("File access denied"), released when this one lets go.
// Failures: a FileError with the system's text ("File access denied" while another holds the lock).
#include <chrono>
#include <cstdint>
#include <string>

namespace qrv {

class WriterLock {
public:
  WriterLock() = default;
  ~WriterLock() { Release(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // Takes the lock on the existing file path. Throws FileError when another holder has it or
  // the file cannot be opened; where the file system has no locks, goes on without one.
  void Acquire(const std::string& path);
  // The same, but a lock that another holder has is waited for, up to `patience`, for files
  // that several programs add to in turn, each only for a moment.
  void AcquireWaiting(const std::string& path, std::chrono::milliseconds patience);
  void Release() noexcept;

private:
  // Takes the lock: false, nothing held, when another holder has it. Throws FileError when the
  // file cannot be opened. (Each system's own.)
  bool TryAcquire(const std::string& path);

  std::intptr_t handle_ = -1;  // descriptor (POSIX) or HANDLE (Windows) that holds the lock
};

}  // namespace qrv
