// Upload benchmark: whole uploads of N random blocks against qrv750-modem pacing itself at
// the baud rate, with the sequencer ticked in this process exactly as fwbtool upload ticks it.
// Measures, from the tick that sees READY to the tick that takes THANK YOU, the line time of
// every byte this thread wrote to the port against the time it took, and where the time goes
// per block: the write of the block, the modem's answer, and the wait for the next tick.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "line/HeadlessSession.h"
#include "sequencer/UploadSequencer.h"
#include "support/TestSupport.h"

namespace {

using namespace qrv;
using testsupport::ChildProcess;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

constexpr int kSendReplySize = 6;  // "SEND" and its line end, the modem's request for a block
constexpr int kCommandBytes = 3 + 12;  // "GO" and "UPLOAD DONE", each with its carriage return

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double LineMs(double bytes, int baud) { return bytes * 10.0 * 1000.0 / baud; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
// A block goes out on a tick and its SEND is taken on the first tick after it is through, so
// each block costs whole ticks: the most of the line the transfer can use, however long.
double TickLimit(int baud) {
  const double cycle = 50.0 * std::ceil(LineMs(UploadBlockSize + kSendReplySize, baud) / 50.0);
  return LineMs(UploadBlockSize, baud) / cycle;
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Bytes and write calls of this thread so far, as the kernel counts them: the port's writes
// are this thread's only writes while an upload runs.
struct WriteCounts {
  long long bytes = 0;
  long long calls = 0;
};
WriteCounts ThreadWrites() {
  std::ifstream in("/proc/thread-self/io");
  WriteCounts counts;
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "wchar:") counts.bytes = value;
    if (key == "syscw:") counts.calls = value;
  }
  return counts;
}

struct Tick {
  Clock::time_point start, end;
  SeqState before = SeqState::Idle, after = SeqState::Idle;
  int blocksSent = 0;
};

struct RunConfig {
  int baud = 19200;
  int blocks = 64;
  std::string eraseTime = "0";
};

// Medians over the blocks of one run, or the figures of the whole run.
struct RunFigures {
  bool ok = false;
  long long bytes = 0;       // written between READY and THANK YOU
  long long writeCalls = 0;  // write calls between READY and THANK YOU
  double lineMs = 0, elapsedMs = 0, ratio = 0;
  double eraseMs = 0;        // tick that sends GO to the tick that takes ERASE COMPLETE
  double cycleMs = 0;        // tick that sends a block to the tick that takes its SEND
  double slowBlocks = 0;     // blocks whose cycle took a tick or more beyond the usual
  double replyMs = 0;        // tick that sends a block to the SEND in the receive buffer
  double tickWaitMs = 0, tickWaitMaxMs = 0;  // SEND in the buffer to the tick that takes it
  double writeMs = 0;        // the tick that writes a block, start to end
  double latenessMs = 0, latenessMaxMs = 0;  // tick start after its place on the 50 ms grid
};

RunFigures RunOnce(const std::string& binDir, const RunConfig& config, unsigned seed) {
  RunFigures fig;
  TempDir dir;
  std::mt19937 random(seed);
  std::string image(static_cast<std::size_t>(config.blocks) * BlockDataSize, '\0');
  for (char& c : image) c = static_cast<char>(random() & 0xFF);
  testsupport::WriteFile(dir / "fw.bin", image);
  std::filesystem::create_directory(dir.path / "dosdevices");

  ChildProcess modem(binDir + "/qrv750-modem",
                     {"--link", dir / "dosdevices/com4", "--flash", dir / "flash.bin", "--once", "--baud",
                      std::to_string(config.baud), "--erase-time", config.eraseTime},
                     dir / "modem.err");
  const auto listening = modem.readLine();
  if (!listening || listening->find("listening on") == std::string::npos) {
    std::fprintf(stderr, "upload_bench: the modem did not start: %s\n", testsupport::ReadFile(dir / "modem.err").c_str());
    return fig;
  }

  std::vector<std::string> errors;
  auto errorBox = [&](const std::string& text) { errors.push_back(text); };
  std::optional<Clock::time_point> tickStarted;
  std::vector<Clock::time_point> received;  // each hand-over of received characters
  HeadlessSession::Setup setup;
  setup.port = 4;
  setup.baud = std::to_string(config.baud);
  setup.file = dir / "fw.bin";
  setup.deviceDir = dir / "dosdevices/";
  setup.pacing = Pacing{Pace::Ticks, 0};
  setup.extensionRule = ExtensionRule::FirstDot;
  setup.heard = [&] { received.push_back(Clock::now()); };
  setup.tickStarts = [&] { tickStarted = Clock::now(); };
  NoCapture capture;
  HeadlessSession session(setup, capture, errorBox, errorBox);
  UploadSequencer& seq = session.seq();

  std::vector<Tick> ticks;
  ticks.reserve(16 * static_cast<std::size_t>(config.blocks) + 1024);
  received.reserve(4 * static_cast<std::size_t>(config.blocks) + 1024);

  // A run that takes three times its line time and a minute more is stuck.
  const auto deadline = Clock::now() + std::chrono::seconds(60) +
                        std::chrono::milliseconds(static_cast<long long>(3 * LineMs(double{UploadBlockSize} * config.blocks, config.baud)));
  auto stop = [&] { return interrupted != 0 || Clock::now() > deadline; };
  std::optional<WriteCounts> atReady, atThankYou;
  SeqState state = SeqState::Idle;
  auto afterTick = [&] {
    Tick t;
    t.end = Clock::now();
    t.start = tickStarted.value_or(t.end);
    tickStarted.reset();
    t.before = state;
    t.after = state = seq.State();
    t.blocksSent = seq.BlocksSent();
    ticks.push_back(t);
    if (t.before == SeqState::AwaitReady && t.after == SeqState::SendGo) atReady = ThreadWrites();
    if (t.before == SeqState::AwaitThankYou && t.after == SeqState::UploadComplete) atThankYou = ThreadWrites();
  };

  const auto afterClick = [&] {
    state = seq.State();
    // The figures are of the run: what came before Start Upload is left out.
    if (state != SeqState::SendUploadCommand) return;
    ticks.clear();
    received.clear();
  };
  const bool idle = session.runClicks(stop, afterClick, afterTick) == HeadlessSession::Clicked::Ran;
  session.serial().ClosePort();

  const auto summary = modem.readLine(std::chrono::seconds(10));
  modem.waitExit(std::chrono::seconds(10));
  for (const std::string& e : errors) std::fprintf(stderr, "upload_bench: error box: %s\n", e.c_str());
  if (!idle || seq.runEnd().how != Ending::Complete || !atReady || !atThankYou) {
    std::fprintf(stderr, "upload_bench: the upload did not complete (%s)\n", seq.controls().Label2.text.c_str());
    return fig;
  }
  // The flash the modem received must be the image, else the figures mean nothing.
  const std::string flash = testsupport::ReadFile(dir / "flash.bin");
  if (flash.compare(0, image.size(), image) != 0 ||
      flash.find_first_not_of('\xFF', image.size()) != std::string::npos) {
    std::fprintf(stderr, "upload_bench: the flash received differs from the image\n");
    return fig;
  }
  int resends = 0;
  if (summary) {
    const auto at = summary->find("blocks, ");
    if (at != std::string::npos) resends = std::atoi(summary->c_str() + at + 8);
  }

  // Ticks of the transfer, by what they did.
  std::optional<std::size_t> readyTick, thankTick, goTick, eraseDoneTick, lastSendTick;
  std::vector<std::size_t> blockTicks;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const Tick& t = ticks[i];
    if (t.before == SeqState::AwaitReady && t.after == SeqState::SendGo) readyTick = i;
    if (t.before == SeqState::SendGo) goTick = i;
    if (t.before == SeqState::AwaitEraseEnd && t.after == SeqState::JudgeEraseReply) eraseDoneTick = i;
    if (t.before == SeqState::AwaitBlockRequest && t.after == SeqState::SendUploadDone) lastSendTick = i;
    if (t.before == SeqState::AwaitThankYou && t.after == SeqState::UploadComplete) thankTick = i;
    if (i > 0 && t.blocksSent > ticks[i - 1].blocksSent) blockTicks.push_back(i);
  }
  if (!readyTick || !thankTick || !goTick || !eraseDoneTick || !lastSendTick) return fig;

