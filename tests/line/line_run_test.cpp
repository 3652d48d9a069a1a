// The runner of many ports in-process, as fwbtool upload and the production line window drive
// it: simulated modems and loaders played by the test on links in a private dosdevices
// directory, the board read with take() until every port has ended.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

#include "drills/DrillSupport.h"
#include "fwbtool/ScriptedLoader.h"
#include "line/LineRun.h"
#include "support/UploadFiles.h"

namespace qrv::testsupport {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A run's firmware (a block upload file of `blocks` blocks, as the users hand it to the run once
// converted) and the options every port starts from.
struct LineSetup {
  TempDir dir;
  int blocks;
  PortUpload::Options base;

  explicit LineSetup(int blockCount) : blocks(blockCount) {
    WriteFile(dir / "fw.FWB", SoundUploadFile(blocks));
    base.file = dir / "fw.FWB";
    base.deviceDir = dir / "dosdevices";
  }
  // What a modem's flash holds after that file went up whole.
  std::string flash() const {
    std::string image;
    for (int i = 0; i < blocks; ++i) image.append(kBlockSize, static_cast<char>(i + 1));
    return FlashOf(image);
  }
  std::unique_ptr<ChildProcess> modem(int port, std::vector<std::string> faults) const {
    const std::string name = "com" + std::to_string(port);
    return StartModem(dir, port, dir / ("flash-" + name + ".bin"), std::move(faults), name + ".err");
  }
};

// The options of each port of a run from the ones every port starts from, each port writing its
// own capture file.
std::vector<PortUpload::Options> EachPort(const PortUpload::Options& base, const std::vector<int>& ports) {
  std::vector<PortUpload::Options> options;
  for (int port : ports) {
    PortUpload::Options& o = options.emplace_back(base);
    o.port = port;
    o.captureFileName = CaptureFileNameOf(port);
  }
  return options;
}

// The lines a log gets, or none.
LineRun::Lines Lines(bool textLines) { return textLines ? LineRun::Lines::Log : LineRun::Lines::None; }

// The user's side of a run: takes what the ports did, every message in the order taken, until
// what it waits for holds.
class Board {
public:
  explicit Board(LineRun& line) : line_(line) {}

  // Whether `done` held within the patience (a generous bound: only a hang misses it).
  bool until(const std::function<bool()>& done, std::chrono::seconds patience = 60s) {
    const auto deadline = Clock::now() + patience;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      takeOnce(100ms);
    }
    return true;
  }
  // Until every port has ended; then what they showed last.
  bool untilEnded(std::chrono::seconds patience = 60s) {
    const bool ended = until([this] { return line_.ended(); }, patience);
    takeOnce(0ms);
    return ended;
  }
  void takeOnce(std::chrono::milliseconds patience) {
    std::deque<LineRun::Message> fresh;
    line_.take(patience, views, fresh);
    messages.insert(messages.end(), fresh.begin(), fresh.end());
  }

  // The lines (or error boxes' lines) port `index` showed, in order.
  std::vector<std::string> texts(std::size_t index, bool errors) const {
    std::vector<std::string> texts;
    for (const auto& m : messages) {
      if (m.index == index && m.error == errors) texts.push_back(m.text);
    }
    return texts;
  }
  bool showedError(std::size_t index) const { return !texts(index, true).empty(); }

  std::vector<PortView> views;
  std::vector<LineRun::Message> messages;

private:
  LineRun& line_;
};

