// The sequencer's dialogue with the modem, tick by tick, over a pseudo-terminal.
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "SequencerFixture.h"

namespace qrv::test {
namespace {

using Dialogue = SequencerFixture;

// State 44 sends the command and counts attempt 1. The tick of 45 finds READY already in the
// buffer and so sends no second command, which is why the modem hears UP MC once. The tick
// interval is 50 ms from here on, so the limit of 2000 ticks comes to 100 seconds.
TEST_F(Dialogue, ReadyThatArrivedEarlierIsAcceptedOnTheFirstTickOf45) {
  readyWithBlocks(1);
  modemSays("junk READY junk");  // no line needed, and it may come before the command
  seq->BtnStartRunClick();
  EXPECT_EQ(seq->controls().Label2.text, "Please, wait....");
  EXPECT_FALSE(seq->controls().Label10.visible);
  ticks(1);
  EXPECT_EQ(modemHears(), "UP MC\r");
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 54);
  EXPECT_EQ(seq->HandshakeAttempts(), 1);
  EXPECT_EQ(seq->controls().TickIntervalMs, 50);
  EXPECT_TRUE(seq->controls().Label10.visible);
  EXPECT_EQ(seq->controls().Label10.text, "DO NOT INTERRUPT UPLOAD");
  ticks(1);
  EXPECT_EQ(seq->controls().Label2.text, "Got READY, sending GO...");
  EXPECT_EQ(modemHears(), "GO\r");
  EXPECT_EQ(seq->SequencerState(), 55);
  EXPECT_EQ(seq->WaitLimit(), 2000);
}

// State 44 sends command 1 and each tick of 45 without READY sends one more: 249 ticks bring the
// count to 250, and the next makes it 251 and moves to 99. The label appears one tick later, when
// 99 itself runs.
TEST_F(Dialogue, BulkTypeSendsUpBulkAndNoReadyEndsAfterThe251stCommand) {
  readyWithBlocks(1);
  seq->controls().UpTypeIndex = 1;
  seq->BtnStartRunClick();
  ticks(1);  // 44
  EXPECT_EQ(seq->controls().TickIntervalMs, 500);
  ticks(249);
  EXPECT_EQ(seq->SequencerState(), 45);
  EXPECT_EQ(seq->HandshakeAttempts(), 250);
  ticks(1);  // the 251st command goes out in the tick that gives up
  EXPECT_EQ(seq->HandshakeAttempts(), 251);
  EXPECT_EQ(seq->SequencerState(), 99);
  std::string sent;
  for (int i = 0; i < 251; ++i) sent += "UP BULK\r";
  EXPECT_EQ(modemHears(), sent);
  ticks(1);
  EXPECT_EQ(seq->controls().Label2.text, "Timed out waiting for response");
  EXPECT_TRUE(seq->controls().BtnRepeatUpload);
  EXPECT_TRUE(seq->controls().BtnBackToStart);
}

// Drives a run to the wait under test; each case then lets 2000 ticks pass.
struct TimeoutCase {
  // Becomes the suffix of the generated test name, so it must be unique among the cases and made
  // of letters, digits or underscores.
  const char* name;
  std::vector<std::string> lines;  // modem lines that lead to the wait
  int waitingState;
  // The end of the text in Label2, after "Timed out ".
  const char* label;
};

class WaitTimeouts : public SequencerFixture, public ::testing::WithParamInterface<TimeoutCase> {};

// The upload has no blocks, so in the last case a single SEND leads through 67 and 73 to the wait
// in 74. The other cases stop before the block count matters.
TEST_P(WaitTimeouts, EachWaitEndsAfter2000TicksWithItsLabel) {
  const TimeoutCase& c = GetParam();
  readyWithBlocks(0);
  seq->BtnStartRunClick();
  ticks(1);
  modemSays("READY\r\n");
  ticks(2);  // 45, 54
  for (const auto& line : c.lines) {
    // One allowance of about ten ticks is shared by both loops below. The first loop leaves the
    // state the line was meant for, the second walks on towards the wait under test. A state that
    // is not reached ends the loops and fails the assertion after them instead of hanging the
    // test.
    int guard = 0;
    modemSays(line);
    const int before = seq->SequencerState();
    while (seq->SequencerState() == before && guard++ < 10) ticks(1);
    while (seq->SequencerState() != c.waitingState && guard++ < 10) ticks(1);
  }
  ASSERT_EQ(seq->SequencerState(), c.waitingState);
  // The loops above may already have spent ticks in this wait, so they are taken off: the count
  // then stands at 1999, where the wait must still hold, and the next tick makes it 2000.
  const int used = seq->WaitTicks();
  ticks(2000 - used - 1);
  EXPECT_EQ(seq->SequencerState(), c.waitingState);
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 99);
  ticks(1);
  EXPECT_EQ(seq->controls().Label2.text, std::string("Timed out ") + c.label);
  EXPECT_EQ(seq->controls().Label10.text, "");
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, WaitTimeouts,
    ::testing::Values(TimeoutCase{"erasing", {}, 55, "waiting for Erasing message"},
                      TimeoutCase{"erase", {"ERASING...\r\n"}, 57, "waiting for Erase Complete/Timeout"},
                      TimeoutCase{"block", {"ERASING...\r\n", "ERASE ERROR 01\r\n"}, 59, "waiting for Error Block"},
                      TimeoutCase{"thanks", {"ERASING...\r\n", "ERASE COMPLETE\r\nSEND\r\n"}, 74, "waiting for Thank You"}),
    [](const auto& info) { return std::string(info.param.name); });

