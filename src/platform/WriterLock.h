#pragma once
// Keeps a second program from writing into a file this one appends to: an advisory lock on the
// file that a second holder is refused ("File access denied"), released when this one lets go.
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
  void Release() noexcept;

private:
  std::intptr_t handle_ = -1;  // descriptor (POSIX) or HANDLE (Windows) that holds the lock
};

}  // namespace qrv