// Whether `wanted` occur in `texts` in this order (others between them).
::testing::AssertionResult InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted) {
  auto at = texts.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, texts.end(), w);
    if (at == texts.end()) {
      std::string all;
      for (const auto& t : texts) all += "\n  " + t;
      return ::testing::AssertionFailure() << "'" << w << "' not in order among:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// How a port is to end, on the board and in its result.
struct PortEnd {
  Outcome outcome;
  std::optional<int> blocksSent;  // none: wherever the stop found it
  std::string lastText;           // the start of what the port said last; empty: any
};

// Every port's view and result (in the order of the ports given) and the record of the run
// say the same end.
void ExpectEnds(const LineRun& line, const Board& board, const std::vector<PortResult>& results,
                const RunRecord& record, const std::vector<PortEnd>& ends) {
  ASSERT_EQ(board.views.size(), ends.size());
  ASSERT_EQ(results.size(), ends.size());
  const std::vector<PortResult> known = record.known();
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const PortEnd& e = ends[i];
    const PortView& v = board.views[i];
    const PortResult& r = results[i];
    SCOPED_TRACE("com" + std::to_string(line.ports()[i]) + " " + v.status);
    EXPECT_EQ(r.port, line.ports()[i]);
    EXPECT_TRUE(v.done);
    EXPECT_FALSE(v.transfer);
    EXPECT_EQ(v.outcome, e.outcome);
    EXPECT_EQ(r.outcome, e.outcome);
    EXPECT_EQ(known[i].outcome, e.outcome);
    EXPECT_NE(known[i].ended, std::chrono::system_clock::time_point{}) << "the port's end was recorded";
    EXPECT_THAT(v.status, StartsWith(std::string(OutcomeText(e.outcome)) + ": " + e.lastText));
    EXPECT_EQ(v.blocksSent, r.blocksSent);
    EXPECT_EQ(v.device, r.device);
    if (e.blocksSent) {
      EXPECT_EQ(r.blocksSent, *e.blocksSent);
    }
    EXPECT_EQ(v.seconds, r.seconds);
    EXPECT_GT(r.seconds, 0);
  }
}