// The count is brought to 1999 before the line arrives. The next tick finds both a complete line
// and a spent limit, and the limit wins, so a reply must be there by the tick before.
TEST_F(Dialogue, ALineCompleteOnlyOnTheTimeoutTickIsNotTaken) {
  readyWithBlocks(1);
  seq->BtnStartRunClick();
  ticks(1);
  modemSays("READY\r\n");
  ticks(3);  // 45, 54, first tick of 55
  ticks(2000 - seq->WaitTicks() - 1);
  modemSays("ERASING\r\n");
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 99);
}

// ERASING has 7 characters, so a filler of 117 puts the carriage return at 7 + 117 + 1 = 125 and a
// filler of 118 puts it at 126. The "xx " in front lies before the token: it does not count
// towards the window but is still part of the reply.
TEST_F(Dialogue, ReplyLineWindowOf125CharactersFromTheToken) {
  struct Case {
    std::string filler;
    bool taken;
  };
  // The carriage return as the 125th character from the token is seen, as the 126th not.
  const Case cases[] = {{std::string(117, '.'), true}, {std::string(118, '.'), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filler.size());
    seq->setSequencerState(0);
    readyWithBlocks(1);
    seq->BtnStartRunClick();
    ticks(1);
    modemSays("READY\r\n");
    ticks(2);
    // The second line shows that a token whose carriage return lies too far off is not completed
    // by later text: state 55 goes on waiting.
    modemSays("xx ERASING" + c.filler + "\r\nERASE COMPLETE\r\n");
    ticks(1);
    EXPECT_EQ(seq->SequencerState(), c.taken ? 56 : 55);
    if (c.taken) {
      EXPECT_EQ(seq->LastReply(), "xx ERASING" + c.filler + "\r\n");
      // Taking a line removes it up to its carriage return. The line feed stays at the head of the
      // buffer, although the reply itself is shown with both characters.
      EXPECT_EQ(seq->ReceiveBuffer(), "\nERASE COMPLETE\r\n");
    }
    // Closes the port, so that readyWithBlocks can go through opening it again in the next round.
    seq->BtnBackToStartClick();
  }
}

// Both lines are in the buffer before the first tick, yet 55 takes just the first. The second
// waits through 56 and is picked up by 57, with the line feed left over from the first in front of
// it.
TEST_F(Dialogue, OneLinePerTickAndTheRestStaysForTheNextWait) {
  readyWithBlocks(2);
  seq->BtnStartRunClick();
  ticks(1);
  modemSays("READY\r\n");
  ticks(2);
  modemSays("ERASING...\r\nERASE COMPLETE\r\n");
  ticks(1);
  EXPECT_EQ(seq->LastReply(), "ERASING...\r\n");
  EXPECT_EQ(seq->ReceiveBuffer(), "\nERASE COMPLETE\r\n");
  ticks(2);  // 56, 57
  EXPECT_EQ(seq->SequencerState(), 58);
  EXPECT_EQ(seq->LastReply(), "\nERASE COMPLETE\r\n");
  ticks(1);
  EXPECT_EQ(seq->controls().Label2.text, "Erase complete...");
}