  fig.bytes = atThankYou->bytes - atReady->bytes;
  fig.writeCalls = atThankYou->calls - atReady->calls;
  const long long expected = kCommandBytes + static_cast<long long>(UploadBlockSize) * (config.blocks + resends);
  if (fig.bytes != expected) {
    std::fprintf(stderr, "upload_bench: %lld bytes written, %lld expected\n", fig.bytes, expected);
  }
  fig.lineMs = LineMs(static_cast<double>(fig.bytes), config.baud);
  fig.elapsedMs = Ms(ticks[*thankTick].start - ticks[*readyTick].start);
  fig.ratio = fig.lineMs / fig.elapsedMs;
  fig.eraseMs = Ms(ticks[*eraseDoneTick].start - ticks[*goTick].start);

  std::vector<double> cycle, reply, wait, write, lateness;
  for (std::size_t k = 0; k < blockTicks.size(); ++k) {
    const Tick& sent = ticks[blockTicks[k]];
    const Tick& taking = ticks[k + 1 < blockTicks.size() ? blockTicks[k + 1] : *lastSendTick];
    cycle.push_back(Ms(taking.start - sent.start));
    write.push_back(Ms(sent.end - sent.start));
    // The last hand-over before the taking tick brought the end of the SEND line.
    auto last = std::upper_bound(received.begin(), received.end(), taking.start);
    if (last != received.begin() && *std::prev(last) > sent.end) {
      reply.push_back(Ms(*std::prev(last) - sent.start));
      wait.push_back(Ms(taking.start - *std::prev(last)));
    }
  }
  for (std::size_t i = *readyTick; i <= *thankTick; ++i) {
    const double place = 50.0 * static_cast<double>(i - *readyTick);
    lateness.push_back(Ms(ticks[i].start - ticks[*readyTick].start) - place);
  }
  // Lateness counts from the READY tick, which is itself a little late: shift to the earliest.
  const double earliest = *std::min_element(lateness.begin(), lateness.end());
  for (double& l : lateness) l -= earliest;

