#pragma once
// The event pump of the window's thread: the serial port's event thread posts its handler
// and wakes the Qt event loop, which runs it on the window's thread.
#include <QObject>
#include <functional>
#include <string>

#include "platform/EventPump.h"
#include "platform/WakeFd.h"

class QSocketNotifier;

namespace qrv::ui {

class QtEventPump final : public QObject, public QueuedEventPump {
public:
  // onError shows what a handler run from the event loop raised; an exception must never
  // cross the Qt event loop. Construct on the window's thread.
  explicit QtEventPump(std::function<void(const std::string&)> onError);
  ~QtEventPump() override;

  // Runs the posted handlers (their errors go to the caller, e.g. the sequencer's tick),
  // then the window's own pending events.
  void processEvents() override;

protected:
  void wake() override;

private:
  void runWoken();

  std::function<void(const std::string&)> onError_;
  WakeFd wake_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qrv::ui