// An erase error does not end the run. The states go 57, 58, 59, 60 and back to 57, and the second
// round shows that this loop can be repeated before ERASE COMPLETE leads on to the transfer.
TEST_F(Dialogue, EraseErrorsAreShownAsReceivedAndTheWaitGoesBackToErase) {
  readyWithBlocks(1);
  seq->BtnStartRunClick();
  ticks(1);
  modemSays("READY\r\n");
  ticks(2);
  modemSays("ERASING\r\n");
  ticks(2);
  for (int round = 0; round < 2; ++round) {
    modemSays("ERASE ERROR 5A\r\n");
    ticks(2);  // 57 takes it, 58 shows it
    // The line feed left by the line before leads the next line.
    EXPECT_EQ(seq->controls().Label2.text, "\nERASE ERROR 5A\r\n");
    EXPECT_EQ(seq->SequencerState(), 59);
    ticks(3);
    EXPECT_EQ(seq->SequencerState(), 59);  // waiting for the block line
    modemSays("BLOCK 0012\r\n");
    ticks(2);  // 59 takes it, 60 shows it
    EXPECT_EQ(seq->controls().Label2.text, "\nBLOCK 0012\r\n");
    EXPECT_EQ(seq->SequencerState(), 57);
  }
  // The three ticks are 57, which takes the line, then 58 and 66, which opens the way to the
  // transfer state 67.
  modemSays("ERASE COMPLETE\r\n");
  ticks(3);
  EXPECT_EQ(seq->SequencerState(), 67);
}

// The four ticks are 55, 56, 57 and 58. State 57 accepts the line because it holds ERASE, and 58
// then finds neither ERROR nor COMPLETE in it and ends the run in state 0 with the whole reply on
// the page.
TEST_F(Dialogue, EraseReplyWithoutErrorOrCompleteStopsTheRun) {
  readyWithBlocks(1);
  seq->BtnStartRunClick();
  ticks(1);
  modemSays("READY\r\n");
  ticks(2);
  modemSays("ERASING\r\nERASE WHAT?\r\n");
  ticks(4);
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_EQ(seq->controls().Label2.text, "unexpected response: \nERASE WHAT?\r\n");
}

// READY is matched in 45, and 54 empties the buffer before it sends GO. Text that came before the
// command can therefore not be taken for the answer to it in 55.
TEST_F(Dialogue, SendCommandEmptiesTheBufferThenWritesEachCharacter) {
  readyWithBlocks(1);
  seq->BtnStartRunClick();
  ticks(1);
  modemSays("READY\r\nleft over");
  ticks(2);
  EXPECT_EQ(seq->ReceiveBuffer(), "");
  EXPECT_EQ(modemHears(), std::string("UP MC\r") + "GO\r");
}

// ---- block transfer --------------------------------------------------------------------

