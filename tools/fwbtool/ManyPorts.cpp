#include "ManyPorts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Console.h"
#include "Shown.h"
#include "UploadReport.h"

namespace fwbtool {

using namespace qrv;

namespace {

// What the port threads tell the one thread that prints.
class Board {
public:
  struct View {
    std::string status;  // the last text the port showed
    int blocksSent = 0;
    int blockCount = 0;
    int percent = 0;
    int resends = 0;
    bool transfer = false;  // the gauge is showing
    bool done = false;
    Outcome outcome = Outcome::Interrupted;  // once done
    bool operator==(const View&) const = default;
  };
  struct Message {
    std::size_t index;
    std::string text;
    bool error;
  };

  explicit Board(std::size_t ports) : views_(ports) {}

  void update(std::size_t index, const View& view, std::vector<std::string> lines) {
    {
      std::lock_guard lock(mutex_);
      if (views_[index] == view && lines.empty()) return;  // most ticks change nothing shown
      views_[index] = view;
      for (auto& line : lines) messages_.push_back({index, std::move(line), false});
      changed_ = true;
    }
    wake_.notify_one();
  }
  void error(std::size_t index, const std::string& text) {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back({index, text, true});
      changed_ = true;
    }
    wake_.notify_one();
  }
  void finished(std::size_t index, Outcome outcome, const std::string& status) {
    {
      std::lock_guard lock(mutex_);
      views_[index].status = status;
      views_[index].outcome = outcome;
      views_[index].done = true;
      views_[index].transfer = false;
      ++finished_;
      changed_ = true;
    }
    wake_.notify_one();
  }

  // Waits at most `patience` for news; returns the views and the messages since the last call.
  bool take(std::chrono::milliseconds patience, std::vector<View>& views, std::deque<Message>& messages,
            std::size_t& finished) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, patience, [&] { return changed_; });
    const bool news = std::exchange(changed_, false);
    views = views_;
    messages.swap(messages_);
    messages_.clear();
    finished = finished_;
    return news;
  }

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<View> views_;
  std::deque<Message> messages_;
  std::size_t finished_ = 0;
  bool changed_ = false;
};

std::string PortName(int port) { return "com" + std::to_string(port); }

// The tick of the transfer, over which the ports' ticks are spread.
constexpr std::chrono::microseconds kSpread = std::chrono::milliseconds(50);

// Prints for the operator, on the main thread only.
class Screen {
public:
  Screen(const std::vector<int>& ports, bool terminal) : ports_(ports), terminal_(terminal) {}

  void show(const std::vector<Board::View>& views, std::deque<Board::Message>& messages) {
    if (!terminal_) {
      // A log of a line station: each line says when.
      const std::string now = UtcText(std::chrono::system_clock::now(), true);
      for (const auto& m : messages) {
        if (m.error) {
          std::fflush(stdout);
          Printf(stderr, "fwbtool: %s: %s\n", PortName(ports_[m.index]).c_str(), m.text.c_str());
        } else {
          Printf(stdout, "%s %s: %s\n", now.c_str(), PortName(ports_[m.index]).c_str(), m.text.c_str());
        }
      }
      std::fflush(stdout);
      return;
    }
    // On a terminal the lines of the ports stay in place; error texts go above them. The
    // cursor cannot go above the top row, so no more rows are drawn than the terminal has
    // (less the one the cursor rests on), and no row is wider than it, or it would wrap.
    const int columns = std::max(TerminalColumns(), 2);
    const int rows = std::max(TerminalRows(), 2);
    if (drawn_ > 0) Printf(stdout, "\x1b[%dF\x1b[J", std::min(drawn_, rows - 1));
    std::fflush(stdout);
    for (const auto& m : messages) {
      if (m.error) Printf(stderr, "fwbtool: %s: %s\n", PortName(ports_[m.index]).c_str(), m.text.c_str());
    }
    const std::vector<std::string> lines = liveLines(views, static_cast<std::size_t>(rows - 1), columns);
    for (const std::string& line : lines) Printf(stdout, "%s\n", line.substr(0, static_cast<std::size_t>(columns - 1)).c_str());
    drawn_ = static_cast<int>(lines.size());
    std::fflush(stdout);
  }

private:
  // One line per port when they fit; else the ports still running, as many as fit, and one
  // line that counts the others by how they stand.
  std::vector<std::string> liveLines(const std::vector<Board::View>& views, std::size_t room, int columns) const {
    std::vector<std::string> lines;
    if (views.size() <= room) {
      for (std::size_t i = 0; i < views.size(); ++i) lines.push_back(liveLine(ports_[i], views[i], columns));
      return lines;
    }
    std::vector<bool> shown(views.size(), false);
    for (std::size_t i = 0; i < views.size() && lines.size() + 1 < room; ++i) {
      if (views[i].done) continue;
      lines.push_back(liveLine(ports_[i], views[i], columns));
      shown[i] = true;
    }
    std::size_t running = 0;
    std::size_t others = 0;
    std::vector<std::size_t> ended(6, 0);
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (shown[i]) continue;
      ++others;
      if (views[i].done) ++ended[static_cast<std::size_t>(views[i].outcome)];
      else ++running;
    }
    // Appended piece by piece: GCC 12 gives a false -Wrestrict for a literal + a temporary.
    std::string count(1, '+');
    count.append(std::to_string(others)).append(" more:");
    const char* separator = " ";
    for (Outcome outcome : {Outcome::Complete, Outcome::Failed, Outcome::TimedOut, Outcome::ConnectionLost,
                            Outcome::NotOpened, Outcome::Interrupted}) {
      const std::size_t n = ended[static_cast<std::size_t>(outcome)];
      if (n == 0) continue;
      count.append(separator).append(std::to_string(n)).append(" ").append(OutcomeText(outcome));
      separator = ", ";
    }
    if (running > 0) count.append(separator).append(std::to_string(running)).append(" running");
    lines.push_back(count);
    return lines;
  }

  static std::string liveLine(int port, const Board::View& v, int columns) {
    char head[16];
    std::snprintf(head, sizeof head, "%-6s", PortName(port).c_str());
    std::string tail;
    if (v.transfer || v.blocksSent > 0) {
      char text[96];
      std::snprintf(text, sizeof text, "  block %d of %d %3d%%  resends %d", v.blocksSent, v.blockCount, v.percent,
                    v.resends);
      tail = text;
    }
    // The status takes the room the progress leaves; show() cuts what is still too wide.
    const int room = std::max(0, columns - 1 - static_cast<int>(std::string(head).size() + tail.size()));
    std::string status = v.status.substr(0, static_cast<std::size_t>(room));
    status.resize(static_cast<std::size_t>(room), ' ');
    return std::string(head) + status + tail;
  }

  std::vector<int> ports_;
  bool terminal_;
  int drawn_ = 0;
};

}  // namespace

