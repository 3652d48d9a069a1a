#include "QtEventPump.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>

namespace qrv::ui {

QtEventPump::QtEventPump(std::function<void(const std::string&)> onError)
    : onError_(std::move(onError)) {
  // The port's thread wakes the event loop through an eventfd rather than a queued Qt call:
  // it then hands nothing but a counter to Qt, and every handler travels through our own
  // queue and its lock.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { runWoken(); });
}

QtEventPump::~QtEventPump() {
  delete notifier_;
  ::close(wakeFd_);
}

void QtEventPump::processEvents() {
  runPending();
  QCoreApplication::processEvents();
}

void QtEventPump::wake() {
  const std::uint64_t one = 1;
  // A full counter already means "wake up".
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void QtEventPump::runWoken() {
  // Drained before running, so a handler posted meanwhile wakes the loop again.
  std::uint64_t count;
  [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
  try {
    runPending();
  } catch (const std::exception& e) {
    onError_(e.what());
  } catch (...) {
    onError_("Unexpected error");
  }
}

}  // namespace qrv::ui