// Modems that complete, one that answers FAILED and a port without a device, in an order that
// is not the ports' own: each ends on its own, and its view and result say how. Both users'
// ways of taking messages: a log gets every port's lines, the window and a terminal only the
// error boxes.
TEST(LineRun, EachPortEndsOnItsOwnAndTheBoardSaysHow) {
  for (const bool textLines : {true, false}) {
    SCOPED_TRACE(textLines ? "lines of text" : "no lines of text");
    LineSetup setup(10);
    auto good1 = setup.modem(1, {"--once"});
    auto good2 = setup.modem(2, {"--once"});
    auto failing = setup.modem(3, {"--fail-at", "2"});
    // Port 200 has no link, and its fallback /dev/ttyS199 is on no machine.
    const std::vector<int> ports = {2, 200, 3, 1};
    RunRecord record(ports);
    LineRun line(EachPort(setup.base, ports), record, Lines(textLines));
    line.start();
    Board board(line);
    ASSERT_TRUE(board.untilEnded());
    const std::vector<PortResult> results = line.results();
    ExpectEnds(line, board, results, record,
               {{Outcome::Complete, 10, kComplete},
                {Outcome::NotOpened, 0, "Com 200 does not exist on this computer"},
                {Outcome::Failed, 2, "Upload failed"},
                {Outcome::Complete, 10, kComplete}});
    EXPECT_EQ(results[1].device, "/dev/ttyS199");
    EXPECT_EQ(results[3].device, setup.dir / "dosdevices/com1");
    for (int port : {1, 2}) {
      EXPECT_TRUE(ReadFile(setup.dir / ("flash-com" + std::to_string(port) + ".bin")) == setup.flash())
          << "com" << port << "'s flash differs from the image";
    }

    // The error boxes come either way, a line each, in order; the port without a device shows
    // no other.
    EXPECT_THAT(board.texts(1, true), ElementsAre("Com 200 does not exist on this computer (see fwbtool ports)",
                                                  "Com 200 is /dev/ttyS199"));
    EXPECT_FALSE(board.showedError(0));
    EXPECT_FALSE(board.showedError(3));
    if (textLines) {
      // A port's lines in the order it showed them, the gauge's every tenth percent among them.
      std::vector<std::string> wanted = {"Opening Com Port...", "Port is open on Com 1 at 38400 baud"};
      for (int b = 1; b <= 10; ++b) wanted.push_back("Sending block " + std::to_string(b) + " of 10...");
      wanted.push_back(kComplete);
      EXPECT_TRUE(InOrder(board.texts(3, false), wanted));
      EXPECT_TRUE(InOrder(board.texts(2, false), {"Port is open on Com 3 at 38400 baud", "Upload failed"}));
    } else {
      for (std::size_t i = 0; i < ports.size(); ++i) EXPECT_THAT(board.texts(i, false), ElementsAre()) << i;
    }
    // Nothing is left to take once the run has ended and been taken.
    std::deque<LineRun::Message> none;
    std::vector<PortView> views;
    EXPECT_FALSE(line.take(0ms, views, none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(views, board.views);
  }
}

// One port's upload as a line runs it, paced as asked: its result, the gaps its modem saw
// after each reply (the modem's --log-gaps: reply and milliseconds) and the block dumps of
// its capture file (without their times).
struct PacedUpload {
  PortResult result;
  std::vector<std::pair<std::string, double>> gaps;
  std::vector<std::string> blockDumps;
  bool flashIsTheImage = false;
};

PacedUpload UploadPaced(int blocks, const Pacing& pacing, std::vector<std::string> modemArgs) {
  LineSetup setup(blocks);
  const std::string log = setup.dir / "gaps.txt";
  modemArgs.insert(modemArgs.end(), {"--once", "--log-gaps", log});
  auto modem = setup.modem(1, modemArgs);
  setup.base.pacing = pacing;
  setup.base.capture = true;
  setup.base.captureDir = setup.dir.path.string();
  const std::vector<int> ports = {1};
  RunRecord record(ports);
  LineRun line(EachPort(setup.base, ports), record, LineRun::Lines::None);
  line.start();
  Board board(line);
  PacedUpload up;
  EXPECT_TRUE(board.untilEnded(120s));
  up.result = line.results().at(0);
  EXPECT_TRUE(ModemSummary(*modem)) << "the modem never said its upload ended";
  std::istringstream gaps(ReadFile(log));
  for (std::string modemName, reply; gaps >> modemName >> reply;) {
    double ms = 0;
    gaps >> ms;
    up.gaps.emplace_back(reply, ms);
  }
  std::istringstream capture(ReadFile(setup.dir / CaptureFileNameOf(1)));
  for (std::string entry; std::getline(capture, entry);) {
    const std::size_t tag = entry.find('[');
    if (tag == std::string::npos) continue;
    const std::string text = entry.substr(tag);
    if (text.starts_with("[info  ]") || text.starts_with("[B")) up.blockDumps.push_back(text);
  }
  up.flashIsTheImage = ReadFile(setup.dir / "flash-com1.bin") == setup.flash();
  return up;
}

// With a gap, no block (nor a block sent again on RESEND, nor UPLOAD DONE) leaves sooner than
// the gap after the request the modem sent.
TEST(LineRun, EveryBlockWaitsItsGapAfterItsRequest) {
  const PacedUpload up = UploadPaced(12, {Pace::Request, 20}, {"--resend-every", "4"});
  EXPECT_EQ(up.result.outcome, Outcome::Complete) << LastText(up.result);
  EXPECT_EQ(up.result.resends, 3);
  EXPECT_TRUE(up.flashIsTheImage);
  int requests = 0;
  for (const auto& [reply, ms] : up.gaps) {
    if (reply != "SEND" && reply != "RESEND") continue;
    ++requests;
    EXPECT_GE(ms, 20.0) << "after " << reply << " #" << requests;
  }
  EXPECT_EQ(requests, 12 + 3 + 1) << "every block, every block again and UPLOAD DONE";
}

// Both pacings send the very same blocks, as their capture files show, and end with the same
// flash; the ticks still step only on their ticks: READY waits for the handshake's next 500 ms
// tick and then GO for a 50 ms one, where request pacing answers it at once.
TEST(LineRun, BothPacingsSendTheSameBlocksAndTheTicksStillWaitForTheirTicks) {
  const PacedUpload request = UploadPaced(6, {Pace::Request, 0}, {"--resend-every", "3"});
  const PacedUpload ticks = UploadPaced(6, {Pace::Ticks, 0}, {"--resend-every", "3"});
  for (const PacedUpload* up : {&request, &ticks}) {
    EXPECT_EQ(up->result.outcome, Outcome::Complete) << LastText(up->result);
    EXPECT_TRUE(up->flashIsTheImage);
    ASSERT_FALSE(up->gaps.empty());
    EXPECT_EQ(up->gaps.front().first, "READY");
  }
  EXPECT_EQ(request.blockDumps.size(), (6u + 2u) * 17u) << "each block and block again: an info line and 16 of data";
  EXPECT_EQ(request.blockDumps, ticks.blockDumps);
  EXPECT_GE(ticks.gaps.front().second, 450.0);
  EXPECT_LT(request.gaps.front().second, 450.0);
}

// The ports a stop must end, wherever it finds them: one in the middle of its blocks, one still
// asking for READY, one whose loader has stopped reading (a write waits on it), one without a
// device.
struct StoppableLine {
  LineSetup setup{40};
  std::unique_ptr<ChildProcess> paced = setup.modem(1, {"--baud", "19200"});
  std::unique_ptr<ChildProcess> deafToTheHandshake = setup.modem(2, {"--no-ready"});
  ScriptedLoader deaf{setup.dir / "dosdevices/com3", {{}, true}};
  std::vector<int> ports = {1, 2, 3, 201};
  RunRecord record{ports};

  // Each port where it is to be found by the stop; the deaf port's first write that timed out
  // was reported just now (once: the later ones are not), so that the next one (a byte's write
  // waits up to 1 s, the loader asking for blocks every 100 ms) waits.
  static bool Busy(Board& board) {
    if (!board.until([&] {
          return board.views.size() == 4 && board.views[0].blocksSent > 0 &&
                 board.views[1].status == "Please, wait...." && board.showedError(2);
        })) {
      return false;
    }
    std::this_thread::sleep_for(300ms);
    // What came meanwhile is what came before the stop, which follows at once.
    board.takeOnce(0ms);
    return true;
  }
};

// One port's progress bar takes every step of the gauge, each with its percent; a log only
// every tenth percent, once each. The labels' lines come to both alike.
TEST(LineRun, EveryStepOfTheGaugeForABarATenthForALog) {
  std::vector<std::string> labels[2];
  for (const LineRun::Lines lines : {LineRun::Lines::Every, LineRun::Lines::Log}) {
    const bool every = lines == LineRun::Lines::Every;
    SCOPED_TRACE(every ? "every step" : "a log");
    LineSetup setup(12);
    auto modem = setup.modem(1, {"--once"});
    const std::vector<int> ports = {1};
    RunRecord record(ports);
    LineRun line(EachPort(setup.base, ports), record, lines);
    line.start();
    Board board(line);
    ASSERT_TRUE(board.untilEnded());
    ASSERT_EQ(line.results().at(0).outcome, Outcome::Complete);
    std::vector<int> percents;
    for (const LineRun::Message& m : board.messages) {
      if (m.error) continue;
      if (m.progress) percents.push_back(m.percent);
      else labels[every ? 0 : 1].push_back(m.text);
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    const bool offTenths = std::any_of(percents.begin(), percents.end(), [](int p) { return p % 10 != 0; });
    EXPECT_EQ(offTenths, every) << "12 blocks step by 8 percent";
    if (!every) {
      EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << "a tenth twice";
    }
  }
  EXPECT_EQ(labels[0], labels[1]);
}

// Whoever stops the line, from a thread of its own: every port ends, those that opened
// "interrupted", the one that never opened "not opened"; the write that waited ends at once,
// unreported, instead of timing out.
TEST(LineRun, StopFromAnotherThreadEndsEveryPort) {
  StoppableLine s;
  LineRun line(EachPort(s.setup.base, s.ports), s.record, LineRun::Lines::Log);
  line.start();
  Board board(line);
  ASSERT_TRUE(StoppableLine::Busy(board)) << ::testing::PrintToString(board.texts(2, true));
  const std::size_t timeouts = board.texts(2, true).size();

  std::thread stopper([&line] { line.stop(); });
  stopper.join();
  EXPECT_TRUE(line.stopped());
  ASSERT_TRUE(board.untilEnded(10s)) << "a port did not leave its run";
  const std::vector<PortResult> results = line.results();
  ExpectEnds(line, board, results, s.record,
             {{Outcome::Interrupted, std::nullopt, "Sending block "},
              {Outcome::Interrupted, 0, ""},
              {Outcome::Interrupted, std::nullopt, ""},
              {Outcome::NotOpened, 0, ""}});
  EXPECT_LT(results[0].blocksSent, 40);
  EXPECT_FALSE(results[1].uploadSeconds) << "READY never came";
  EXPECT_EQ(board.texts(2, true).size(), timeouts) << "the write waiting at the stop was not ended by it";
}

// One port stopped alone, from another thread: it leaves its run, a write that waited on it
// ended at once, while the others go on to their own ends.
TEST(LineRun, APortStoppedAloneEndsAndTheOthersGoOn) {
  StoppableLine s;
  LineRun line(EachPort(s.setup.base, s.ports), s.record, LineRun::Lines::Log);
  line.start();
  Board board(line);
  ASSERT_TRUE(StoppableLine::Busy(board)) << ::testing::PrintToString(board.texts(2, true));
  const std::size_t timeouts = board.texts(2, true).size();
  std::thread stopper([&line] {
    line.stopPort(1);
    line.stopPort(2);
    line.stopPort(7);  // no such port: nothing
  });
  stopper.join();
  EXPECT_FALSE(line.stopped()) << "one port's stop is not the run's";
  ASSERT_TRUE(board.until([&] { return board.views[1].done && board.views[2].done; }, 10s))
      << "a port stopped alone did not leave its run";
  EXPECT_FALSE(board.views[0].done) << "the paced port ended with the others' stop";
  EXPECT_EQ(board.texts(2, true).size(), timeouts) << "the write waiting at the stop was not ended by it";
  ASSERT_TRUE(board.untilEnded(120s));
  ExpectEnds(line, board, line.results(), s.record,
             {{Outcome::Complete, 40, ""},
              {Outcome::Interrupted, 0, ""},
              {Outcome::Interrupted, std::nullopt, ""},
              {Outcome::NotOpened, 0, ""}});
}

// The give-up time ends what still runs then as "timed out" (a port waiting on a silent modem,
// a port whose write waits); a port that had ended keeps its outcome.
TEST(LineRun, GiveUpTimeEndsWhatStillRunsAsTimedOut) {
  LineSetup setup(10);
  auto failing = setup.modem(1, {"--fail-at", "1"});
  auto silent = setup.modem(2, {"--silent-after", "2"});
  ScriptedLoader deaf(setup.dir / "dosdevices/com3", {{}, true});
  const std::vector<int> ports = {1, 2, 3, 202};
  RunRecord record(ports);
  // Time enough for the failing modem to fail first, even under a sanitizer.
  setup.base.giveUpAt = std::chrono::steady_clock::now() + 10s;
  LineRun line(EachPort(setup.base, ports), record, LineRun::Lines::Log);
  line.start();
  Board board(line);
  ASSERT_TRUE(board.untilEnded(60s)) << "a port outlived the give-up time";
  EXPECT_FALSE(line.stopped()) << "giving up is not a stop request";
  ExpectEnds(line, board, line.results(), record,
             {{Outcome::Failed, 1, "Upload failed"},
              {Outcome::TimedOut, 2, "Sending block 2 of 10..."},
              {Outcome::TimedOut, std::nullopt, ""},
              {Outcome::NotOpened, 0, ""}});
}

// What a port said last is never one of the desktop window's instructions, which end the
// labels of a halted upload; the report keeps every label as it was.
TEST(LineRun, ThePortsLastTextIsNoInstructionOfTheDesktopWindow) {
  struct Case {
    const char* what;
    PortResult result;
    const char* last;
  };
  const auto ended = [](Outcome outcome, std::vector<std::string> texts, std::string progress = {},
                        std::vector<std::string> errors = {}) {
    PortResult r;
    r.outcome = outcome;
    r.texts = std::move(texts);
    r.progressText = std::move(progress);
    r.errors = std::move(errors);
    return r;
  };
  const Case cases[] = {
      {"halted, the instruction last",
       ended(Outcome::Failed, {"Port is open on Com 1 at 38400 baud", "Upload HALTED. Time taken: 3 s",
                               "Click on <Close> button"}),
       "Upload HALTED. Time taken: 3 s"},
      {"only instructions", ended(Outcome::Failed, {"Click on <Start Upload> button"}), ""},
      {"the line of progress first",
       ended(Outcome::Failed, {"Upload HALTED. Time taken: 3 s", "Upload failed", "Click on <Close> button"},
             "Upload failed"),
       "Upload failed"},
      {"an error box before the labels",
       ended(Outcome::NotOpened, {"Opening Com Port..."}, {}, {"Com 1 is held by another program\nCom 1 is /x"}),
       "Com 1 is held by another program"},
  };
  for (const Case& c : cases) EXPECT_EQ(LastText(c.result), c.last) << c.what;
  // A modem that never answered: what to check, rather than the timeout's text.
  PortResult unanswered = ended(Outcome::TimedOut, {"Please, wait....", "Timed out waiting for response"},
                                "Timed out waiting for response", {NoAnswerText(3, "/dev/ttyUSB0", 38400)});
  unanswered.advice = unanswered.errors.back();
  EXPECT_EQ(LastText(unanswered),
            "com3 (/dev/ttyUSB0): no answer from the modem: check the cable and the modem's power, and that its baud "
            "rate (System, Utility menu) is 38400");
}

// One port's upload, paced as asked, with the state the sequencer is in at every look (after
// every click, tick and step between ticks) until the modem's READY is taken.
struct StatesToReady {
  PortResult result;
  std::vector<int> states;  // before READY
  std::vector<std::string> errors;
};

StatesToReady RunLooking(const PortUpload::Options& options) {
  StatesToReady seen;
  bool ready = false;
  PortUpload upload(options, [&](const std::string& text) { seen.errors.push_back(text); },
                    [&](const UploadSequencer& seq) {
                      ready = ready || seq.PastReady();
                      if (!ready) seen.states.push_back(seq.SequencerState());
                    });
  seen.result = upload.run([] { return false; });
  return seen;
}

// Paced on request, the steps before the handshake run as soon as each is done: no look finds
// the port's wait or a file's report waiting for a tick, and the first upload command follows
// the click at once. Ticked, each of them still takes its tick. Either way the handshake's
// repeats (a modem slower to answer than one tick) come one a tick.
TEST(LineRun, RequestPacingReachesTheUploadCommandWithoutIdleTicks) {
  struct Case {
    Pace pace;
    std::vector<int> states;  // the repeats of 45 left out
  };
  const Case cases[] = {
      {Pace::Request, {5, 0, 42, 0, 44, 45}},
      {Pace::Ticks, {5, 6, 10, 0, 42, 0, 44, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PaceName(c.pace));
    LineSetup setup(2);
    auto modem = setup.modem(1, {"--once", "--erase-time", "0"});
    PortUpload::Options options = setup.base;
    options.pacing.pace = c.pace;
    StatesToReady seen = RunLooking(options);
    EXPECT_EQ(seen.result.outcome, Outcome::Complete) << LastText(seen.result);
    while (seen.states.size() > c.states.size() && seen.states.back() == 45) seen.states.pop_back();
    EXPECT_EQ(seen.states, c.states);
    EXPECT_TRUE(seen.errors.empty()) << seen.errors.front();
  }
}

// A port that cannot be opened (no device, or another program holds it) ends on its first
// try, with its text and without the window's 20 ticks of waiting for the port.
TEST(LineRun, APortThatCannotBeOpenedEndsAtOnceWithItsText) {
  LineSetup setup(2);
  auto held = setup.modem(3, {});
  // Another program's hold on com3, as a terminal program's lock would be.
  const int holder = ::open((setup.dir / "dosdevices/com3").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  struct Case {
    const char* what;
    int port;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      // Port 200 has no link, and its fallback /dev/ttyS199 is on no machine.
      {"no device", 200, {"Com 200 does not exist on this computer (see fwbtool ports)", "Com 200 is /dev/ttyS199"}},
      {"held", 3, {"Com 3 is held by another program", "Com 3 is " + (setup.dir / "dosdevices/com3")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortUpload::Options options = setup.base;
    options.port = c.port;
    const StatesToReady seen = RunLooking(options);
    EXPECT_EQ(seen.result.outcome, Outcome::NotOpened);
    EXPECT_EQ(seen.states, (std::vector<int>{5, 0})) << "the port's wait took ticks";
    EXPECT_EQ(seen.errors, c.errors) << "the port was tried once, and said why";
    ASSERT_EQ(seen.result.errors.size(), 1u);
    EXPECT_EQ(LastText(seen.result), c.errors.front());
    EXPECT_EQ(seen.result.texts.front(), "Port did not open on Com " + std::to_string(c.port) + " at 38400 baud");
  }
  ::close(holder);
}

// A link made after the run started and before the port opened: the port's device is the one
// it opened, on the board and in its result, not the one its number named at the start.
TEST(LineRun, TheDeviceNamedIsTheDeviceOpened) {
  LineSetup setup(3);
  // The loader waits beside the port's place; the link moves in as the run starts (the first
  // look comes after Open Port was clicked, before the tick that opens it).
  ScriptedLoader loader(setup.dir / "spare/com5", {});
  const fs::path entry = setup.dir / "dosdevices/com5";
  fs::create_directories(entry.parent_path());
  std::vector<std::string> devicesSeen;
  PortUpload::Options options = setup.base;
  options.port = 5;
  bool moved = false;
  std::unique_ptr<PortUpload> upload;
  upload = std::make_unique<PortUpload>(options, [](const std::string&) {}, [&](const UploadSequencer&) {
    if (!moved) {
      moved = true;
      fs::rename(setup.dir / "spare/com5", entry);
    }
    devicesSeen.push_back(upload->device());
  });
  const PortResult result = upload->run([] { return false; });
  EXPECT_EQ(result.outcome, Outcome::Complete) << LastText(result);
  EXPECT_EQ(result.device, entry.string());
  ASSERT_FALSE(devicesSeen.empty());
  EXPECT_EQ(devicesSeen.front(), "/dev/ttyS4") << "before its open the port names what its number did";
  EXPECT_EQ(devicesSeen.back(), entry.string());
}

// A loader that stops reading: the port's writes fill the line and then find it taking no
// bytes. That is said once, the blocks that did not go are no resends, and when every write has
// failed for the limit the port ends "failed" with that text.
TEST(LineRun, ALoaderThatStopsReadingEndsFailedWithOneLine) {
  LineSetup setup(40);
  auto deaf = setup.modem(1, {"--stop-reading-at", "2"});
  setup.base.noBytesTakenLimit = 2s;
  const std::vector<int> ports = {1};
  RunRecord record(ports);
  LineRun line(EachPort(setup.base, ports), record, LineRun::Lines::Log);
  line.start();
  Board board(line);
  ASSERT_TRUE(board.until([&] { return board.showedError(0); }));
  // Resends that went into the line's buffer were sent; none counts after the line is full.
  const int resendsTaken = board.views[0].resends;
  EXPECT_GT(resendsTaken, 0) << "the loader's RESENDs filled the line";
  ASSERT_TRUE(board.untilEnded());
  const std::vector<PortResult> results = line.results();
  ExpectEnds(line, board, results, record, {{Outcome::Failed, 3, NoBytesTakenText(1)}});
  EXPECT_EQ(board.texts(0, true), std::vector<std::string>{"The modem takes no bytes on Com 1"});
  EXPECT_EQ(results[0].errors, std::vector<std::string>{"The modem takes no bytes on Com 1"});
  EXPECT_EQ(results[0].resends, resendsTaken);
  EXPECT_EQ(LastText(results[0]), "The modem takes no bytes on Com 1");
}

// A running line that goes (a window closed mid-run, an exception on the user's side) stops its
// ports and waits for their threads: each port's end is recorded, none is left running.
TEST(LineRun, DestroyingARunningLineStopsAndJoinsIt) {
  StoppableLine s;
  const std::chrono::seconds generous = 10s;
  Clock::time_point destroyed;
  std::size_t timeouts = 0;
  {
    LineRun line(EachPort(s.setup.base, s.ports), s.record, LineRun::Lines::None);
    line.start();
    Board board(line);
    ASSERT_TRUE(StoppableLine::Busy(board));
    timeouts = board.texts(2, true).size();
    destroyed = Clock::now();
  }
  EXPECT_LT(Clock::now() - destroyed, generous) << "the destructor hung";
  const std::vector<PortResult> known = s.record.known();
  for (const PortResult& r : known) {
    SCOPED_TRACE("com" + std::to_string(r.port));
    EXPECT_NE(r.ended, std::chrono::system_clock::time_point{}) << "the port's thread did not finish";
    EXPECT_EQ(r.outcome, r.port == 201 ? Outcome::NotOpened : Outcome::Interrupted);
  }
  EXPECT_EQ(known[2].errors.size(), timeouts) << "the write waiting at the end was not ended";
}

}  // namespace
}  // namespace qrv::testsupport
