// The run commands behind the buttons, and how a failed step ends.
#include <sys/stat.h>

#include "SequencerFixture.h"

namespace qrv::test {
namespace {

using RunCommands = SequencerFixture;

TEST_F(RunCommands, StartShowsTheRunPanelAndOpensThePort) {
  seq->controls().BaudRateBoxText = "19200";
  seq->Btn2UploadClick();
  const Controls& c = seq->controls();
  EXPECT_EQ(c.Label12.text, "Opening Com Port...");
  EXPECT_TRUE(c.MainBox);
  EXPECT_EQ(c.MainBoxCaption, "Main Software Upload");
  EXPECT_FALSE(c.OpeningBox);
  EXPECT_FALSE(c.RunBox);
  EXPECT_TRUE(c.BtnBackToStart);
  EXPECT_EQ(c.HelpContext, 3);
  EXPECT_EQ(chooser.filter,
            "Strelix Upload (.fwb)|*.fwb|Binary (.bin)|*.bin|Intel HEX (.h86)|*.h86|"
            "Intel HEX (.mcs)|*.mcs|Intel HEX (.hex)|*.hex|");
  EXPECT_EQ(seq->SequencerState(), 5);
  ticks(3);
  EXPECT_TRUE(serial->IsOpen());
  EXPECT_EQ(serial->Baudrate(), 19200);
  EXPECT_EQ(c.Label12.text, "Port is open on Com 1 at 19200 baud");
  EXPECT_TRUE(c.BtnChooseFile);
  EXPECT_EQ(seq->SequencerState(), 0);
}

TEST_F(RunCommands, PortThatDoesNotOpenIsReportedOnceAndGivesUpAfter20Ticks) {
  seq->controls().CommPortBoxText = "19";
  seq->controls().BaudRateBoxText = "38400";
  seq->Btn2UploadClick();
  ticks(1);
  EXPECT_EQ(errors.size(), 1u);
  ticks(19);
  EXPECT_EQ(seq->SequencerState(), 6);
  ticks(1);
  EXPECT_EQ(seq->SequencerState(), 10);
  ticks(1);
  EXPECT_EQ(seq->controls().Label12.text, "Port did not open on Com 19 at 38400 baud");
  EXPECT_FALSE(seq->controls().BtnChooseFile);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RunCommands, CancelledChooserChangesNothing) {
  readyWithBlocks(1);
  seq->BtnBackToStartClick();
  seq->Btn2UploadClick();
  ticks(3);
  chooser.answer.clear();
  seq->BtnChooseFileClick();
  EXPECT_TRUE(seq->controls().BtnChooseFile);
  EXPECT_EQ(seq->SequencerState(), 0);
}

TEST_F(RunCommands, UploadFileBlockCountDropsTheTail) {
  struct Case {
    std::size_t size;
    int blocks;
  };
  const Case cases[] = {{0, 0}, {1030, 0}, {1031, 1}, {10314, 10}, {1031 * 3 + 1030, 3}};
  seq->Btn2UploadClick();
  ticks(3);
  for (const auto& c : cases) {
    writeFile("t.fwb", std::string(c.size, 'x'));
    chooser.answer = (dir / "t.fwb").string();
    seq->controls().BtnChooseFile = true;
    seq->BtnChooseFileClick();
    EXPECT_EQ(seq->BlockCount(), c.blocks) << c.size;
    EXPECT_EQ(seq->SequencerState(), 42);
    EXPECT_EQ(seq->controls().HelpContext, 4);
    EXPECT_TRUE(seq->controls().RunBox);
    EXPECT_TRUE(seq->controls().BtnStartRun);
    EXPECT_FALSE(seq->controls().BtnChooseFile);
    ticks(1);
  }
  EXPECT_EQ(seq->controls().Label8.text, "Upload will be 3 blocks, less than 1 minute");
  EXPECT_EQ(seq->controls().Label4.text, "Click on <Start Upload> button");
  EXPECT_EQ(seq->controls().Label15.pointSize, 12);
  EXPECT_EQ(seq->controls().Label15.colour, Colour::Red);
}

TEST_F(RunCommands, IntelHexIsConvertedStepByStepWithItsTexts) {
  writeFile("fw.hex", ":0400100001020304E2\r\n:00000001FF\r\n");
  seq->Btn2UploadClick();
  ticks(3);
  chooser.answer = (dir / "fw.hex").string();
  seq->BtnChooseFileClick();
  const Controls& c = seq->controls();
  EXPECT_EQ(seq->SequencerState(), 104);
  EXPECT_EQ(c.Label12.text, "Preparing input file, please wait ...");
  EXPECT_EQ(c.Label8.text, "Emptying binary file:  " + (dir / "fw.BIN").string() + " ...");
  EXPECT_EQ(c.HelpContext, 4);
  ticks(1);
  EXPECT_EQ(c.Label8.text, "Processing .H86 input file to .BIN binary file ...");
  ticks(1);
  EXPECT_EQ(c.Label8.text, "Processing .BIN file to .FWB format ...");
  ticks(2);
  EXPECT_EQ(seq->SequencerState(), 42);
  EXPECT_TRUE(c.Label12.text.starts_with("Data file conversion complete, chksums: "));
  EXPECT_EQ(c.Label12.colour, Colour::Black);
  EXPECT_TRUE(c.RunBox);
  EXPECT_EQ(seq->BlockCount(), 1);
  EXPECT_EQ(fs::file_size(dir / "fw.FWB"), 1035u);
  EXPECT_EQ(fs::file_size(dir / "fw.BIN"), 4194304u);
}

TEST_F(RunCommands, ChosenImageFileIsTheOneConverted) {
  // A stale fw.BIN beside the chosen fw.bin must not be the one sent.
  std::string image(2048, '\xFF');
  image[5] = 0;
  writeFile("fw.bin", image);
  writeFile("fw.BIN", std::string(4096, '\0'));
  seq->Btn2UploadClick();
  ticks(3);
  chooser.answer = (dir / "fw.bin").string();
  seq->BtnChooseFileClick();
  EXPECT_EQ(seq->SequencerState(), 123);
  EXPECT_EQ(seq->Names().imagePath, (dir / "fw.BIN").string());
  EXPECT_EQ(seq->controls().Label8.text, "Converting .BIN file to .FWB format ...");
  ticks(3);
  EXPECT_EQ(seq->BlockCount(), 1);
}

TEST_F(RunCommands, ImageFileIsFoundWithoutRegardToCase) {
  writeFile("FW.bin", std::string(1024, 'A'));
  seq->Btn2UploadClick();
  ticks(3);
  // "fw.binary" stands for fw.BIN, which exists here only as FW.bin.
  writeFile("fw.binary", "not an image");
  chooser.answer = (dir / "fw.binary").string();
  seq->BtnChooseFileClick();
  ASSERT_TRUE(errors.empty()) << errors.front();
  ticks(3);
  EXPECT_EQ(seq->BlockCount(), 1);
}

TEST_F(RunCommands, UnexpectedExtensionAndMissingFile) {
  writeFile("notes.txt", "hello");
  seq->Btn2UploadClick();
  ticks(3);
  chooser.answer = (dir / "notes.txt").string();
  seq->BtnChooseFileClick();
  EXPECT_EQ(seq->SequencerState(), 102);
  ticks(1);
  EXPECT_EQ(seq->controls().Label12.text, "Unexpected file extension (TXT), choose another file");
  EXPECT_EQ(seq->controls().HelpContext, 3);
  EXPECT_FALSE(seq->controls().BtnChooseFile);

  seq->controls().BtnChooseFile = true;
  chooser.answer = (dir / "gone.fwb").string();
  seq->BtnChooseFileClick();
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_FALSE(seq->controls().BtnChooseFile);
  EXPECT_TRUE(errors.empty());
}

TEST_F(RunCommands, FailedConversionStepShowsOneBoxAndIsNotRepeated) {
  writeFile("bad.hex", ":04001000010203ZZE2\r\n");
  seq->Btn2UploadClick();
  ticks(3);
  chooser.answer = (dir / "bad.hex").string();
  seq->BtnChooseFileClick();
  int stateDuringBox = -1;
  errorsDuringBox = [&] {
    // The box is modal: ticks that fall due meanwhile start nothing.
    seq->tick();
    seq->tick();
    stateDuringBox = seq->SequencerState();
  };
  ticks(2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("ZZ"), std::string::npos) << errors[0];
  EXPECT_EQ(stateDuringBox, 112);
  ticks(5);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_TRUE(seq->controls().BtnBackToStart);
  EXPECT_FALSE(seq->controls().BtnRepeatUpload);  // the partial upload file is not offered
}

TEST_F(RunCommands, StartRunPreparesTheTexts) {
  readyWithBlocks(2);
  seq->BtnStartRunClick();
  const Controls& c = seq->controls();
  EXPECT_EQ(c.Label4.text, "");
  EXPECT_EQ(c.Label12.text, "");
  EXPECT_EQ(c.Label15.text, "");
  EXPECT_EQ(c.Label10.text, "DO NOT INTERRUPT UPLOAD");
  EXPECT_EQ(c.Label10.colour, Colour::Red);
  EXPECT_EQ(c.Label10.pointSize, 14);
  EXPECT_FALSE(c.Label10.visible);
  EXPECT_FALSE(c.BtnStartRun);
  EXPECT_EQ(c.Label8.colour, Colour::Black);
  EXPECT_EQ(c.Label2.text, "Please, wait....");
  EXPECT_EQ(c.Label2.pointSize, 13);
  EXPECT_EQ(seq->SequencerState(), 44);
}

TEST_F(RunCommands, RepeatUploadAfterATimeoutReloadsTheSameFile) {
  readyWithBlocks(2);
  throughEraseIntoTransfer();
  for (int request = 0; request < 3; ++request) {
    modemSays("SEND\r\n");
    ticks(1);
  }
  EXPECT_EQ(seq->BlocksSent(), 2);
  ticks(1);  // 73: UPLOAD DONE, then no thanks
  ticks(2000);
  ticks(1);
  ASSERT_EQ(seq->controls().Label2.text, "Timed out waiting for Thank You");
  ASSERT_TRUE(seq->controls().BtnRepeatUpload);
  seq->BtnRepeatUploadClick();
  EXPECT_FALSE(seq->controls().BtnRepeatUpload);
  EXPECT_TRUE(seq->controls().BtnStartRun);
  EXPECT_EQ(seq->BlockCount(), 2);
  EXPECT_EQ(seq->SequencerState(), 42);
  ticks(1);
  modemHears(50);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  EXPECT_EQ(modemHears().substr(0, 6), "000000");  // from the start of the file again
}

}  // namespace
}  // namespace qrv::test
