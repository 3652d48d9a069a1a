#include "EventPump.h"

#include <chrono>
#include <exception>

namespace qrv {

bool QueuedEventPump::invokeAndWait(std::function<void()> handler, std::stop_token stop) {
  auto item = std::make_shared<Item>();
  item->handler = std::move(handler);
  {
    std::lock_guard lock(mutex_);
    if (stop.stop_requested()) return false;
    queue_.push_back(item);
  }
  changed_.notify_all();
  wake();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, stop, [&] { return item->done; });
  if (item->done) return true;
  if (item->taken) {
    // Already running on the owning thread: it must finish before the caller goes on,
    // since the handler may use what the caller owns.
    changed_.wait(lock, [&] { return item->done; });
    return true;
  }
  item->abandoned = true;
  return false;
}

void QueuedEventPump::runPending() {
  std::unique_lock lock(mutex_);
  std::deque<std::shared_ptr<Item>> batch;
  batch.swap(queue_);
  while (!batch.empty()) {
    auto item = std::move(batch.front());
    batch.pop_front();
    if (item->abandoned) continue;
    item->taken = true;
    lock.unlock();
    try {
      item->handler();
    } catch (...) {
      // The error goes to the owning thread's dispatch; the poster is released all the same
      // and what was not run yet stays queued.
      lock.lock();
      item->done = true;
      queue_.insert(queue_.begin(), batch.begin(), batch.end());
      changed_.notify_all();
      throw;
    }
    lock.lock();
    item->done = true;
    changed_.notify_all();
  }
}

void QueuedEventPump::runPending(const std::function<void(const std::string&)>& onError) {
  try {
    runPending();
  } catch (const std::exception& e) {
    onError(e.what());
  } catch (...) {
    onError("Unexpected error");
  }
}

void QueuedEventPump::processEvents() { runPending(); }

bool QueuedEventPump::waitForPending(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !queue_.empty(); });
}

}  // namespace qrv
