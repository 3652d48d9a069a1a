#include "TEventThread.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace qrv {

namespace {
// A handler that took nothing leaves the characters readable; waiting on them again at once
// would spin, so they are looked at again after this pause (or when more arrive after it).
constexpr int kRetakeMs = 100;
}  // namespace

// Waits with poll() on the device and on the wake-up.
void TEventThread::Run() {
  std::uint64_t lost = 0;    // watch whose device hung up: not waited on any more
  std::uint64_t retake = 0;  // watch whose last handler took nothing
  for (;;) {
    int fd = -1;
    std::uint64_t watch = 0;
    std::stop_token stop;
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      if (watching_) {
        fd = fd_;
        watch = watch_;
        stop = stop_.get_token();
      } else if (!noticed_) {
        noticed_ = true;
        noticed_changed_.notify_all();
      }
    }
    const bool waitDevice = fd >= 0 && watch != lost;
    const bool pause = waitDevice && watch == retake;
    retake = 0;
    // Closed, or the device gone: only the wake-up can end this wait.
    pollfd fds[2] = {{wake_->fd(), POLLIN, 0}, {fd, static_cast<short>(pause ? 0 : POLLIN), 0}};
    const int ready = ::poll(fds, waitDevice ? 2 : 1, pause ? kRetakeMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      if (waitDevice) {
        lost = watch;
        Deliver([&] { handlers_.lineError(watch, code); }, stop);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetakeMs));
      }
      continue;
    }
    if (fds[0].revents) {
      wake_->Drain();
      continue;
    }
    if (!waitDevice || fds[1].revents == 0) continue;

    const short events = fds[1].revents;
    bool took = false;
    if (events & POLLIN) {
      Deliver([&] { took = handlers_.rxData(watch); }, stop);
      if (!took) retake = watch;
    }
    // Characters still coming in ahead of a hang-up are handed over first.
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) && !took) {
      lost = watch;
      const int code = (events & POLLNVAL) ? EBADF : EIO;
      Deliver([&] { handlers_.lineError(watch, code); }, stop);
    }
  }
}

}  // namespace qrv
