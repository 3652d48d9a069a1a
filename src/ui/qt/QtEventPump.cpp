#include "QtEventPump.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace qrv::ui {

QtEventPump::QtEventPump(std::function<void(const std::string&)> onError)
    : onError_(std::move(onError)) {
  // The port's thread wakes the event loop through an eventfd rather than a queued Qt call:
  // it then hands nothing but a counter to Qt, and every handler travels through our own
  // queue and its lock.
  notifier_ = new QSocketNotifier(wake_.fd(), QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { runWoken(); });
}

QtEventPump::~QtEventPump() { delete notifier_; }  // before the eventfd it watches closes

void QtEventPump::processEvents() {
  runPending();
  QCoreApplication::processEvents();
}

void QtEventPump::wake() { wake_.Signal(); }

void QtEventPump::runWoken() {
  wake_.Drain();
  runPending(onError_);
}

}  // namespace qrv::ui
