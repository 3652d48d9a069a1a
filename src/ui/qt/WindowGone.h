#pragma once
// Tells when the window system destroys a top-level window under the program (X11: another
// client's XDestroyWindow, as `xdotool windowclose` does). Qt's X11 back end does not pass that
// on: no close event, no lastWindowClosed, and the process is left running without a window.
// Other platforms have no such event; there the filter never fires.
#include <QAbstractNativeEventFilter>
#include <QWidget>
#include <functional>

namespace qrv::ui::qt {

class WindowGone final : public QAbstractNativeEventFilter {
public:
  // Installs itself in the application; `gone` runs on the GUI thread once the window's native
  // window was destroyed by another hand. The window must outlive this object.
  WindowGone(QWidget& window, std::function<void()> gone);
  ~WindowGone() override;
  WindowGone(const WindowGone&) = delete;
  WindowGone& operator=(const WindowGone&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
  QWidget& window_;
  std::function<void()> gone_;
  bool told_ = false;
};

}  // namespace qrv::ui::qt