std::string BlockBytes(const UploadBlock& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Each SEND releases one block of 1031 bytes: 6 address characters, 1024 data bytes and a checksum
// byte. The address index counts from 0 while BlocksSent and the gauge count from 1, so block 2
// carries AddressText(1), which is 000400.
TEST_F(Dialogue, BlocksGoOutOnRequestAndUploadDoneAfterTheLast) {
  readyWithBlocks(3);
  throughEraseIntoTransfer();
  EXPECT_TRUE(seq->controls().Gauge);
  EXPECT_EQ(seq->controls().GaugeMax, 3);
  for (int i = 1; i <= 3; ++i) {
    modemSays("SEND\r\n");
    ticks(1);
    const std::string got = modemHears();
    ASSERT_EQ(got.size(), 1031u);
    EXPECT_EQ(got.substr(0, 6), AddressText(i - 1));
    EXPECT_EQ(static_cast<unsigned char>(got[6]), i);
    EXPECT_EQ(seq->BlocksSent(), i);
    EXPECT_EQ(seq->controls().GaugePosition, i);
    EXPECT_EQ(seq->controls().Label2.text, "Sending block " + std::to_string(i) + " of 3...");
  }
  // This fourth request finds no block left. It only moves 67 on to 73, and the tick after that
  // sends the closing command.
  modemSays("SEND\r\n");
  ticks(2);  // 67 -> 73, 73 sends
  EXPECT_EQ(modemHears(), "UPLOAD DONE\r");
  EXPECT_EQ(seq->controls().Label15.text, "Upload done...");
  // The clock is the fixture's own, so 65 seconds pass at once and must be shown as 01:05 minutes.
  now += 65 * 1000;
  modemSays("THANK YOU\r\n");
  ticks(3);  // 74, 75, 82
  const Controls& c = seq->controls();
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_EQ(c.Label15.text, "Software Upload complete");
  EXPECT_EQ(c.Label10.text, "The 750 will re-boot. Upload is complete");
  EXPECT_EQ(c.Label10.colour, Colour::Blue);
  EXPECT_EQ(c.Label10.pointSize, 15);
  EXPECT_EQ(c.Label4.text, "Upload complete. Time taken: 01:05 minutes");
  EXPECT_FALSE(c.Gauge);
  EXPECT_EQ(c.HelpContext, 5);
  EXPECT_TRUE(c.BtnRepeatUpload);
}

// RESEND also contains SEND, so the test for a resend has to come first or the modem would get the
// next block in place of the lost one. An R before the line end is not enough by itself: "xR" asks
// for a resend while "ERROR" counts as unknown and goes through 999.
TEST_F(Dialogue, RequestsAreJudgedResendFirstThenSendThenFailed) {
  struct Case {
    const char* line;
    const char* what;  // "resend", "next", "other"
  };
  const Case cases[] = {
      {"RESEND\r\n", "resend"}, {"R\r\n", "resend"},    {"xR\r\n", "resend"},
      {"SEND\r\n", "next"},     {"S\r\n", "next"},      {"block SEND ok\r\n", "next"},
      {"ERROR\r\n", "other"},   {"RX\r\n", "other"},    {"\r\n", "other"},
  };
  // One block goes out before the loop and three cases ask for the next, so four of the ten are
  // used and no case meets the end of the file.
  readyWithBlocks(10);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  modemHears();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const int sentBefore = seq->BlocksSent();
    const int resendsBefore = seq->Resends();
    const std::string label = seq->controls().Label2.text;
    modemSays(c.line);
    ticks(1);
    if (std::string(c.what) == "other") {
      EXPECT_EQ(seq->SequencerState(), 999);
      ticks(1);  // 999 sends the current block again
    }
    EXPECT_EQ(seq->SequencerState(), 67);
    const std::string got = modemHears();
    if (std::string(c.what) == "next") {
      EXPECT_EQ(seq->BlocksSent(), sentBefore + 1);
      EXPECT_EQ(seq->Resends(), resendsBefore);
      // With sentBefore blocks gone, the next one has that number as its index counted from 0. The
      // block sent again further down is therefore at sentBefore - 1.
      EXPECT_EQ(got.substr(0, 6), AddressText(sentBefore));
      continue;
    }
    EXPECT_EQ(seq->BlocksSent(), sentBefore);
    EXPECT_EQ(seq->Resends(), resendsBefore + 1);
    EXPECT_EQ(seq->controls().Label2.text, label);
    EXPECT_EQ(got, BlockBytes(seq->BlockBuffer()));
    EXPECT_EQ(got.substr(0, 6), AddressText(sentBefore - 1));
  }
}

// The first request already finds nothing to send: one tick goes from 67 to 73, and the next sends
// the closing command and waits in 74.
TEST_F(Dialogue, ZeroBlocksGoStraightToUploadDone) {
  readyWithBlocks(0);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(2);
  EXPECT_EQ(seq->SequencerState(), 74);
  EXPECT_EQ(modemHears(), "UPLOAD DONE\r");
}

