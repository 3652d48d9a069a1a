#pragma once
// Hands work from a helper thread to the owning (window) thread, the way a window's message
// queue does: the helper posts a handler and waits until the owning thread has run it.
// Failures: none. A handler that a stop kept from running is said by a false return.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace qrv {

class EventPump {
public:
  virtual ~EventPump() = default;

  // Any thread but the owning one: run handler on the owning thread and return true once it
  // has returned. Returns false, without the handler having run, when stop is requested
  // before the owning thread took it up (a port being closed must not wait for a handler).
  virtual bool invokeAndWait(std::function<void()> handler, std::stop_token stop) = 0;

  // Owning thread: run the pending events (handlers posted so far, and for a window its own
  // events too).
  virtual void processEvents() = 0;
};

// A plain queue: processEvents() runs what was posted. The command line uses it as it is;
// the window's pump only adds a wake-up of its event loop.
class QueuedEventPump : public EventPump {
public:
  bool invokeAndWait(std::function<void()> handler, std::stop_token stop) override;
  void processEvents() override;

  // Runs the handlers posted so far; the window's event loop calls this when woken.
  void runPending();
  // The same for an event loop that no error may leave: one is handed to onError instead.
  void runPending(const std::function<void(const std::string&)>& onError);
  // Owning thread: wait at most timeoutMs for something to be posted (for a loop that has
  // nothing else to wait on). True when something is pending.
  bool waitForPending(int timeoutMs);

protected:
  // Called with no lock held after a handler was posted.
  virtual void wake() {}

private:
  struct Item {
    std::function<void()> handler;
    bool done = false;
    bool taken = false;
    bool abandoned = false;
  };
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::shared_ptr<Item>> queue_;
};

}  // namespace qrv
