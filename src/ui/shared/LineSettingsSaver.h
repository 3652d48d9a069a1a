#pragma once
// Writes the production line window's settings file on a thread of its own. The file is replaced
// whole and synced, which takes a hundred milliseconds and more on a busy disk, and a click on a
// choice must never wait for that. Choices made faster than the file is written are written
// once, the latest of them; a failure is kept for the window to say. The last choice is written
// before the saver goes.
// Failures: kept for the window; takeFailure() gives the last one once, as an optional text.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qrv::ui::line {

class SettingsSaver {
public:
  explicit SettingsSaver(std::string path);
  // Waits for the last text given to be written.
  ~SettingsSaver();
  SettingsSaver(const SettingsSaver&) = delete;
  SettingsSaver& operator=(const SettingsSaver&) = delete;

  // The file's whole text from now on; returns at once.
  void save(std::string text);
  // Waits until every text given has been written (or has failed).
  void flush();
  // Why the last write failed ("Disk full: /home/op/lineUP.txt"), once; none when it did not.
  std::optional<std::string> takeFailure();

private:
  void work();

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the thread: a text to write, or the end
  std::condition_variable done_;  // flush(): a text written
  std::optional<std::string> pending_;
  bool writing_ = false;
  bool ending_ = false;
  std::optional<std::string> failure_;
  std::thread thread_;  // last: it uses the others
};

}  // namespace qrv::ui::line