// Both ways to a repeat are tried while no block is current: RESEND is handled within 67, garbage
// passes through 999. Neither writes anything or counts as a resend, and the first SEND still gets
// block 000000.
TEST_F(Dialogue, NoBlockIsSentAgainBeforeTheFirstOneOfTheRun) {
  readyWithBlocks(2);
  throughEraseIntoTransfer();
  modemSays("RESEND\r\n");
  ticks(1);
  modemSays("garbage\r\n");
  ticks(2);
  EXPECT_EQ(seq->SequencerState(), 67);
  EXPECT_EQ(modemHears(50), "");
  EXPECT_EQ(seq->Resends(), 0) << "nothing was sent again";
  modemSays("SEND\r\n");
  ticks(1);
  EXPECT_EQ(modemHears().substr(0, 6), "000000");
}

// Unlike the other waits, this one ends in 999 and not in 99: silence after a block is treated as
// a lost block. The 2000th tick changes the state and the one after it writes the same bytes,
// without raising BlocksSent.
TEST_F(Dialogue, TransferWaitTimeoutSendsTheBlockAgain) {
  readyWithBlocks(2);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  const std::string first = modemHears();
  ticks(1999);
  EXPECT_EQ(seq->SequencerState(), 67);
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 999);
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 67);
  EXPECT_EQ(modemHears(), first);
  EXPECT_EQ(seq->BlocksSent(), 1);
}

// State 67 only shows the failure and moves to 88, which fills in the closing texts one tick
// later. Seven seconds lie below a minute, so the time is given in seconds and not as minutes and
// seconds.
TEST_F(Dialogue, FailedHaltsTheRun) {
  readyWithBlocks(3);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  now += 7000;
  modemSays("FAILED\r\n");
  ticks(1);
  EXPECT_EQ(seq->controls().Label2.text, "Upload failed");
  EXPECT_EQ(seq->SequencerState(), 88);
  ticks(1);
  const Controls& c = seq->controls();
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_EQ(c.Label4.text, "Upload HALTED. Time taken: 7 seconds");
  EXPECT_EQ(c.Label4.colour, Colour::Red);
  EXPECT_EQ(c.Label10.text, "Click on <Close> button");
  EXPECT_TRUE(c.BtnRepeatUpload);
  EXPECT_TRUE(c.BtnBackToStart);
}

TEST_F(Dialogue, RunAcrossMidnightShowsUnavailable) {
  readyWithBlocks(0);
  // Two seconds before midnight. The run ends at 00:00:03, and since the clock gives only the time
  // of day, the end lies below the start and no duration is shown.
  now = 23LL * 3600 * 1000 + 59 * 60 * 1000 + 58 * 1000;
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(2);
  now = 3000;
  modemSays("THANK YOU\r\n");
  ticks(3);
  EXPECT_EQ(seq->controls().Label4.text, "Upload complete. Time taken: unavailable");
}

// The single entry in errors is the port's own report of the hang-up. The run adds its text to
// Label2 without a second box, and Repeat is not offered because the port would have to be opened
// afresh.
TEST_F(Dialogue, HangUpDuringTheTransferEndsTheRunWithOneReport) {
  readyWithBlocks(3);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  modemHears();
  hangUp();
  ticks(3);
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_EQ(seq->controls().Label2.text, "Connection to the modem lost, upload stopped");
  EXPECT_TRUE(seq->controls().BtnBackToStart);
  EXPECT_FALSE(seq->controls().BtnRepeatUpload);
  // Repeat would talk to the dead line again; it ends at once without new reports.
  seq->BtnRepeatUploadClick();
  seq->BtnStartRunClick();
  ticks(3);
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_EQ(errors.size(), 1u);
  seq->BtnBackToStartClick();
  EXPECT_FALSE(serial->IsOpen());
}

// A modem may answer and drop the line at once (a loader reboots the moment it has thanked):
// what it said before the line went decides the run; only a run that would go on talking ends
// as lost.
struct HangUpCase {
  // Names the case in the test name and, through PrintTo, in failure messages.
  const char* what;
  int blocks;
  int sendRequests;  // answered before the last reply; the last one of a whole run reaches 73
  const char* lastReply;
  const char* label2;
  const char* label10;
  // 5 after a completed upload, 4 when the run ended in another way.
  int helpContext;
};

// GoogleTest finds this by the type of its argument and prints the name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.what; }

class ReplyThenHangUp : public SequencerFixture, public ::testing::WithParamInterface<HangUpCase> {};