  fig.cycleMs = Median(cycle);
  fig.slowBlocks = static_cast<double>(std::count_if(cycle.begin(), cycle.end(), [&](double c) { return c > fig.cycleMs + 25; }));
  fig.replyMs = Median(reply);
  fig.tickWaitMs = Median(wait);
  fig.tickWaitMaxMs = Max(wait);
  fig.writeMs = Median(write);
  fig.latenessMs = Median(lateness);
  fig.latenessMaxMs = Max(lateness);
  fig.ok = true;
  return fig;
}

std::vector<int> NumberList(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

int Usage() {
  std::fprintf(stderr,
               "usage: upload_bench --bin DIR [--bauds 19200,38400] [--blocks 64,128] [--runs 3] [--erase-time S]\n"
               "  DIR holds qrv750-modem; S is the modem's erase time in seconds (default 0)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binDir, eraseTime = "0";
  std::vector<int> bauds = {19200, 38400}, blockCounts = {64, 128};
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--bin") binDir = v;
    else if (a == "--bauds") bauds = NumberList(v);
    else if (a == "--blocks") blockCounts = NumberList(v);
    else if (a == "--runs") runs = std::atoi(v.c_str());
    else if (a == "--erase-time") eraseTime = v;
    else return Usage();
  }
  if (binDir.empty() || runs < 1) return Usage();
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  std::printf("modem erase time %s s; %d run(s) each; medians; ms\n", eraseTime.c_str(), runs);
  std::printf("%5s %6s %6s %8s %8s %6s %6s %4s | %9s %5s %5s %4s %5s %6s %4s %5s %5s %9s\n", "baud", "blocks",
              "bytes", "line", "elapsed", "ratio", "limit", "goal", "erase(%)", "cycle", "ticks", "slow", "reply",
              "(line)", "wait", "(max)", "write", "late(max)");
  std::vector<std::string> missed;
  for (int baud : bauds) {
    for (int blocks : blockCounts) {
      std::vector<RunFigures> done;
      for (int r = 0; r < runs && !interrupted; ++r) {
        const RunFigures f = RunOnce(binDir, {baud, blocks, eraseTime}, 750u + static_cast<unsigned>(r));
        if (!f.ok) continue;
        done.push_back(f);
        std::fprintf(stderr, "  run %d: %d baud, %d blocks: ratio %.3f (line %.1f ms, elapsed %.1f ms, %lld bytes in %lld writes)\n",
                     r + 1, baud, blocks, f.ratio, f.lineMs, f.elapsedMs, f.bytes, f.writeCalls);
      }
      if (done.empty()) {
        std::printf("%5d %6d  no run completed\n", baud, blocks);
        missed.push_back(std::to_string(baud) + " baud, " + std::to_string(blocks) + " blocks (no run completed)");
        continue;
      }
      auto over = [&](double RunFigures::*field) {
        std::vector<double> v;
        for (const RunFigures& f : done) v.push_back(f.*field);
        return v;
      };
      auto med = [&](double RunFigures::*field) { return Median(over(field)); };
      // The goals hold for uploads of 64 blocks or more at the two rates the window offers.
      const double goal = blocks < 64 ? 0 : baud == 19200 ? 0.95 : baud == 38400 ? 0.90 : 0;
      const double ratio = med(&RunFigures::ratio);
      char goalText[8] = "-";
      if (goal > 0) std::snprintf(goalText, sizeof goalText, "%.2f", goal);
      if (goal > 0 && ratio < goal) missed.push_back(std::to_string(baud) + " baud, " + std::to_string(blocks) + " blocks");
      const double elapsed = med(&RunFigures::elapsedMs), erase = med(&RunFigures::eraseMs),
                   cycle = med(&RunFigures::cycleMs);
      std::printf(
          "%5d %6d %6lld %8.1f %8.1f %6.3f %6.3f %4s | %5.1f(%2.0f) %5.1f %5.2f %4.0f %5.1f %6.1f %4.1f %5.1f %5.2f %4.1f(%3.1f)\n",
          baud, blocks, done.front().bytes, med(&RunFigures::lineMs), elapsed, ratio, TickLimit(baud), goalText, erase,
          100 * erase / elapsed, cycle, cycle / 50.0, Max(over(&RunFigures::slowBlocks)), med(&RunFigures::replyMs),
          LineMs(UploadBlockSize + kSendReplySize, baud), med(&RunFigures::tickWaitMs),
          Max(over(&RunFigures::tickWaitMaxMs)), med(&RunFigures::writeMs), med(&RunFigures::latenessMs),
          Max(over(&RunFigures::latenessMaxMs)));
      std::fflush(stdout);
    }
  }
  std::printf(
      "line: bytes written from READY to THANK YOU x 10 / baud; elapsed: from the tick that sees READY to the tick\n"
      "  that takes THANK YOU; ratio = line / elapsed\n"
      "limit: the best ratio for any number of blocks while a block and its SEND take whole 50 ms ticks\n"
      "erase(%%): tick sending GO to tick taking ERASE COMPLETE (share of elapsed); cycle: tick sending a block to\n"
      "  tick taking its SEND, in ms and in 50 ms ticks; slow: most blocks in a run whose cycle took longer than that\n"
      "reply: tick sending a block to its SEND in the receive buffer; (line): line time of the block and its SEND\n"
      "wait: SEND in the receive buffer to the tick that takes it (median, max); write: the tick writing a block\n"
      "late: tick start behind its place on the 50 ms grid from READY (median, max)\n");
  std::string missedText;
  for (const std::string& m : missed) missedText += (missedText.empty() ? "" : "; ") + m;
  std::printf("goals (ratio >= 0.95 at 19200, >= 0.90 at 38400, 64 blocks or more): %s%s\n",
              missed.empty() ? "met" : "NOT met at ", missedText.c_str());
  return 0;
}