ManyPortsRun RunManyPorts(const PortUpload::Options& base, const std::vector<int>& ports, RunRecord& record) {
  const bool terminal = StdoutIsTerminal();
  Board board(ports.size());
  std::atomic<bool> stopAll{false};
  auto stop = [&stopAll] { return stopAll.load() || InterruptRequested(); };

  // Made here, on the main thread (the locale's texts and formats are read as they are made);
  // each is then used only by its own thread.
  std::vector<std::unique_ptr<PortUpload>> uploads;
  std::vector<LabelChanges> changes(ports.size());
  std::vector<Board::View> views(ports.size());
  std::vector<int> lastPercent(ports.size(), -1);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    PortUpload::Options options = base;
    options.port = ports[i];
    options.captureFileName = "Capture-" + PortName(ports[i]) + ".txt";
    auto look = [&, i](const UploadSequencer& seq) {
      Board::View& view = views[i];
      std::vector<std::string> lines;
      for (ShownLine& line : changes[i].take(seq.controls())) {
        // As with one port: progress every tenth when the lines go to a log.
        if (line.progress && (line.percent == lastPercent[i] || line.percent % 10 != 0)) {
          lastPercent[i] = line.percent;
          view.status = line.text;
          continue;
        }
        if (line.progress) lastPercent[i] = line.percent;
        view.status = line.text;
        lines.push_back(std::move(line.text));
      }
      view.blocksSent = seq.BlocksSent();
      view.blockCount = seq.BlockCount();
      view.percent = GaugePercent(seq.controls());
      view.resends = seq.Resends();
      view.transfer = seq.controls().Gauge;
      if (terminal) lines.clear();  // the live line says it
      board.update(i, view, std::move(lines));
      record.update(i, view.blocksSent, view.blockCount, view.resends, view.status);
    };
    uploads.push_back(std::make_unique<PortUpload>(
        options, [&board, i](const std::string& text) { board.error(i, text); }, look));
  }

  ManyPortsRun run;
  run.results.resize(ports.size());
  std::vector<std::thread> threads;
  threads.reserve(ports.size());
  auto joinAll = [&threads] {
    for (auto& t : threads) t.join();
  };
  auto portThread = [&](std::size_t i) {
    // Each port ticks every 50 ms while it sends; started together, all would write their
    // 1031 bytes at the same instant, and with more ports than processors the last would
    // finish its block too late for the tick that should take its SEND. Spread over one
    // tick, the ports take turns instead.
    std::this_thread::sleep_for(kSpread * static_cast<int>(i) / static_cast<int>(ports.size()));
    PortResult result;
    try {
      result = uploads[i]->run(stop);
    } catch (const std::exception& e) {
      // Whatever escaped the sequencer's own handling ends this port only.
      result.port = ports[i];
      result.outcome = Outcome::Failed;
      result.errors.push_back(e.what());
      board.error(i, e.what());
    }
    const std::string status = std::string(OutcomeText(result.outcome)) + ": " + LastText(result);
    const Outcome outcome = result.outcome;
    record.finished(i, result);
    run.results[i] = std::move(result);
    board.finished(i, outcome, status);
  };
  // A stop request ends every write wait at once; each port then leaves its run at its next
  // look at stop.
  auto cancelAll = [&uploads] {
    for (auto& upload : uploads) upload->cancelWrites();
  };
  const StopHandlers handlers(
      [&] {
        stopAll = true;
        cancelAll();
      },
      nullptr);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    try {
      threads.emplace_back(portThread, i);
    } catch (...) {
      // No thread for this port: stop the others rather than leave them running unwatched.
      stopAll = true;
      joinAll();
      throw;
    }
  }

  Screen screen(ports, terminal);
  std::vector<Board::View> shown;
  std::deque<Board::Message> messages;
  std::size_t finished = 0;
  bool gaveUp = false;
  while (finished < ports.size()) {
    const bool news = board.take(std::chrono::milliseconds(terminal ? 200 : 100), shown, messages, finished);
    if (InterruptRequested()) stopAll = true;
    if (!gaveUp && base.giveUpAt && std::chrono::steady_clock::now() >= *base.giveUpAt) {
      // The ports see the time between ticks; one waiting to write sees it now.
      gaveUp = true;
      cancelAll();
    }
    if (news) screen.show(shown, messages);
  }
  joinAll();
  run.interrupted = InterruptRequested();
  board.take(std::chrono::milliseconds(0), shown, messages, finished);
  screen.show(shown, messages);
  return run;
}

}  // namespace fwbtool
