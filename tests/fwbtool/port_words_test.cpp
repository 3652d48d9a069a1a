// What fwbtool says of a port's steps, from views of it looked at now and then: each step once,
// in order, a step passed between two looks included, the blocks after the erase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PortWords.h"

namespace fwbtool {
namespace {

using qrv::Ending;
using qrv::Outcome;
using qrv::PortView;
using qrv::SeqState;

PortView View(SeqState state, bool opening, int sent, int count, bool pastReady = false) {
  PortView v;
  v.device = "/dev/ttyUSB0";
  v.state = state;
  v.opening = opening;
  v.blocksSent = sent;
  v.blockCount = count;
  v.percent = count > 0 ? sent * 100 / count : 0;
  v.pastReady = pastReady;
  return v;
}

PortView Done(Outcome outcome, qrv::RunEnd end, int sent, int count, bool pastReady = true) {
  PortView v = View(SeqState::Idle, false, sent, count, pastReady);
  v.done = true;
  v.outcome = outcome;
  v.end = end;
  v.seconds = 2.25;
  return v;
}

// Each look's lines, "#" before a block's.
std::vector<std::string> Said(PortSteps& steps, const std::vector<PortView>& looks) {
  std::vector<std::string> said;
  for (const PortView& v : looks) {
    for (const PortSteps::Line& l : steps.take(v)) said.push_back((l.progress ? "#" : "") + l.text);
  }
  return said;
}

TEST(PortWords, EachStepIsSaidOnceInOrderWhateverTheLooksMissed) {
  PortView unnamed;  // a port whose thread has not begun
  struct Case {
    const char* what;
    bool prefixed;
    std::vector<PortView> looks;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"every step seen",
       false,
       {unnamed, View(SeqState::AwaitPort, true, 0, 0), View(SeqState::AwaitReady, false, 0, 3),
        View(SeqState::AwaitEraseEnd, false, 0, 3, true), View(SeqState::AwaitBlockRequest, false, 1, 3, true),
        View(SeqState::AwaitBlockRequest, false, 1, 3, true), View(SeqState::AwaitBlockRequest, false, 3, 3, true),
        View(SeqState::AwaitThankYou, false, 3, 3, true), Done(Outcome::Complete, {Ending::Complete, SeqState::AwaitThankYou}, 3, 3)},
       {"opening com3 (/dev/ttyUSB0) at 38400 baud", "waiting for the modem to answer (3 blocks to send)",
        "the modem is erasing its flash", "#block 1 of 3", "#block 3 of 3", "all 3 blocks sent; waiting for the modem to confirm",
        "complete: the modem has the firmware, 3 of 3 blocks in 2.2 s"}},
      // From the open straight to the blocks: the handshake and the erase are said before them.
      {"steps missed, prefixed",
       true,
       {View(SeqState::AwaitPort, true, 0, 0), View(SeqState::AwaitBlockRequest, false, 2, 4, true),
        Done(Outcome::Failed, {Ending::Failed, SeqState::AwaitBlockRequest}, 2, 4)},
       {"opening /dev/ttyUSB0 at 38400 baud", "waiting for the modem to answer (4 blocks to send)",
        "the modem is erasing its flash", "#block 2 of 4",
        "failed: the modem answered FAILED to a block, 2 of 4 blocks in 2.2 s"}},
      // A port that ended at its first look still says what it tried.
      {"ended at once",
       false,
       {unnamed, Done(Outcome::NotOpened, {}, 0, 0, false)},
       {"opening com3 (/dev/ttyUSB0) at 38400 baud", "not opened: the port did not open, 0 of 0 blocks in 2.2 s"}},
      {"never answered",
       false,
       {View(SeqState::AwaitReady, false, 0, 2),
        Done(Outcome::TimedOut, {Ending::TimedOut, SeqState::AwaitReady}, 0, 2, false)},
       {"opening com3 (/dev/ttyUSB0) at 38400 baud", "waiting for the modem to answer (2 blocks to send)",
        "timed out: the modem never answered the upload command, 0 of 2 blocks in 2.2 s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortSteps steps(3, "38400", c.prefixed);
    EXPECT_EQ(Said(steps, c.looks), c.said);
  }
}

// How a run ended, for the table and the live line: every outcome has its words.
TEST(PortWords, EveryEndHasItsWords) {
  const struct {
    Outcome outcome;
    qrv::RunEnd end;
    const char* words;
  } cases[] = {
      {Outcome::Complete, {Ending::Complete, SeqState::AwaitThankYou}, "the modem has the firmware"},
      {Outcome::Failed, {Ending::UnexpectedReply, SeqState::JudgeEraseReply},
       "the modem's reply to the erase was neither COMPLETE nor ERASE ERROR"},
      {Outcome::Failed, {}, "a step failed, as said above"},
      {Outcome::TimedOut, {Ending::TimedOut, SeqState::AwaitEraseEnd}, "the modem did not finish erasing"},
      {Outcome::TimedOut, {Ending::TimedOut, SeqState::AwaitBlockRequest}, "the modem stopped asking for blocks"},
      {Outcome::TimedOut, {Ending::TimedOut, SeqState::AwaitThankYou}, "the modem did not confirm the upload"},
      {Outcome::TimedOut, {}, "given up (--give-up-after)"},
      {Outcome::ConnectionLost, {Ending::LineLost, SeqState::AwaitBlockRequest}, "the line to the modem was lost"},
      {Outcome::Interrupted, {}, "stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(EndWords(c.outcome, c.end), c.words);
    PortView v = Done(c.outcome, c.end, 1, 2);
    EXPECT_EQ(StatusWords(v), std::string(qrv::OutcomeText(c.outcome)) + ": " + c.words);
  }
}

}  // namespace
}  // namespace fwbtool