// In the "thanks" case the first SEND releases the one block, the second leads to 73, and the
// extra tick sends UPLOAD DONE and starts the wait in 74. The four ticks after the hang-up are
// then enough for 74, 75 and 82.
TEST_P(ReplyThenHangUp, WhatArrivedBeforeTheHangUpDecides) {
  const HangUpCase& c = GetParam();
  readyWithBlocks(c.blocks);
  throughEraseIntoTransfer();
  for (int i = 0; i < c.sendRequests; ++i) {
    modemSays("SEND\r\n");
    ticks(1);
  }
  if (seq->SequencerState() == 73) ticks(1);  // UPLOAD DONE goes out
  modemHears();
  // Returns once the receive handler has the text, so the reply is in the buffer before the line
  // is closed and cannot be lost with it.
  modemSays(c.lastReply);
  hangUp();
  ticks(4);
  const Controls& ctl = seq->controls();
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_EQ(ctl.Label2.text, c.label2);
  EXPECT_EQ(ctl.Label10.text, c.label10);
  EXPECT_EQ(seq->BlocksSent(), 1);  // nothing more went into the dead line
  EXPECT_EQ(ctl.HelpContext, c.helpContext);
  EXPECT_TRUE(ctl.BtnBackToStart);
  EXPECT_EQ(errors.size(), 1u);  // the hang-up, reported once
}

// SEND and RESEND are complete replies, but both ask for another write, so they end as lost. "SE"
// never becomes a line and ends the same way. THANK YOU and FAILED need no further write and keep
// their own result.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyThenHangUp,
    ::testing::Values(
        HangUpCase{"thanks", 1, 2, "THANK YOU\r\n", "", "The 750 will re-boot. Upload is complete", 5},
        HangUpCase{"failed", 2, 1, "FAILED\r\n", "Upload failed", "Click on <Close> button", 4},
        HangUpCase{"send", 2, 1, "SEND\r\n", "Connection to the modem lost, upload stopped", "", 4},
        HangUpCase{"resend", 2, 1, "RESEND\r\n", "Connection to the modem lost, upload stopped", "", 4},
        HangUpCase{"half_a_line", 2, 1, "SE", "Connection to the modem lost, upload stopped", "", 4}),
    [](const ::testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.what); });

// Closing the port and setting state 0 happen in the click itself, not in a later tick. The five
// ticks afterwards must find nothing left to send.
TEST_F(Dialogue, BackToStartDuringTheTransferStopsAtOnce) {
  readyWithBlocks(3);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  modemHears();
  seq->BtnBackToStartClick();
  EXPECT_FALSE(serial->IsOpen());
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_TRUE(seq->controls().OpeningBox);
  EXPECT_EQ(seq->controls().HelpContext, 1);
  ticks(5);
  EXPECT_EQ(modemHears(50), "");
}

