#pragma once
// A wake-up between threads that carries nothing but itself: an eventfd that any thread
// signals and the waiting thread watches (poll, or the window's socket notifier), then drains.
namespace qrv {

class WakeFd {
public:
  WakeFd();  // throws std::system_error when no eventfd can be made
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  int fd() const noexcept { return fd_; }
  // Any thread. A full counter already means "wake up".
  void Signal() noexcept;
  // The waiting thread, before it looks at what woke it, so that a later signal wakes it again.
  void Drain() noexcept;

private:
  int fd_;
};

}  // namespace qrv
