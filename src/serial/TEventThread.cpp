#include "TEventThread.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace qrv {

namespace {
// How ClosePort waits for the thread: looking every 75 ms, at most 100 times.
constexpr auto kCloseStep = std::chrono::milliseconds(75);
constexpr int kCloseSteps = 100;
// A handler that took nothing leaves the characters readable; waiting on them again at once
// would spin, so they are looked at again after this pause (or when more arrive after it).
constexpr int kRetakeMs = 100;
}  // namespace

TEventThread::TEventThread(EventPump& pump, Handlers handlers)
    : pump_(pump), handlers_(std::move(handlers)) {}

TEventThread::~TEventThread() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    watching_ = false;
    stop_.request_stop();
  }
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
}

void TEventThread::Start() {
  if (thread_.joinable()) return;
  if (!wake_) wake_.emplace();
  thread_ = std::thread([this] { Run(); });
  ::pthread_setname_np(thread_.native_handle(), "serial-events");  // for ps, gdb and the tests
}

std::uint64_t TEventThread::Watch(int fd) {
  std::uint64_t watch;
  {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    watching_ = true;
    watch = ++watch_;
    stop_ = std::stop_source();
  }
  Wake();
  return watch;
}

void TEventThread::Release() {
  std::unique_lock lock(mutex_);
  if (!watching_) return;
  watching_ = false;
  noticed_ = false;
  fd_ = -1;
  stop_.request_stop();
  lock.unlock();
  Wake();
  // Called from inside one of our handlers, the thread is waiting for that very handler and
  // cannot notice before we return; it acts on nothing of this watch afterwards.
  if (handlerDepth_ > 0) return;
  lock.lock();
  for (int step = 0; step < kCloseSteps && !noticed_; ++step)
    noticed_changed_.wait_for(lock, kCloseStep, [&] { return noticed_; });
}

void TEventThread::Wake() {
  if (wake_) wake_->Signal();  // before Start there is no thread to wake
}

bool TEventThread::Deliver(const std::function<void()>& handler, std::stop_token stop) {
  return pump_.invokeAndWait(
      [this, &handler] {
        struct Depth {
          int& depth;
          explicit Depth(int& d) : depth(d) { ++depth; }
          ~Depth() { --depth; }
        } inside(handlerDepth_);
        handler();
      },
      std::move(stop));
}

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
