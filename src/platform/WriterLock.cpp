#include "WriterLock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "FileError.h"

namespace qrv {

void WriterLock::Acquire(const std::string& path) {
  if (!TryAcquire(path)) throw FileError::fromErrno(EACCES, path);
}

void WriterLock::AcquireWaiting(const std::string& path, std::chrono::milliseconds patience) {
  // Neither system waits for a lock with a time limit: tried again and again, a little later
  // each time, a holder that stopped half-way cannot keep us waiting for ever.
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  std::chrono::milliseconds pause{1};
  while (!TryAcquire(path)) {
    if (std::chrono::steady_clock::now() >= giveUp) throw FileError::fromErrno(EACCES, path);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace qrv
