#include "line/LineRun.h"

#include <utility>

#include "line/Shown.h"

namespace qrv {

namespace {

// The tick of the transfer, over which the ports' ticks are spread.
constexpr std::chrono::microseconds kSpread = std::chrono::milliseconds(50);

}  // namespace

LineRun::LineRun(std::vector<PortUpload::Options> ports, RunRecord& record, Lines lines, PortEnded ended)
    : ended_(std::move(ended)), record_(record), results_(ports.size()), portStop_(ports.size()),
      views_(ports.size()) {
  for (const PortUpload::Options& options : ports) {
    ports_.push_back(options.port);
    units_.push_back(options.unit);
  }
  if (!ports.empty()) giveUpAt_ = ports.front().giveUpAt;
  // Made here, on the caller's thread (the locale's texts and formats are read as they are
  // made); each is then used only by its own port's thread.
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // What the port's look keeps between its calls, on its own thread only.
    struct Seen {
      LabelChanges changes;
      PortView view;
      int lastPercent = -1;
    };
    auto seen = std::make_shared<Seen>();
    auto look = [this, i, seen, lines](const UploadSequencer& seq) {
      PortView& view = seen->view;
      std::vector<ShownLine> shown;
      for (ShownLine& line : seen->changes.take(seq)) {
        // Progress as a line every tenth percent for a log; the view has every one.
        const bool quiet = line.progress && (line.percent == seen->lastPercent || line.percent % 10 != 0);
        if (line.progress) seen->lastPercent = line.percent;
        // The desktop window's instructions are not what the port says.
        if (!Instruction(line.text)) view.status = line.text;
        if (lines == Lines::Every || (lines == Lines::Log && !quiet)) shown.push_back(std::move(line));
      }
      // The look runs on the port's thread, inside its upload's run().
      view.device = uploads_[i]->device();
      view.blocksSent = seq.BlocksSent();
      view.blockCount = seq.BlockCount();
      view.percent = GaugePercent(seq.controls());
      view.resends = seq.Resends();
      view.transfer = seq.controls().Gauge;
      view.opening = !uploads_[i]->opened();
      view.heard = uploads_[i]->lastHeard();
      view.state = seq.State();
      view.pastReady = seq.PastReady();
      view.end = seq.runEnd();
      {
        std::lock_guard lock(mutex_);
        // Most ticks change nothing shown.
        if (views_[i] == view && shown.empty()) return;
        views_[i] = view;
        for (auto& line : shown) messages_.push_back({i, std::move(line.text), false, line.progress, line.percent});
        changed_ = true;
      }
      wake_.notify_one();
      record_.update(i, view.blocksSent, view.blockCount, view.resends, view.status, view.device);
    };
    auto errorShown = [this, i](const std::string& text) {
      {
        std::lock_guard lock(mutex_);
        messages_.push_back({i, text, true});
        changed_ = true;
      }
      wake_.notify_one();
    };
    uploads_.push_back(std::make_unique<PortUpload>(ports[i], errorShown, look));
  }
}

LineRun::~LineRun() {
  stop();
  joinAll();
}

void LineRun::start() {
  threads_.reserve(ports_.size());
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    try {
      threads_.emplace_back(&LineRun::portThread, this, i);
    } catch (...) {
      // No thread for this port: stop the others rather than leave them running unwatched.
      stop();
      joinAll();
      throw;
    }
  }
}

void LineRun::portThread(std::size_t i) {
  // Each port ticks every 50 ms while it sends; started together, all would write their 1031
  // bytes at the same instant, and with more ports than processors the last would finish its
  // block too late for the tick that should take its SEND. Spread over one tick, the ports
  // take turns instead.
  std::this_thread::sleep_for(kSpread * static_cast<int>(i) / static_cast<int>(ports_.size()));
  PortResult result;
  try {
    result = uploads_[i]->run([this, i] { return stop_.load() || portStop_[i].load(); });
  } catch (const std::exception& e) {
    // Whatever escaped the sequencer's own handling ends this port only.
    result.port = ports_[i];
    result.unit = units_[i];
    result.outcome = Outcome::Failed;
    result.errors.push_back(e.what());
    std::lock_guard lock(mutex_);
    messages_.push_back({i, e.what(), true});
  }
  record_.finished(i, result);
  // Said as the port ends, not when the last one does.
  const std::optional<std::string> said = ended_ ? ended_(i, result) : std::nullopt;
  {
    std::lock_guard lock(mutex_);
    if (said) messages_.push_back({i, *said, true});
    PortView& view = views_[i];
    view.status = std::string(OutcomeText(result.outcome)) + ": " + LastText(result);
    view.outcome = result.outcome;
    if (!result.device.empty()) view.device = result.device;
    view.blocksSent = result.blocksSent;
    view.blockCount = result.blockCount;
    view.resends = result.resends;
    view.seconds = result.seconds;
    view.done = true;
    view.transfer = false;
    results_[i] = std::move(result);
    ++finished_;
    changed_ = true;
  }
  wake_.notify_one();
}

void LineRun::cancelWrites() noexcept {
  for (auto& upload : uploads_) upload->cancelWrites();
}

void LineRun::stop() noexcept {
  stop_ = true;
  cancelWrites();
}

void LineRun::stopPort(std::size_t index) noexcept {
  if (index >= uploads_.size()) return;
  portStop_[index] = true;
  uploads_[index]->cancelWrites();
}

bool LineRun::take(std::chrono::milliseconds patience, std::vector<PortView>& views, std::deque<Message>& messages) {
  if (!gaveUp_ && giveUpAt_ && std::chrono::steady_clock::now() >= *giveUpAt_) {
    // The ports see the time between ticks; one waiting to write sees it now.
    gaveUp_ = true;
    cancelWrites();
  }
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, patience, [&] { return changed_; });
  const bool news = std::exchange(changed_, false);
  views = views_;
  messages.swap(messages_);
  messages_.clear();
  return news;
}

bool LineRun::ended() const {
  std::lock_guard lock(mutex_);
  return finished_ == ports_.size();
}

std::vector<PortResult> LineRun::results() {
  joinAll();
  return results_;
}

void LineRun::joinAll() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace qrv
