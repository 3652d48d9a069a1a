#include "StopSignals.h"

#include <signal.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "platform/WakeFd.h"

namespace qrv::ui::qt {

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler may touch: a lock-free atomic and the eventfd's write.
std::atomic<WakeFd*> wakeOnSignal{nullptr};
std::atomic<int> lastSignal{0};
static_assert(std::atomic<WakeFd*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
  // The interrupted thread may be between a failed call and its look at errno.
  const int saved = errno;
  lastSignal.store(signal);
  if (WakeFd* wake = wakeOnSignal.load()) wake->Signal();
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> stop) : stop_(std::move(stop)), wake_(std::make_unique<WakeFd>()) {
  WakeFd* none = nullptr;
  if (!wakeOnSignal.compare_exchange_strong(none, wake_.get())) throw std::logic_error("StopSignals taken twice");
  notifier_ = new QSocketNotifier(static_cast<qintptr>(wake_->fd()), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    wake_->Drain();
    stop_(lastSignal.load());
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A system call the signal interrupts goes on: the GUI thread's poll and the ports' reads
  // need not each expect EINTR.
  action.sa_flags = SA_RESTART;
  for (int s : kStopSignals) ::sigaction(s, &action, nullptr);
}

StopSignals::~StopSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) ::sigaction(s, &action, nullptr);
  wakeOnSignal.store(nullptr);
}

}  // namespace qrv::ui::qt