// A line that takes no bytes: the write of the first byte fails once, and the rest of the
// command or block is not written (the line takes bytes again as soon as the box is shown, so
// anything written after the failure would arrive). The modem's reply then decides.
TEST_F(Dialogue, AFailedWriteEndsItsCommandOrBlockAndTheReplyDecides) {
  struct Case {
    const char* what;
    bool block;  // a block at 67, else GO at 54
  } cases[] = {{"block", true}, {"command", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp makes a new directory, pseudo-terminal, port and sequencer, but plain members such as
    // errors and delivered keep their values. That is why errors is cleared before each write
    // under test.
    if (&c != &cases[0]) {  // a fresh line and sequencer for each case
      TearDown();
      SetUp();
    }
    readyWithBlocks(2);
    if (c.block) {
      throughEraseIntoTransfer();
      modemSays("SEND\r\n");
    } else {
      seq->BtnStartRunClick();
      ticks(1);
      modemSays("READY\r\n");
      ticks(1);
      ASSERT_EQ(seq->SequencerState(), 54);
      modemHears(50);
    }
    errors.clear();
    // Stops output on the line, so the next write runs into its time limit. The hook set below
    // starts output again from inside the error report.
    ASSERT_EQ(::tcflow(keepSlave, TCOOFF), 0);
    errorsDuringBox = [this] { ::tcflow(keepSlave, TCOON); };
    ticks(1);
    EXPECT_EQ(errors, std::vector<std::string>{std::strerror(ETIMEDOUT)});
    EXPECT_EQ(modemHears(100), "");
    errorsDuringBox = nullptr;
    if (c.block) {
      EXPECT_EQ(seq->SequencerState(), 67);
      // The block stays the current one although its write failed, so a resend delivers all 1031
      // bytes from the start and not just the remainder.
      modemSays("RESEND\r\n");
      ticks(1);
      EXPECT_EQ(modemHears().size(), 1031u);
    } else {
      EXPECT_EQ(seq->SequencerState(), 55);
      modemSays("ERASING...\r\n");
      ticks(1);
      EXPECT_EQ(seq->SequencerState(), 56);
    }
    EXPECT_EQ(errors.size(), 1u) << errors.back();
  }
}

// ---- a line that floods the port -------------------------------------------------------

class Flooded : public SequencerFixture {
protected:
  static constexpr std::size_t kLimit = UploadSequencer::kReceiveBufferLimit;

  // The modem sends text; returns once the receive handler has taken its end, which must be
  // found nowhere earlier in what was sent. Each "[in]" line of capture stays as bounded as
  // the buffer it shows, and so does the buffer after every read.
  void sent(const std::string& text) {
    ASSERT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    all += text;
    const std::string end = text.substr(text.size() - std::min<std::size_t>(text.size(), 12));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!seq->ReceiveBuffer().ends_with(end)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the receive handler never got the text";
      pump.waitForPending(20);
      pump.processEvents();
      ASSERT_LE(seq->ReceiveBuffer().size(), kLimit);
    }
    for (const std::string& line : capture.take()) {
      if (line.starts_with("[in]")) {
        ASSERT_LE(line.size(), kLimit + 4);
      }
    }
  }

  // `bytes` characters without a line end, in pieces of 4 KiB each ending in its own number;
  // a tick after every 64 KiB, as the waits look meanwhile.
  void flood(std::size_t bytes, char filler) {
    for (std::size_t piece = 0; piece * 4096 < bytes; ++piece) {
      std::string text(4096, filler);
      const std::string number = "#" + std::to_string(piece) + "#";
      text.replace(text.size() - number.size(), number.size(), number);
      ASSERT_NO_FATAL_FAILURE(sent(text));
      if (piece % 16 == 15) ticks(1);
    }
  }

  std::string all;  // what the modem sent since the flood's test began
};

// The oldest of a flood go first: the buffer holds the newest characters, and the handshake's
// READY after a flood of 1 MiB is seen as it is after a short one. Capture on, each "[in]"
// line stays bounded.
TEST_F(Flooded, TheBufferKeepsTheNewestCharactersAndReadyIsStillSeen) {
  readyWithBlocks(1);
  capture.on = true;
  seq->BtnStartRunClick();
  ticks(1);  // 44
  ASSERT_NO_FATAL_FAILURE(flood(1 << 20, 'S'));
  EXPECT_EQ(seq->SequencerState(), 45);
  ASSERT_EQ(seq->ReceiveBuffer().size(), kLimit);
  EXPECT_TRUE(seq->ReceiveBuffer() == all.substr(all.size() - kLimit)) << "not the newest characters";
  ASSERT_NO_FATAL_FAILURE(sent("READY"));
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 54);
}

// In the transfer a request after a flood is one line with the flood's newest characters in
// front of it, judged as before: the next block goes out.
TEST_F(Flooded, ABlockRequestAfterAFloodIsTaken) {
  readyWithBlocks(2);
  ASSERT_NO_FATAL_FAILURE(throughEraseIntoTransfer());
  modemSays("SEND\r\n");
  ticks(1);
  ASSERT_EQ(modemHears().size(), 1031u);
  ASSERT_NO_FATAL_FAILURE(flood(512 * 1024, 'x'));
  EXPECT_EQ(seq->SequencerState(), 67);
  ASSERT_NO_FATAL_FAILURE(sent("SEND\r\n"));
  ticks(1);
  EXPECT_EQ(seq->BlocksSent(), 2);
  EXPECT_EQ(modemHears().size(), 1031u);
  EXPECT_EQ(seq->LastReply().size(), kLimit);
  EXPECT_TRUE(seq->LastReply() == all.substr(all.size() - kLimit)) << "not the newest characters";
}

}  // namespace
}  // namespace qrv::test
