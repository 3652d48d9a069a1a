#pragma once
// The event pump of the window's thread: the serial port's event thread posts its handler
// and a message to the window, whose message loop runs it on the window's thread.
#include <windows.h>

#include <functional>
#include <string>

#include "platform/EventPump.h"

namespace qrv::ui {

// The message that tells the window that handlers are waiting.
inline constexpr UINT kWakeMessage = WM_APP + 1;

class Win32EventPump final : public QueuedEventPump {
public:
  // onError shows what a handler run from the message loop raised.
  explicit Win32EventPump(std::function<void(const std::string&)> onError);

  // The window whose queue gets kWakeMessage; set once it exists.
  void setWindow(HWND window) { window_ = window; }

  // Runs the posted handlers (their errors go to the caller, e.g. the sequencer's tick),
  // then the window's own pending messages.
  void processEvents() override;
  // kWakeMessage arrived: runs the posted handlers, showing their errors.
  void runWoken();

protected:
  void wake() override;

private:
  std::function<void(const std::string&)> onError_;
  HWND window_ = nullptr;
};

// One message of a message loop, with the dialog keys (Tab, Enter, Escape, accelerators)
// going to the window they belong to.
void DispatchOne(MSG& message);
// Dispatches what is queued; false when WM_QUIT was among it (it is posted again, so that the
// outer loop ends too).
bool DispatchPending();

}  // namespace qrv::ui
