#include "ui/shared/LineSettingsSaver.h"

#include <utility>

#include "settings/SettingsFile.h"

namespace qrv::ui::line {

SettingsSaver::SettingsSaver(std::string path) : path_(std::move(path)), thread_([this] { work(); }) {}

SettingsSaver::~SettingsSaver() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SettingsSaver::save(std::string text) {
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(text);
  }
  wake_.notify_one();
}

void SettingsSaver::flush() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return !pending_ && !writing_; });
}

std::optional<std::string> SettingsSaver::takeFailure() {
  std::lock_guard lock(mutex_);
  return std::exchange(failure_, std::nullopt);
}

void SettingsSaver::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || ending_; });
    // What is pending is written before the thread ends: the choice made just before closing.
    if (!pending_) return;
    const std::string text = *std::exchange(pending_, std::nullopt);
    writing_ = true;
    lock.unlock();
    std::optional<std::string> failure;
    WriteSettingsLine(path_, text, [&failure](const std::string& why) { failure = why; });
    lock.lock();
    writing_ = false;
    // A later write that worked mends an earlier failure.
    failure_ = std::move(failure);
    done_.notify_all();
  }
}

}  // namespace qrv::ui::line
