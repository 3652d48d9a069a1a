// The step a line's runner asks for as soon as a reply is there: it runs the wait's step and
// those that follow it without a tick, and counts no tick of any wait.
#include <string>
#include <vector>

#include "SequencerFixture.h"

namespace qrv::test {
namespace {

using StepOnReply = SequencerFixture;

// The capture's state lines, in order, of what was written since the last take.
std::vector<std::string> StatesLogged(RecordingCapture& capture) {
  std::vector<std::string> states;
  for (const std::string& line : capture.take())
    if (line.starts_with("[pn]")) states.push_back(line.substr(4));
  return states;
}

// A whole run with one tick (the upload command): every later step ran because a reply was
// there, each block right after its request, and capture logged every step it ran.
TEST_F(StepOnReply, AWholeRunFollowsTheRepliesWithoutATick) {
  readyWithBlocks(2);
  capture.on = true;
  capture.take();
  seq->BtnStartRunClick();
  ticks(1);  // 44: the upload command
  EXPECT_EQ(modemHears(), "UP MC\r");
  EXPECT_FALSE(seq->stepOnReply()) << "no READY yet: nothing to step on, and no command again";
  EXPECT_EQ(modemHears(50), "");
  EXPECT_EQ(StatesLogged(capture), std::vector<std::string>{"44"});

  struct Reply {
    const char* modem;
    std::vector<std::string> steps;  // the states stepped through, as capture logs them
    int stateAfter;
    int blockHeard;  // the block the modem then hears (1-based), 0 for none
    const char* commandHeard;
  };
  const Reply replies[] = {
      {"READY\r\n", {"45", "54"}, 55, 0, "GO\r"},
      {"ERASING...\r\n", {"55", "56"}, 57, 0, ""},
      {"ERASE COMPLETE\r\n", {"57", "58", "66"}, 67, 0, ""},
      {"SEND\r\n", {"67"}, 67, 1, ""},
      {"RESEND\r\n", {"67"}, 67, 1, ""},
      {"SEND\r\n", {"67"}, 67, 2, ""},
      {"SEND\r\n", {"67", "73"}, 74, 0, "UPLOAD DONE\r"},
      {"THANK YOU\r\n", {"74", "75", "82"}, 0, 0, ""},
  };
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.modem);
    modemSays(r.modem);
    ASSERT_TRUE(seq->ReplyWaiting());
    ASSERT_TRUE(seq->stepOnReply());
    EXPECT_FALSE(seq->ReplyWaiting());
    EXPECT_EQ(StatesLogged(capture), r.steps);
    EXPECT_EQ(seq->SequencerState(), r.stateAfter);
    EXPECT_EQ(seq->WaitTicks(), 0);
    const std::string heard = modemHears(r.blockHeard || *r.commandHeard ? 200 : 30);
    if (r.blockHeard) {
      ASSERT_EQ(heard.size(), 1031u);
      EXPECT_EQ(heard.substr(0, 6), AddressText(r.blockHeard - 1));
    } else {
      EXPECT_EQ(heard, r.commandHeard);
    }
  }
  EXPECT_EQ(seq->controls().HelpContext, 5);
  EXPECT_EQ(seq->BlocksSent(), 2);
  EXPECT_EQ(seq->Resends(), 1);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Every wait still ends after its 2000 ticks, whatever is stepped on between them: text that
// is no reply to the wait (a line without its token, bytes without a line end) steps nothing
// and counts nothing.
TEST_F(StepOnReply, NothingButATickCountsTowardsATimeout) {
  struct Wait {
    const char* what;
    std::vector<const char*> before;  // the modem's replies that lead into the wait
    int state;
    const char* noise;
    int timeoutState;
  };
  const Wait waits[] = {
      {"erase start", {"READY\r\n"}, 55, "BUSY\r\n", 99},
      {"erase end", {"READY\r\n", "ERASING...\r\n"}, 57, "STILL BUSY\r\n", 99},
      {"block request", {"READY\r\n", "ERASING...\r\n", "ERASE COMPLETE\r\n", "SEND\r\n"}, 67, "\x07noise", 999},
      {"thank you",
       {"READY\r\n", "ERASING...\r\n", "ERASE COMPLETE\r\n", "SEND\r\n", "SEND\r\n", "SEND\r\n"},
       74,
       "THANK\r\n",
       99},
  };
  for (const Wait& w : waits) {
    SCOPED_TRACE(w.what);
    readyWithBlocks(2);
    seq->BtnStartRunClick();
    ticks(1);
    for (const char* reply : w.before) {
      modemSays(reply);
      ASSERT_TRUE(seq->stepOnReply());
    }
    ASSERT_EQ(seq->SequencerState(), w.state);
    modemHears(50);
    for (int i = 1; i < 2000; ++i) {
      if (i % 400 == 0) modemSays(w.noise);
      EXPECT_FALSE(seq->stepOnReply());
      seq->tick();
      ASSERT_EQ(seq->SequencerState(), w.state) << "tick " << i;
    }
    EXPECT_EQ(seq->WaitTicks(), 1999);
    ticks(1);
    EXPECT_EQ(seq->SequencerState(), w.timeoutState);
    seq->BtnBackToStartClick();
    errors.clear();
  }
}

// In the transfer any line is a reply: one that is no request sends the block again at once,
// and the wait after it is a whole one again.
TEST_F(StepOnReply, AGarbageLineInTheTransferResendsAndStartsAWholeWait) {
  readyWithBlocks(2);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ASSERT_TRUE(seq->stepOnReply());
  const std::string first = modemHears();
  ASSERT_EQ(first.size(), 1031u);
  ticks(1500);
  modemSays("#$%\r\n");
  ASSERT_TRUE(seq->stepOnReply());
  EXPECT_EQ(seq->SequencerState(), 67);
  EXPECT_EQ(modemHears(), first);
  EXPECT_EQ(seq->Resends(), 1);
  ticks(1999);
  EXPECT_EQ(seq->SequencerState(), 67);
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 999);
}

}  // namespace
}  // namespace qrv::test
