#pragma once
// A signal handler may not stop ports or write a report; the GUI thread may. So the stop
// requests a Linux session sends a window program (SIGTERM from a logout or a kill, SIGHUP when
// its terminal goes, SIGINT from Ctrl-C) become a call on the GUI thread. The handler
// only signals a WakeFd; a socket notifier on it makes the call. Unlike fwbtool, the signals are
// caught, not blocked: the window starts other programs (the file manager), which would inherit
// a blocked mask and then ignore these very signals.
#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace qrv {
class WakeFd;
}

namespace qrv::ui::qt {

class StopSignals final : public QObject {
public:
  // `stop` runs on this object's thread for every request that came, with the signal's number;
  // one object at a time.
  explicit StopSignals(std::function<void(int signal)> stop);
  // The system's own handling back.
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

private:
  std::function<void(int)> stop_;
  std::unique_ptr<WakeFd> wake_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qrv::ui::qt
