#include "QtEventPump.h"

#include <QCoreApplication>
#include <exception>

namespace qrv::ui {

QtEventPump::QtEventPump(std::function<void(const std::string&)> onError) : onError_(std::move(onError)) {}

void QtEventPump::processEvents() {
  runPending();
  QCoreApplication::processEvents();
}

void QtEventPump::wake() {
  // Called from the serial port's thread: the queued call runs on the thread this object
  // lives on, and is dropped if the pump is gone by then.
  QMetaObject::invokeMethod(this, [this] { runWoken(); }, Qt::QueuedConnection);
}

void QtEventPump::runWoken() {
  try {
    runPending();
  } catch (const std::exception& e) {
    onError_(e.what());
  } catch (...) {
    onError_("Unexpected error");
  }
}

}  // namespace qrv::ui
