// The steps a line's runner asks for between ticks: as soon as a reply is there (the wait's step
// and those that follow it), or as soon as a step waits for nothing; none counts a tick of a wait.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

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

// The steps before the handshake's wait, run as soon as the run command has set them: the port
// opened and reported, the file made ready, the first upload command; each stops at the next
// wait for the modem or at idle, and none is a tick of a wait.
TEST_F(StepOnReply, TheStepsThatWaitForNothingRunAtOnce) {
  capture.on = true;
  seq->controls().CommPortBoxText = "1";
  seq->controls().BaudRateBoxText = "19200";
  struct Step {
    const char* what;
    std::function<void()> click;
    std::vector<std::string> steps;  // as capture logs them
    int stateAfter;
  };
  const Step steps[] = {
      {"open the port", [&] { seq->Btn2UploadClick(); }, {"5", "6", "10"}, 0},
      {"a ready file",
       [&] {
         chooser.answer = makeUploadFile("fw.fwb", 2);
         seq->BtnChooseFileClick();
       },
       {"42"},
       0},
      {"start the upload", [&] { seq->BtnStartRunClick(); }, {"44"}, 45},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.click();
    capture.take();
    ASSERT_TRUE(seq->WaitsForNothing());
    ASSERT_TRUE(seq->stepNow());
    EXPECT_EQ(StatesLogged(capture), s.steps);
    EXPECT_EQ(seq->SequencerState(), s.stateAfter);
    EXPECT_FALSE(seq->WaitsForNothing());
    EXPECT_FALSE(seq->stepNow()) << "nothing more to run between ticks";
  }
  EXPECT_TRUE(serial->IsOpen());
  EXPECT_EQ(settings.saved, std::vector<std::string>{"1,19200"}) << "the port's report found it open";
  EXPECT_FALSE(seq->controls().BtnStartRun);
  EXPECT_EQ(modemHears(), "UP MC\r") << "one upload command, not one a step";
  EXPECT_EQ(seq->HandshakeAttempts(), 1);
  // Its repeats stay one a tick.
  ticks(1);
  EXPECT_EQ(modemHears(), "UP MC\r");
  EXPECT_EQ(seq->HandshakeAttempts(), 2);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A port that does not open ends its wait on the first step between ticks: OpenPort has said
// why, once, and the report follows at once; ticked, the wait still takes its 20 ticks.
TEST_F(StepOnReply, APortThatDidNotOpenEndsItsWaitAtOnce) {
  seq->controls().CommPortBoxText = "19";
  seq->controls().BaudRateBoxText = "38400";
  seq->Btn2UploadClick();
  ASSERT_TRUE(seq->stepNow());
  EXPECT_TRUE(seq->Idle());
  EXPECT_EQ(seq->runEnd(), (RunEnd{Ending::NotOpened, SeqState::AwaitPort}));
  EXPECT_EQ(seq->controls().Label12.text, "Port did not open on Com 19 at 38400 baud");
  EXPECT_FALSE(seq->controls().BtnChooseFile);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors.front(), ::testing::StartsWith("Com 19 does not exist on this computer"));

  // Ticked, the wait for the port is as long as ever, stepNow or not before it.
  seq->BtnBackToStartClick();
  seq->Btn2UploadClick();
  ticks(1);
  for (int i = 1; i < 20; ++i) {
    ticks(1);
    ASSERT_EQ(seq->SequencerState(), 6) << "tick " << i;
  }
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 10);
}

// Idle and the waits for the modem wait for something: nothing runs between ticks there.
TEST_F(StepOnReply, NoWaitForTheModemIsSteppedOverAndIdleRunsNothing) {
  EXPECT_FALSE(seq->WaitsForNothing());
  EXPECT_FALSE(seq->stepNow());
  for (SeqState wait : {SeqState::AwaitReady, SeqState::AwaitErasing, SeqState::AwaitEraseEnd,
                        SeqState::AwaitErrorBlock, SeqState::AwaitBlockRequest, SeqState::AwaitThankYou}) {
    seq->setState(wait);
    EXPECT_FALSE(seq->WaitsForNothing()) << static_cast<int>(wait);
    EXPECT_FALSE(seq->stepNow()) << static_cast<int>(wait);
    EXPECT_EQ(seq->State(), wait);
  }
  // A number without a step is nothing to run either: the runner would run it for ever.
  seq->setSequencerState(7);
  EXPECT_FALSE(seq->WaitsForNothing());
}

}  // namespace
}  // namespace qrv::test
