// What the sequencer hands to capture and to the stored comms settings, and when.
#include <gmock/gmock.h>

#include "SequencerFixture.h"

namespace qrv::test {
namespace {

using ::testing::ElementsAre;
using SequencerHooks = SequencerFixture;

// The fourth tick runs in state 0 and still logs its number, so an idle sequencer keeps logging
// while capture is on. The port line falls between 5 and 6, which places the opening in the tick
// of state 5.
TEST_F(SequencerHooks, StateNumberIsLoggedBeforeEachStepAndSettingsOnlyWhenThePortOpened) {
  capture.on = true;
  seq->controls().CommPortBoxText = "1";
  seq->controls().BaudRateBoxText = "19200";
  seq->Btn2UploadClick();
  ticks(4);
  EXPECT_THAT(capture.take(), ElementsAre("[pn]5", "[co]com port open at 19200", "[pn]6", "[pn]10", "[pn]0"));
  EXPECT_THAT(settings.saved, ElementsAre("1,19200"));

  // A port that does not open stores nothing.
  seq->BtnBackToStartClick();
  std::filesystem::create_symlink(dir / "no-such-device", dir / "dosdevices" / "com2");
  seq->controls().CommPortBoxText = "2";
  seq->Btn2UploadClick();
  ticks(22);  // 5, twenty of 6, 10
  EXPECT_EQ(seq->controls().Label12.text, "Port did not open on Com 2 at 19200 baud");
  EXPECT_EQ(settings.saved.size(), 1u);
}

TEST_F(SequencerHooks, EraseErrorBlockWaitLogsItsReplyOnEveryTick) {
  readyWithBlocks(1);
  seq->BtnStartRunClick();
  ticks(1);
  modemSays("READY\r\n");
  ticks(2);
  modemSays("ERASING...\r\n");
  ticks(2);
  modemSays("ERASE ERROR\r\n");
  ticks(2);  // 57, 58
  ASSERT_EQ(seq->SequencerState(), 59);
  capture.on = true;
  ticks(3);
  EXPECT_THAT(capture.take(), ElementsAre("[pn]59", "[in]", "[pn]59", "[in]", "[pn]59", "[in]"));
  modemSays("BLOCK 7\r\n");
  // Drops whatever was logged while the text was delivered, so that the next take holds the lines
  // of one tick.
  capture.take();
  ticks(1);
  const std::vector<std::string> lines = capture.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[pn]59");
  EXPECT_THAT(lines[1], ::testing::StartsWith("[in]"));
  EXPECT_THAT(lines[1], ::testing::HasSubstr("BLOCK 7\r"));
  EXPECT_EQ(seq->SequencerState(), 60);
}

// The recorded dump keeps just the six address characters, enough to show that block 000000 goes
// out again and not the second one.
TEST_F(SequencerHooks, ResendIsLoggedBeforeTheBlockGoesOutAgain) {
  readyWithBlocks(2);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  modemHears();
  modemSays("garbage\r\n");
  ticks(1);
  ASSERT_EQ(seq->SequencerState(), 999);
  capture.on = true;
  ticks(1);
  EXPECT_THAT(capture.take(), ElementsAre("[pn]999", "[out]resend", "[dump]000000"));
  EXPECT_EQ(modemHears().substr(0, 6), "000000");
}

// The recorder stores lines even while it is off, so the missing number for the second tick shows
// that the sequencer itself asks CaptureOn first. ToggleCapture flips the state, hence a second
// call would switch capture on again.
TEST_F(SequencerHooks, FailedSwitchesCaptureOffOnce) {
  readyWithBlocks(2);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  capture.on = true;
  modemSays("FAILED\r\n");
  capture.take();
  ticks(2);
  EXPECT_FALSE(capture.on);
  EXPECT_THAT(capture.take(), ElementsAre("[pn]67", "[switched off]"));
  EXPECT_EQ(seq->controls().Label4.text.rfind("Upload HALTED", 0), 0u);
}

}  // namespace
}  // namespace qrv::test
