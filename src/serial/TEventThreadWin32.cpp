#include "TEventThread.h"

#include <windows.h>

#include "serial/PortDevice.h"

namespace qrv {

namespace {
// A handler that took nothing leaves the characters waiting; waiting on them again at once
// would spin, so they are looked at again after this pause (or when more arrive after it).
constexpr DWORD kRetakeMs = 100;
// Wine ends every WaitCommEvent on a pseudo-terminal at once as cancelled: it reads the modem
// lines on each look, and such a device has none. A wait that ends cancelled without our
// asking (PortDevice::AbortsAsked unchanged) means the device cannot wait for line events; for
// the rest of that watch the thread looks at the receive queue this often instead. A wait that
// this program ended itself (a cancelled write, a purge, a close) is simply started again.
constexpr DWORD kLookMs = 10;

struct EventHandle {
  HANDLE h = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~EventHandle() {
    if (h) ::CloseHandle(h);
  }
};

// What one wait for line events of device gave: characters, another event, or a failure.
struct LineEvent {
  bool received = false;
  bool woken = false;      // the wake-up ended the wait
  bool cannotWait = false;  // the wait ended cancelled without our asking
  int failure = 0;
};

// Characters waiting in the receive queue, or the failure to look.
LineEvent LookAtQueue(HANDLE device) {
  LineEvent event;
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(device, &errors, &status)) {
    event.failure = static_cast<int>(::GetLastError());
    return event;
  }
  event.received = status.cbInQue > 0;
  return event;
}

LineEvent WaitLineEvent(HANDLE device, HANDLE wake, HANDLE io) {
  // A wait reports only characters that arrive after it started: those waiting already count.
  LineEvent event = LookAtQueue(device);
  if (event.failure || event.received) return event;
  if (!io) {
    event.failure = ERROR_NOT_ENOUGH_MEMORY;
    return event;
  }
  OVERLAPPED ov{};
  ov.hEvent = io;
  DWORD mask = 0;
  DWORD done = 0;
  const std::uint64_t asked = PortDevice::AbortsAsked();
  if (!::WaitCommEvent(device, &mask, &ov)) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_IO_PENDING) {
      event.failure = static_cast<int>(code);
      return event;
    }
    HANDLE both[2] = {wake, io};
    if (::WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) {
      // mask and ov live here: the wait must be over before they go.
      ::CancelIoEx(device, &ov);
      ::GetOverlappedResult(device, &ov, &done, TRUE);
      event.woken = true;
      return event;
    }
    if (!::GetOverlappedResult(device, &ov, &done, FALSE)) {
      const DWORD failure = ::GetLastError();
      if (failure == ERROR_OPERATION_ABORTED)
        event.cannotWait = PortDevice::AbortsAsked() == asked;
      else
        event.failure = static_cast<int>(failure);
      return event;
    }
  }
  event.received = (mask & EV_RXCHAR) != 0;
  return event;
}
}  // namespace

// Waits with WaitCommEvent on the device and with WaitForMultipleObjects on the wake-up.
void TEventThread::Run() {
  EventHandle io;
  std::uint64_t lost = 0;    // watch whose device failed: not waited on any more
  std::uint64_t retake = 0;  // watch whose last handler took nothing
  std::uint64_t looked = 0;  // watch whose device cannot wait: its queue is looked at
  for (;;) {
    HANDLE device = INVALID_HANDLE_VALUE;
    bool network = false;
    std::uint64_t watch = 0;
    std::stop_token stop;
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      if (watching_) {
        device = reinterpret_cast<HANDLE>(fd_);
        network = network_;
        watch = watch_;
        stop = stop_.get_token();
      } else if (!noticed_) {
        noticed_ = true;
        noticed_changed_.notify_all();
      }
    }
    const bool waitDevice = device != INVALID_HANDLE_VALUE && watch != lost;
    const bool pause = waitDevice && watch == retake;
    retake = 0;
    if (!waitDevice || pause) {
      // Closed, the device failed, or a pause: only the wake-up (or the pause's end) ends this.
      if (::WaitForSingleObject(wake_->Handle(), pause ? kRetakeMs : INFINITE) == WAIT_OBJECT_0) wake_->Drain();
      continue;
    }

    LineEvent event;
    if (network) {
      // The socket's event: reset before the handler reads, which makes the socket signal it
      // again for bytes still waiting after the read.
      HANDLE both[2] = {wake_->Handle(), device};
      const DWORD r = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
      if (r == WAIT_OBJECT_0) event.woken = true;
      else if (r == WAIT_OBJECT_0 + 1) event.received = ::ResetEvent(device) != 0;
      else event.failure = static_cast<int>(::GetLastError());
    } else if (watch == looked) {
      if (::WaitForSingleObject(wake_->Handle(), kLookMs) == WAIT_OBJECT_0) event.woken = true;
      else event = LookAtQueue(device);
    } else {
      event = WaitLineEvent(device, wake_->Handle(), io.h);
    }
    if (event.woken) {
      wake_->Drain();
      continue;
    }
    if (event.cannotWait) looked = watch;
    if (event.failure) {
      lost = watch;
      Deliver([&] { handlers_.lineError(watch, event.failure); }, stop);
      continue;
    }
    if (event.received) {
      bool took = false;
      Deliver([&] { took = handlers_.rxData(watch); }, stop);
      if (!took) retake = watch;
    }
  }
}

}  // namespace qrv
