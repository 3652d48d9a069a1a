#include "StopRequests.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Console.h"

namespace fwbtool {

namespace {
// Lock-free, so that every upload thread may read it at every tick.
std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Held while a handler runs and while handlers change, so that none runs on a gone object.
std::mutex handlersMutex;
struct Handlers {
  const StopHandlers* owner;
  std::function<void()> stop;
  std::function<void()> lastWords;
};
std::vector<Handlers> handlers;  // outermost first

// The last words write the report before anything else; what they print may wait on a terminal
// that takes no output (Ctrl-S, a stalled ssh), and the process ends after this at the latest.
constexpr std::chrono::seconds kLastWordsLimit{5};
constexpr int kStatusInterrupted = 130;

void EndAfterTheLimit() noexcept {
  try {
    std::thread([] {
      std::this_thread::sleep_for(kLastWordsLimit);
      std::_Exit(kStatusInterrupted);
    }).detach();
  } catch (...) {
    // No thread to be had: the last words run without a limit.
  }
}
}  // namespace

bool InterruptRequested() { return interruptRequested.load(); }

StopHandlers::StopHandlers(std::function<void()> stop, std::function<void()> lastWords) {
  std::lock_guard lock(handlersMutex);
  handlers.push_back({this, std::move(stop), std::move(lastWords)});
}

StopHandlers::~StopHandlers() {
  std::lock_guard lock(handlersMutex);
  std::erase_if(handlers, [this](const Handlers& h) { return h.owner == this; });
}

void TakeStopRequest() {
  std::lock_guard lock(handlersMutex);
  if (!interruptRequested.exchange(true)) {
    for (auto h = handlers.rbegin(); h != handlers.rend(); ++h) {
      if (h->stop) h->stop();
    }
    return;
  }
  // The operator insists: what is known goes to the report (the innermost that knows it),
  // and the process ends now.
  EndAfterTheLimit();
  for (auto h = handlers.rbegin(); h != handlers.rend(); ++h) {
    if (!h->lastWords) continue;
    h->lastWords();
    break;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(kStatusInterrupted);
}

}  // namespace fwbtool
