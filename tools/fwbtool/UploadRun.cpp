#include "UploadRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>

#include "Console.h"
#include "Commands.h"
#include "PortWords.h"
#include "line/LineRun.h"
#include "line/UploadReport.h"
#include "serial/NetAddress.h"

namespace fwbtool {

using namespace qrv;

namespace {

std::string PortName(int port) { return PortLabel(port); }

// Each new count of blocks on a line, for a pipe or a file: every tenth percent of the gauge.
class Tenths {
public:
  bool take(const PortSteps::Line& line) {
    if (line.blocksSent == 0 || line.percent / 10 == last_) return false;
    last_ = line.percent / 10;
    return true;
  }

private:
  int last_ = -1;
};

// One port's run as lines of what happens, the blocks as a bar on a terminal.
class Printer {
public:
  Printer(bool terminal, int port, const std::string& baud) : terminal_(terminal), steps_(port, baud, false) {}

  void show(const PortView& v, const std::deque<LineRun::Message>& messages) {
    for (const LineRun::Message& m : messages) {
      if (m.error) {
        finish();
        ReportError(m.text);
      }
    }
    for (const PortSteps::Line& l : steps_.take(v)) {
      if (!l.progress) line(l.text);
      else if (terminal_) bar(l);
      else if (tenths_.take(l)) line(l.text);
    }
  }

  void finish() {
    if (barShown_) std::fputc('\n', stdout);
    barShown_ = false;
    std::fflush(stdout);
  }

private:
  void line(const std::string& text) {
    finish();
    Printf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
  }

  void bar(const PortSteps::Line& l) {
    constexpr int width = 30;
    const int filled = l.percent * width / 100;
    Printf(stdout, "\r[%s%s] %3d%% %s", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
           l.percent, l.text.c_str());
    std::fflush(stdout);
    barShown_ = true;
  }

  bool terminal_;
  PortSteps steps_;
  Tenths tenths_;
  bool barShown_ = false;
};

// Prints for the operator, on the main thread only.
class Screen {
public:
  Screen(const std::vector<int>& ports, const std::string& baud, bool terminal)
      : ports_(ports), terminal_(terminal), tenths_(ports.size()) {
    for (int port : ports) steps_.emplace_back(port, baud, true);
  }

  void show(const std::vector<PortView>& views, std::deque<LineRun::Message>& messages) {
    if (!terminal_) {
      // A log of a line station: each line says when, and which port.
      const std::string now = UtcText(std::chrono::system_clock::now(), true);
      for (const auto& m : messages) {
        if (m.error) {
          std::fflush(stdout);
          ReportError(Prefixed(ports_[m.index], m.text));
        }
      }
      for (std::size_t i = 0; i < views.size(); ++i) {
        for (const PortSteps::Line& l : steps_[i].take(views[i])) {
          if (!l.progress || tenths_[i].take(l)) {
            Printf(stdout, "%s %s: %s\n", now.c_str(), PortName(ports_[i]).c_str(), l.text.c_str());
          }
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
      if (m.error) ReportError(Prefixed(ports_[m.index], m.text));
    }
    const std::vector<std::string> lines = liveLines(views, static_cast<std::size_t>(rows - 1), columns);
    for (const std::string& line : lines) Printf(stdout, "%s\n", line.substr(0, static_cast<std::size_t>(columns - 1)).c_str());
    drawn_ = static_cast<int>(lines.size());
    std::fflush(stdout);
  }

private:
  // One line per port when they fit; else the ports still running, as many as fit, and one
  // line that counts the others by how they stand.
  std::vector<std::string> liveLines(const std::vector<PortView>& views, std::size_t room, int columns) const {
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
    for (Outcome outcome : kOutcomes) {
      const std::size_t n = ended[static_cast<std::size_t>(outcome)];
      if (n == 0) continue;
      count.append(separator).append(std::to_string(n)).append(" ").append(OutcomeText(outcome));
      separator = ", ";
    }
    if (running > 0) count.append(separator).append(std::to_string(running)).append(" running");
    lines.push_back(count);
    return lines;
  }

  static std::string liveLine(int port, const PortView& v, int columns) {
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
    std::string status = StatusWords(v).substr(0, static_cast<std::size_t>(room));
    status.resize(static_cast<std::size_t>(room), ' ');
    return std::string(head) + status + tail;
  }

  // A port's error as a line of its own: after the port's name, unless the text starts with it.
  static std::string Prefixed(int port, const std::string& text) {
    const std::string name = PortName(port);
    if (text.starts_with(name + " ") || text.starts_with(name + ":")) return text;
    return name + ": " + text;
  }

  std::vector<int> ports_;
  bool terminal_;
  std::vector<PortSteps> steps_;
  std::vector<Tenths> tenths_;
  int drawn_ = 0;
};

}  // namespace

PortsRun RunPorts(std::vector<PortUpload::Options> ports, RunRecord& record, RunEnd& end, LineRun::PortEnded ended) {
  const bool terminal = StdoutIsTerminal();
  const bool one = ports.size() == 1;
  // Every port's lines are fwbtool's own, from the views; the labels' texts are not printed.
  const std::string baud = ports.empty() ? std::string() : ports.front().baud;
  Printer printer(terminal, one ? ports.front().port : 0, baud);
  LineRun line(std::move(ports), record, LineRun::Lines::None, std::move(ended));
  // A stop request ends every write wait at once; each port then leaves its run at its next tick.
  const StopHandlers handlers([&line] { line.stop(); }, nullptr);
  line.start();

  Screen screen(line.ports(), baud, terminal);
  std::vector<PortView> shown;
  std::deque<LineRun::Message> messages;
  auto show = [&] {
    if (one) printer.show(shown.front(), messages);
    else screen.show(shown, messages);
  };
  while (!line.ended()) {
    const bool news = line.take(std::chrono::milliseconds(terminal ? 200 : 100), shown, messages);
    if (InterruptRequested()) line.stop();
    if (news) end.draw(show);
  }
  PortsRun run;
  run.results = line.results();
  run.interrupted = InterruptRequested();
  line.take(std::chrono::milliseconds(0), shown, messages);
  end.draw([&] {
    show();
    if (one) printer.finish();
  });
  return run;
}

}  // namespace fwbtool
