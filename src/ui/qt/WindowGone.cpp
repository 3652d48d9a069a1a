#include "WindowGone.h"

#include <xcb/xproto.h>

#include <QCoreApplication>
#include <QTimer>

namespace qrv::ui::qt {

WindowGone::WindowGone(QWidget& window, std::function<void()> gone) : window_(window), gone_(std::move(gone)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowGone::~WindowGone() { QCoreApplication::instance()->removeNativeEventFilter(this); }

bool WindowGone::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (told_ || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit says the event was sent by a client rather than the server.
  if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  // Our own destruction of the window comes only when the widget goes, after the event loop.
  if (!window_.testAttribute(Qt::WA_WState_Created) || destroyed->window != window_.effectiveWinId()) return false;
  told_ = true;
  // Not inside Qt's own event dispatch: the call may wait for the ports and leave the loop.
  QTimer::singleShot(0, &window_, gone_);
  return false;
}

}  // namespace qrv::ui::qt
