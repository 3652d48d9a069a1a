#include "StopRequests.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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
  for (auto h = handlers.rbegin(); h != handlers.rend(); ++h) {
    if (!h->lastWords) continue;
    h->lastWords();
    break;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(130);
}

}  // namespace fwbtool
