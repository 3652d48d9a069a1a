#include "UploadRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>

#include "Console.h"
#include "Commands.h"
#include "line/LineRun.h"
#include "line/UploadReport.h"
#include "serial/NetAddress.h"

namespace fwbtool {

using namespace qrv;

namespace {

std::string PortName(int port) { return PortLabel(port); }

// What one port is doing, in the command line's own words, from the sequencer's values.
enum class Phase { Starting, Opening, Converting, Waiting, Erasing, EraseError, Sending, Confirming, Done };

Phase PhaseOf(const PortView& v) {
  if (v.done) return Phase::Done;
  if (v.opening) return Phase::Opening;
  switch (v.state) {
    case SeqState::BlankImage: case SeqState::ImportHex: case SeqState::CreateUpload: case SeqState::BuildUpload:
      return Phase::Converting;
    case SeqState::SendUploadCommand: case SeqState::AwaitReady:
      return Phase::Waiting;
    case SeqState::SendGo: case SeqState::AwaitErasing: case SeqState::ShowErasing: case SeqState::AwaitEraseEnd:
    case SeqState::JudgeEraseReply:
      return Phase::Erasing;
    case SeqState::AwaitErrorBlock: case SeqState::ShowErrorBlock:
      return Phase::EraseError;
    case SeqState::StartTransfer: case SeqState::AwaitBlockRequest: case SeqState::ReplyTaken: case SeqState::ResendBlock:
      return Phase::Sending;
    case SeqState::SendUploadDone: case SeqState::AwaitThankYou: case SeqState::UploadComplete:
      return Phase::Confirming;
    default:
      return Phase::Starting;  // between the steps: nothing new to say
  }
}

std::string Blocks(int n) { return std::to_string(n) + (n == 1 ? " block" : " blocks"); }

// Why a run that did not complete ended, from where the sequencer ended it.
std::string WhyItEnded(const PortView& v) {
  using qrv::Ending;
  switch (v.end.how) {
    case Ending::Failed: return "the modem answered FAILED to a block";
    case Ending::UnexpectedReply: return "the modem's reply to the erase was neither COMPLETE nor ERASE ERROR";
    case Ending::TimedOut:
      switch (v.end.where) {
        case SeqState::AwaitReady: return "the modem never answered the upload command";
        case SeqState::AwaitErasing: case SeqState::AwaitEraseEnd: case SeqState::AwaitErrorBlock:
          return "the modem did not finish erasing";
        case SeqState::AwaitBlockRequest: return "the modem stopped asking for blocks";
        case SeqState::AwaitThankYou: return "the modem did not confirm the upload";
        default: return "the modem did not answer in time";
      }
    case Ending::LineLost: return "the line to the modem was lost";
    case Ending::NotOpened: return "the port did not open";
    case Ending::Stopped: return "stopped";
    case Ending::StepFailed: case Ending::ConversionFailed: case Ending::UnknownFile: case Ending::CommandFailed:
      return "a step failed, as said above";
    case Ending::Complete: case Ending::None: break;
  }
  return v.outcome == Outcome::TimedOut ? "given up" : "stopped";
}

// One port's run as lines of what happens, the blocks as a bar on a terminal (every tenth
// percent as a line otherwise). The window's labels stay in the report and the capture file.
class Printer {
public:
  Printer(bool terminal, int port, const std::string& baud) : terminal_(terminal), port_(port), baud_(baud) {}

  void show(const PortView& v, const std::deque<LineRun::Message>& messages) {
    for (const LineRun::Message& m : messages) {
      if (m.error) {
        finish();
        ReportError(m.text);
      }
    }
    const Phase phase = PhaseOf(v);
    if (phase == Phase::Sending && (v.blocksSent != lastSent_ || phase != phase_)) progress(v);
    if (phase == phase_ || phase == Phase::Starting) return;
    // The views are looked at now and then: a phase passed in between is still said, in order.
    if (phase > Phase::Waiting && v.pastReady && !said(Phase::Waiting)) say(Phase::Waiting, v);
    if (phase > Phase::EraseError && v.pastReady && v.blocksSent > 0 && !said(Phase::Erasing)) say(Phase::Erasing, v);
    if (phase > Phase::Sending && v.blocksSent > 0 && v.blocksSent != lastSent_) progress(v);
    say(phase, v);
  }

