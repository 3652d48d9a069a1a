#pragma once
// A wake-up between threads that carries nothing but itself: an eventfd (POSIX) or a manual-reset
// event object (Windows). Any thread signals it. The waiting thread watches it (poll, the
// window's socket notifier, WaitForMultipleObjects), then drains it.
// Failures: std::system_error when no wake-up can be made; signalling and draining never fail.
#include <cstdint>

namespace qrv {

class WakeFd {
public:
  WakeFd();  // throws std::system_error when none can be made
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  // What a waiting thread watches: the eventfd on POSIX, the event's HANDLE on Windows.
  int fd() const noexcept { return static_cast<int>(fd_); }
  void* Handle() const noexcept { return reinterpret_cast<void*>(fd_); }
  // Any thread. A full counter already means "wake up".
  void Signal() noexcept;
  // The waiting thread, before it looks at what woke it, so that a later signal wakes it again.
  void Drain() noexcept;

private:
  std::intptr_t fd_;
};

}  // namespace qrv
