#include "TEventThread.h"

#include <pthread.h>

#include <chrono>
#include <system_error>

namespace qrv {

namespace {
// How ClosePort waits for the thread: looking every 75 ms, at most 100 times.
constexpr auto kCloseStep = std::chrono::milliseconds(75);
constexpr int kCloseSteps = 100;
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

std::uint64_t TEventThread::Watch(std::intptr_t device, bool network) {
  std::uint64_t watch;
  {
    std::lock_guard lock(mutex_);
    fd_ = device;
    network_ = network;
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

}  // namespace qrv