  void finish() {
    if (barShown_) std::fputc('\n', stdout);
    barShown_ = false;
    std::fflush(stdout);
  }

private:
  bool said(Phase phase) const { return (saidPhases_ & (1u << static_cast<unsigned>(phase))) != 0; }

  void say(Phase phase, const PortView& v) {
    const Phase was = phase_;
    phase_ = phase;
    saidPhases_ |= 1u << static_cast<unsigned>(phase);
    switch (phase) {
      case Phase::Opening: {
        const std::string label = PortLabel(port_);
        line("opening " + label + (v.device.empty() || v.device == label ? "" : " (" + v.device + ")") + " at " +
             baud_ + " baud");
        break;
      }
      case Phase::Converting: line("converting the firmware"); break;
      case Phase::Waiting:
        line("waiting for the modem to answer" +
             (v.blockCount > 0 ? " (" + Blocks(v.blockCount) + " to send)" : std::string()));
        break;
      case Phase::Erasing:
        if (was != Phase::EraseError) line("the modem is erasing its flash");
        break;
      case Phase::EraseError: line("the modem reports an erase error; erasing goes on"); break;
      case Phase::Confirming:
        line((v.blockCount == 1 ? std::string("the block") : "all " + Blocks(v.blockCount)) +
             " sent; waiting for the modem to confirm");
        break;
      case Phase::Done: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", v.seconds);
        std::string text = std::string(OutcomeText(v.outcome)) + ": ";
        if (v.outcome == Outcome::Complete) text += "the modem has the firmware";
        else text += WhyItEnded(v);
        text += ", " + std::to_string(v.blocksSent) + " of " + Blocks(v.blockCount);
        if (v.resends > 0) text += ", " + std::to_string(v.resends) + (v.resends == 1 ? " resend" : " resends");
        line(text + " in " + seconds + " s");
        break;
      }
      case Phase::Starting: case Phase::Sending: break;
    }
  }

  void line(const std::string& text) {
    finish();
    Printf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
  }

  void progress(const PortView& v) {
    lastSent_ = v.blocksSent;
    const std::string text = "block " + std::to_string(v.blocksSent) + " of " + std::to_string(v.blockCount);
    if (terminal_) {
      constexpr int width = 30;
      const int filled = v.percent * width / 100;
      Printf(stdout, "\r[%s%s] %3d%% %s", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
             v.percent, text.c_str());
      std::fflush(stdout);
      barShown_ = true;
    } else if (v.blocksSent > 0 && v.percent / 10 != lastTenth_) {
      lastTenth_ = v.percent / 10;
      line(text);
    }
  }

  bool terminal_;
  int port_;
  std::string baud_;
  Phase phase_ = Phase::Starting;
  unsigned saidPhases_ = 0;
  bool barShown_ = false;
  int lastSent_ = -1;
  int lastTenth_ = -1;
};

// Prints for the operator, on the main thread only.
class Screen {
public:
  Screen(const std::vector<int>& ports, bool terminal) : ports_(ports), terminal_(terminal) {}

  void show(const std::vector<PortView>& views, std::deque<LineRun::Message>& messages) {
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
    std::string status = v.status.substr(0, static_cast<std::size_t>(room));
    status.resize(static_cast<std::size_t>(room), ' ');
    return std::string(head) + status + tail;
  }

  std::vector<int> ports_;
  bool terminal_;
  int drawn_ = 0;
};

}  // namespace

PortsRun RunPorts(std::vector<PortUpload::Options> ports, RunRecord& record, RunEnd& end, LineRun::PortEnded ended) {
  const bool terminal = StdoutIsTerminal();
  const bool one = ports.size() == 1;
  // One port prints every change; on a terminal several ports' live lines say what they show,
  // and a log gets their lines.
  const LineRun::Lines lines = one || terminal ? LineRun::Lines::None : LineRun::Lines::Log;
  Printer printer(terminal, one ? ports.front().port : 0, one ? ports.front().baud : std::string());
  LineRun line(std::move(ports), record, lines, std::move(ended));
  // A stop request ends every write wait at once; each port then leaves its run at its next tick.
  const StopHandlers handlers([&line] { line.stop(); }, nullptr);
  line.start();

  Screen screen(line.ports(), terminal);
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
