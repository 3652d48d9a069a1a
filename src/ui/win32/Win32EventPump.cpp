/*
 * Joins the queue of posted handlers to the thread's message queue: processEvents() runs the
 * handlers first and then dispatches what is pending, while runWoken() runs handlers alone and
 * gives their errors to onError_.
 */
#include "Win32EventPump.h"


namespace qrv::ui {

Win32EventPump::Win32EventPump(std::function<void(const std::string&)> onError) : onError_(std::move(onError)) {}

void Win32EventPump::processEvents() {
  runPending();
  DispatchPending();
}

void Win32EventPump::wake() {
  if (window_ != nullptr) ::PostMessageW(window_, kWakeMessage, 0, 0);
}

void Win32EventPump::runWoken() {
  runPending(onError_);
}

void DispatchOne(MSG& message) {
  // Dialog keys are handled by the top-level window, while the message names the focused control.
  HWND top = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (top != nullptr && ::IsDialogMessageW(top, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

bool DispatchPending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    DispatchOne(message);
  }
  return true;
}

}  // namespace qrv::ui
