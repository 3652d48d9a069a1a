// How a run ended and what the run is doing, as values: the layers above decide from these,
// never from the labels, so each ending's value must go with the text it shows.
#include <ostream>

#include "SequencerFixture.h"

namespace qrv {
namespace {

const char* EndingName(Ending how) {
  switch (how) {
    case Ending::None: return "None";
    case Ending::Complete: return "Complete";
    case Ending::Failed: return "Failed";
    case Ending::UnexpectedReply: return "UnexpectedReply";
    case Ending::TimedOut: return "TimedOut";
    case Ending::LineLost: return "LineLost";
    case Ending::NotOpened: return "NotOpened";
    case Ending::StepFailed: return "StepFailed";
    case Ending::ConversionFailed: return "ConversionFailed";
    case Ending::UnknownFile: return "UnknownFile";
    case Ending::CommandFailed: return "CommandFailed";
    case Ending::Stopped: return "Stopped";
  }
  return "?";
}

}  // namespace

// For the failure messages: the value as the capture file writes the state.
void PrintTo(SeqState state, std::ostream* os) { *os << static_cast<int>(state); }
void PrintTo(const RunEnd& end, std::ostream* os) {
  *os << EndingName(end.how) << " in " << static_cast<int>(end.where);
}

namespace test {
namespace {

class RunEnds;

struct EndCase {
  const char* name;
  void (RunEnds::*drive)();
  RunEnd end;
  bool pastReady;
  const LabelState Controls::*shown;  // the label that shows the ending; null: the last error box
  const char* text;                   // how that text begins
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEnds : public SequencerFixture, public ::testing::WithParamInterface<EndCase> {
public:
  // Ticks enough for any wait to run out (2000) and the steps after it.
  void untilIdle() {
    for (int i = 0; i < 2100 && !seq->Idle(); ++i) seq->tick();
  }
  void toTransfer(int blocks) {
    readyWithBlocks(blocks);
    throughEraseIntoTransfer();
  }
  void toErase(const std::string& replies) {
    readyWithBlocks(1);
    seq->BtnStartRunClick();
    ticks(1);  // 44
    modemSays("READY\r\n");
    ticks(2);  // 45, 54
    if (!replies.empty()) modemSays(replies);
  }
  void portOpen() {
    seq->Btn2UploadClick();
    ticks(3);
  }
  void choose(const std::string& name, const std::string& bytes) {
    writeFile(name, bytes);
    chooser.answer = (dir / name).string();
    seq->BtnChooseFileClick();
  }

  void complete() {
    toTransfer(1);
    modemSays("SEND BLOCK\r\n");
    ticks(1);  // block 1
    modemSays("SEND BLOCK\r\n");
    ticks(2);  // 67, 73
    modemSays("THANK YOU\r\n");
    untilIdle();
  }
  void failed() {
    toTransfer(2);
    modemSays("SEND BLOCK\r\n");
    ticks(1);
    modemSays("FAILED\r\n");
    untilIdle();
  }
  void unexpectedEraseReply() {
    toErase("ERASING\r\nERASE WHAT?\r\n");
    untilIdle();
  }
  void noReady() {
    readyWithBlocks(1);
    seq->BtnStartRunClick();
    untilIdle();
  }
  void noErasing() {
    toErase("");
    untilIdle();
  }
  void noEraseEnd() {
    toErase("ERASING...\r\n");
    untilIdle();
  }
  void noErrorBlock() {
    toErase("ERASING...\r\n");
    ticks(2);  // 55, 56
    modemSays("ERASE ERROR 01\r\n");
    untilIdle();
  }
  void noThankYou() {
    toTransfer(0);
    modemSays("SEND\r\n");
    untilIdle();
  }
  void lineLost() {
    toTransfer(2);
    hangUp();
    untilIdle();
  }
  void notOpened() {
    seq->controls().CommPortBoxText = "7";
    seq->Btn2UploadClick();
    untilIdle();
  }
  void fileCutShortAfterItsCheck() {
    readyWithBlocks(2);
    fs::resize_file(dir / "fw.fwb", 1031);
    seq->BtnStartRunClick();
    ticks(1);
    modemSays("READY\r\n");
    ticks(2);
    modemSays("ERASING...\r\nERASE COMPLETE\r\n");
    untilIdle();
  }
  void conversionRefused() {
    portOpen();
    fs::create_directory(dir / "fw.FWB");  // in the way of the block upload file
    choose("fw.bin", std::string(1024, 'A'));
    untilIdle();
  }
  void unknownExtension() {
    portOpen();
    choose("fw.txt", "firmware?");
    untilIdle();
  }
  void damagedReadyFile() {
    portOpen();
    choose("bad.fwb", testsupport::SoundUploadFile(2).substr(0, 1500));
    untilIdle();
  }
  void backToStartInTheTransfer() {
    toTransfer(2);
    seq->BtnBackToStartClick();
  }
};

TEST_P(RunEnds, EachEndingGoesWithItsText) {
  const EndCase& c = GetParam();
  (this->*c.drive)();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(seq->Idle()) << seq->SequencerState();
  EXPECT_EQ(seq->runEnd(), c.end);
  EXPECT_EQ(seq->PastReady(), c.pastReady);
  EXPECT_FALSE(seq->BlockRequestAwaited());
  EXPECT_FALSE(seq->BlocksOnTheirWay());
  const std::string shown = c.shown ? (seq->controls().*c.shown).text : errors.empty() ? "" : errors.back();
  EXPECT_EQ(shown.substr(0, std::string(c.text).size()), c.text) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEnds,
    ::testing::Values(
        EndCase{"complete", &RunEnds::complete, {Ending::Complete, SeqState::AwaitThankYou}, true, &Controls::Label4,
                "Upload complete. Time taken: "},
        EndCase{"failed", &RunEnds::failed, {Ending::Failed, SeqState::AwaitBlockRequest}, true, &Controls::Label4,
                "Upload HALTED. Time taken: "},
        EndCase{"unexpected_erase_reply", &RunEnds::unexpectedEraseReply,
                {Ending::UnexpectedReply, SeqState::JudgeEraseReply}, true, &Controls::Label2, "unexpected response: "},
        EndCase{"no_ready", &RunEnds::noReady, {Ending::TimedOut, SeqState::AwaitReady}, false, &Controls::Label2,
                "Timed out waiting for response"},
        EndCase{"no_erasing", &RunEnds::noErasing, {Ending::TimedOut, SeqState::AwaitErasing}, true,
                &Controls::Label2, "Timed out waiting for Erasing message"},
        EndCase{"no_erase_end", &RunEnds::noEraseEnd, {Ending::TimedOut, SeqState::AwaitEraseEnd}, true,
                &Controls::Label2, "Timed out waiting for Erase Complete/Timeout"},
        EndCase{"no_error_block", &RunEnds::noErrorBlock, {Ending::TimedOut, SeqState::AwaitErrorBlock}, true,
                &Controls::Label2, "Timed out waiting for Error Block"},
        EndCase{"no_thank_you", &RunEnds::noThankYou, {Ending::TimedOut, SeqState::AwaitThankYou}, true,
                &Controls::Label2, "Timed out waiting for Thank You"},
        EndCase{"line_lost", &RunEnds::lineLost, {Ending::LineLost, SeqState::AwaitBlockRequest}, true,
                &Controls::Label2, "Connection to the modem lost, upload stopped"},
        EndCase{"not_opened", &RunEnds::notOpened, {Ending::NotOpened, SeqState::AwaitPort}, false,
                &Controls::Label12, "Port did not open on Com 7"},
        EndCase{"file_cut_short_after_its_check", &RunEnds::fileCutShortAfterItsCheck,
                {Ending::StepFailed, SeqState::StartTransfer}, true, nullptr, "Block upload file "},
        EndCase{"conversion_refused", &RunEnds::conversionRefused, {Ending::ConversionFailed, SeqState::CreateUpload},
                false, &Controls::Label12, "Preparing input file stopped, choose another file"},
        EndCase{"unknown_extension", &RunEnds::unknownExtension,
                {Ending::UnknownFile, SeqState::ShowUnknownExtension}, false, &Controls::Label12,
                "Unexpected file extension (TXT)"},
        EndCase{"damaged_ready_file", &RunEnds::damagedReadyFile, {Ending::CommandFailed, SeqState::Idle}, false,
                nullptr, "Damaged block upload file "},
        EndCase{"back_to_start_in_the_transfer", &RunEnds::backToStartInTheTransfer,
                {Ending::Stopped, SeqState::AwaitBlockRequest}, true, &Controls::Label2, "Erase complete..."}),
    [](const auto& info) { return std::string(info.param.name); });

using RunQueries = SequencerFixture;

// The queries along a whole run, and a new run that begins with no ending.
TEST_F(RunQueries, FollowTheRun) {
  readyWithBlocks(2);
  EXPECT_TRUE(seq->Idle());
  EXPECT_FALSE(seq->PastReady());
  seq->BtnStartRunClick();
  EXPECT_FALSE(seq->Idle());
  ticks(2);  // 44, 45: no READY yet
  EXPECT_EQ(seq->State(), SeqState::AwaitReady);
  EXPECT_FALSE(seq->PastReady());
  modemSays("READY\r\n");
  ticks(1);
  EXPECT_TRUE(seq->PastReady());
  EXPECT_FALSE(seq->BlockRequestAwaited());
  ticks(1);  // 54: GO
  modemSays("ERASING...\r\n");
  ticks(2);  // 55, 56
  modemSays("ERASE COMPLETE\r\n");
  ticks(3);  // 57, 58, 66
  ASSERT_EQ(seq->State(), SeqState::AwaitBlockRequest);
  EXPECT_TRUE(seq->BlockRequestAwaited());
  EXPECT_FALSE(seq->BlocksOnTheirWay()) << "no block sent yet: " << seq->controls().Label2.text;

  modemSays("SEND BLOCK\r\n");
  ticks(1);
  EXPECT_TRUE(seq->BlocksOnTheirWay());
  EXPECT_EQ(seq->controls().Label2.text, "Sending block 1 of 2...");
  modemSays("RESEND\r\n");
  ticks(1);
  EXPECT_TRUE(seq->BlocksOnTheirWay());
  modemSays("GARBLED\r\n");
  ticks(1);
  EXPECT_EQ(seq->State(), SeqState::ResendBlock);
  EXPECT_TRUE(seq->BlocksOnTheirWay());
  ticks(1);
  modemSays("SEND BLOCK\r\n");
  ticks(1);
  modemSays("SEND BLOCK\r\n");
  ticks(1);
  ASSERT_EQ(seq->State(), SeqState::SendUploadDone);
  EXPECT_FALSE(seq->BlockRequestAwaited());
  EXPECT_TRUE(seq->BlocksOnTheirWay());
  ticks(1);
  EXPECT_EQ(seq->State(), SeqState::AwaitThankYou);
  EXPECT_TRUE(seq->BlocksOnTheirWay());
  EXPECT_EQ(seq->runEnd(), RunEnd{});
  modemSays("THANK YOU\r\n");
  ticks(1);
  EXPECT_EQ(seq->State(), SeqState::UploadComplete);
  EXPECT_FALSE(seq->BlocksOnTheirWay());
  EXPECT_EQ(seq->runEnd(), RunEnd{}) << "THANK YOU taken, its texts not yet shown";
  ticks(1);
  EXPECT_EQ(seq->runEnd().how, Ending::Complete);
  ticks(1);
  EXPECT_TRUE(seq->Idle());
  EXPECT_TRUE(seq->PastReady());

  // Go Back to Start after the end stops nothing; Repeat Upload and Start begin afresh.
  seq->BtnRepeatUploadClick();
  EXPECT_EQ(seq->runEnd(), RunEnd{});
  ticks(1);  // 42
  seq->BtnBackToStartClick();
  EXPECT_EQ(seq->runEnd(), RunEnd{}) << "stopped while idle";
}

// An ending stays what it was: a step that fails after THANK YOU, or Go Back to Start before
// the halted texts are shown, does not change how the run ended.
TEST_F(RunQueries, ALaterStopKeepsTheEnding) {
  readyWithBlocks(1);
  throughEraseIntoTransfer();
  modemSays("SEND BLOCK\r\n");
  ticks(1);
  modemSays("FAILED\r\n");
  ticks(1);
  ASSERT_EQ(seq->State(), SeqState::ShowHalted);
  seq->BtnBackToStartClick();
  EXPECT_EQ(seq->runEnd(), (RunEnd{Ending::Failed, SeqState::AwaitBlockRequest}));
}

}  // namespace
}  // namespace test
}  // namespace qrv
