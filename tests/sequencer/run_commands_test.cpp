// The run commands behind the buttons, and how a failed step ends.
#include <sys/stat.h>

#include <algorithm>

#include "SequencerFixture.h"
#include "support/TestSupport.h"

namespace qrv::test {
namespace {

using testsupport::ReadFile;

using RunCommands = SequencerFixture;

// No port text is set here, so the page's starting value, Com 1, is the one opened. The reference
// c follows the sequencer's controls, and the checks after the ticks read the new texts through
// it.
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

// The fixture links only com1, so opening 19 fails in the tick of state 5, with one box. Nineteen
// ticks leave the sequencer in 6, the twentieth moves it to 10, and the tick of 10 shows the text.
// The waiting ticks must not report the failure again.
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
  // An empty answer makes the scripted chooser return false, as a cancelled dialog does. It has to
  // be cleared because readyWithBlocks left a file name in it.
  chooser.answer.clear();
  seq->BtnChooseFileClick();
  EXPECT_TRUE(seq->controls().BtnChooseFile);
  EXPECT_EQ(seq->SequencerState(), 0);
}

// The same name is loaded with 0, 1, 10 and 3 blocks in turn, so a count kept from the file before
// would show, above all in the step from 10 down to 3. A file of no blocks is just the 4-byte
// trailer and is accepted.
TEST_F(RunCommands, ReadyFileGivesItsBlockCount) {
  seq->Btn2UploadClick();
  ticks(3);
  for (const int blocks : {0, 1, 10, 3}) {
    chooser.answer = makeUploadFile("t.fwb", blocks);
    // Choosing a file switches the button off, so each round switches it on again by hand.
    seq->controls().BtnChooseFile = true;
    seq->BtnChooseFileClick();
    EXPECT_EQ(seq->BlockCount(), blocks);
    EXPECT_EQ(seq->SequencerState(), 42);
    EXPECT_EQ(seq->controls().HelpContext, 4);
    EXPECT_TRUE(seq->controls().RunBox);
    EXPECT_TRUE(seq->controls().BtnStartRun);
    EXPECT_FALSE(seq->controls().BtnChooseFile);
    ticks(1);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(seq->controls().Label8.text, "Upload will be 3 blocks, less than 1 minute");
  EXPECT_EQ(seq->controls().Label4.text, "Click on <Start Upload> button");
  EXPECT_EQ(seq->controls().Label15.pointSize, 12);
  EXPECT_EQ(seq->controls().Label15.colour, Colour::Red);
}

// A ready file is sent as stored, so one that is cut short or damaged is refused when it is
// loaded: one box naming the file and its first fault, and nothing goes to the modem.
TEST_F(RunCommands, DamagedReadyFileIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    // Takes the sound file by value and returns the damaged bytes, so that each case starts from
    // the same good content. The lambdas capture nothing and therefore convert to this plain
    // function pointer.
    std::string (*damage)(std::string);
    // The part of the message after the file name. Sizes are those of the damaged file: 2 * 1031 +
    // 500 = 2562, and 3 * 1031 = 3093 once the trailer is gone.
    const char* fault;
  };
  const Case cases[] = {
      {"cut short by a full disk", [](std::string f) { return f.substr(0, 2 * 1031 + 500); },
       "its size (2562 bytes) is not whole blocks of 1031 bytes and a 4-byte trailer"},
      {"trailer missing", [](std::string f) { return f.substr(0, f.size() - 4); },
       "its size (3093 bytes) is not whole blocks of 1031 bytes and a 4-byte trailer"},
      {"wrong checksum",
       [](std::string f) {
         // The last byte of block 2 is its checksum. Flipping the lowest bit turns 24 into 25
         // while the data stays as it was.
         f[1031 + 1030] = static_cast<char>(f[1031 + 1030] ^ 1);
         return f;
       },
       "block 2 of 3 (address 000400): checksum 25, its bytes give 24"},
      {"changed data, checksum mended",
       [](std::string f) {
         // The first data byte of block 3 goes from 3 to 9, and the checksum is raised by the same
         // 6. The block now agrees with itself, so the damage shows only in the sum over all
         // blocks, 2406 against the trailer's 2400.
         f[2 * 1031 + 6] = 9;
         f[2 * 1031 + 1030] = static_cast<char>(f[2 * 1031 + 1030] + 6);
         return f;
       },
       "trailer \"2400\" does not match the image sum 2406 of its blocks"},
      {"lower-case address",
       [](std::string f) {
         // 000a00 still lies above the address of block 2, so the order of the blocks holds and
         // the letter case is what gets refused.
         f.replace(2 * 1031, 6, "000a00");
         return f;
       },
       "block 3 of 3 (address 000a00): address not in upper case"},
      {"addresses out of order",
       [](std::string f) {
         // Block 2 now has the same address as block 1. Addresses must rise strictly, so an equal
         // one is refused just like a lower one.
         f.replace(1031, 6, "000000");
         return f;
       },
       "block 2 of 3 (address 000000): address not above the previous block's"},
  };
  seq->Btn2UploadClick();
  ticks(3);
  const std::string good = ReadFile(makeUploadFile("good.fwb", 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    writeFile("bad.fwb", c.damage(good));
    chooser.answer = (dir / "bad.fwb").string();
    seq->controls().BtnChooseFile = true;
    seq->BtnChooseFileClick();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Damaged block upload file " + (dir / "bad.fwb").string() + ": " + c.fault);
    const Controls& ctl = seq->controls();
    EXPECT_EQ(seq->SequencerState(), 0);
    EXPECT_FALSE(ctl.BtnStartRun);
    EXPECT_TRUE(ctl.BtnBackToStart);
    EXPECT_TRUE(ctl.BtnChooseFile);  // the operator may choose another file
    // The refused file must leave no step pending that would reach the line in a later tick.
    ticks(3);
    EXPECT_EQ(modemHears(50), "");
    // Goes back and opens the port again, so the next case begins from the same page and state as
    // the first.
    seq->BtnBackToStartClick();
    seq->Btn2UploadClick();
    ticks(3);
    modemHears(20);
  }
}

// A file that was sound when loaded may be damaged before Repeat Upload loads it again.
TEST_F(RunCommands, RepeatUploadChecksTheFileAgain) {
  readyWithBlocks(2);
  throughEraseIntoTransfer();
  // Two blocks need three requests: the third finds no block left and moves to 73, and the tick
  // after the loop sends UPLOAD DONE.
  for (int request = 0; request < 3; ++request) {
    modemSays("SEND\r\n");
    ticks(1);
  }
  ticks(1);
  modemSays("THANK YOU\r\n");
  ticks(3);
  ASSERT_TRUE(seq->controls().BtnRepeatUpload);
  const std::string path = (dir / "fw.fwb").string();
  // The argument is read in full before writeFile opens the same file and empties it. What remains
  // is one block and 10 bytes, 1041 in all.
  writeFile("fw.fwb", ReadFile(path).substr(0, 1031 + 10));
  seq->BtnRepeatUploadClick();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Damaged block upload file " + path +
                           ": its size (1041 bytes) is not whole blocks of 1031 bytes and a 4-byte trailer");
  EXPECT_EQ(seq->SequencerState(), 0);
  EXPECT_FALSE(seq->controls().BtnStartRun);
  EXPECT_TRUE(seq->controls().BtnBackToStart);
}

// Each conversion step announces the next one and leaves the work to the following tick, so that
// the page can show the text first. The texts checked after a tick therefore describe the step
// that is about to run.
TEST_F(RunCommands, IntelHexIsConvertedStepByStepWithItsTexts) {
  // The record holds 4 bytes for address 0010. Its bytes before the checksum add up to 1E (04 + 10
  // + 01 + 02 + 03 + 04), and the checksum E2 brings the total to 100, so the low byte is zero.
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
  // One block of 1031 bytes and the 4-byte trailer. The binary image is filled to its full 4 MiB
  // whatever the input, but only the part that holds data becomes a block.
  EXPECT_EQ(fs::file_size(dir / "fw.FWB"), 1035u);
  EXPECT_EQ(fs::file_size(dir / "fw.BIN"), 4194304u);
}

TEST_F(RunCommands, ChosenImageFileIsTheOneConverted) {
  // A stale fw.BIN beside the chosen fw.bin must not be the one sent.
  std::string image(2048, '\xFF');
  // One byte that is not FF makes the first 1024 bytes a block. The second 1024 stay all FF and
  // are left out, so the right file gives a count of 1, while the 4096 zero bytes of the stale one
  // would fill four blocks.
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

// The two refusals differ. An unknown extension goes to state 102, which names it on the page one
// tick later. A missing file leaves the state at 0 and shows no box. In both cases the choose
// button ends up off.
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

// The first tick empties the binary file in 104, the second meets the digits ZZ in 112 and fails.
// Five more ticks then show that the failed step is not run a second time.
TEST_F(RunCommands, FailedConversionStepShowsOneBoxAndIsNotRepeated) {
  writeFile("bad.hex", ":04001000010203ZZE2\r\n");
  seq->Btn2UploadClick();
  ticks(3);
  chooser.answer = (dir / "bad.hex").string();
  seq->BtnChooseFileClick();
  int stateDuringBox = -1;
  // Runs inside the error report, while the failing tick is still on the stack. The two nested
  // ticks must return without doing anything, or the same step would fail again and open a box
  // within the box.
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
  EXPECT_EQ(seq->controls().Label12.text, "Preparing input file stopped, choose another file");
}

// A HEX file that is no whole firmware stops the conversion like any failed step, with one box
// naming file, line and cause; the image file and block upload file of that name that an earlier
// conversion made stay as they were, and nothing is left beside them.
TEST_F(RunCommands, ARefusedHexFileLeavesTheEarlierConversionAsItWas) {
  writeFile("fw.hex", ":0400100001020304E2\r\n:00000001FF\r\n");
  seq->Btn2UploadClick();
  ticks(3);
  chooser.answer = (dir / "fw.hex").string();
  seq->BtnChooseFileClick();
  ticks(4);
  ASSERT_EQ(seq->SequencerState(), 42);
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string image = ReadFile((dir / "fw.BIN").string());
  const std::string upload = ReadFile((dir / "fw.FWB").string());

  writeFile("fw.hex", ":0400100001020304E2\r\n:04001400050607080A\r\n:00000001FF\r\n");
  seq->BtnBackToStartClick();
  seq->Btn2UploadClick();
  ticks(3);
  seq->BtnChooseFileClick();
  ticks(4);
  EXPECT_EQ(errors, std::vector<std::string>{(dir / "fw.hex").string() +
                                             " line 2: checksum 0A, the record's bytes give CE"});
  EXPECT_EQ(seq->controls().Label12.text, "Preparing input file stopped, choose another file");
  EXPECT_FALSE(seq->controls().BtnStartRun);
  EXPECT_TRUE(ReadFile((dir / "fw.BIN").string()) == image);
  EXPECT_TRUE(ReadFile((dir / "fw.FWB").string()) == upload);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dosdevices", "fw.BIN", "fw.FWB", "fw.hex"}));
}

// Firmware in a folder the operator may not write: converting makes its files beside it, so the
// box says which folder refused and what to do, and the page no longer asks to wait. A read-only
// file of the same name in a folder that may be written is that file's own matter.
TEST_F(RunCommands, FirmwareInAFolderThatMayNotBeWrittenNamesTheFolder) {
  const std::string image(1024, 'A');
  const std::string hex = ":0400100001020304E2\r\n:00000001FF\r\n";
  struct Case {
    const char* chosen;
    const char* refused;      // the file whose creation fails
    bool folderMayBeWritten;  // else the folder is made read-only
  };
  const Case cases[] = {
      {"fw.hex", "fw.BIN", false},
      {"fw.bin", "fw.FWB", false},
      {"fw.hex", "fw.BIN", true},  // fw.BIN there, read-only
  };
  const testsupport::WithoutRootFilePower asAUser;  // root would write there anyway
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.chosen) + (k.folderMayBeWritten ? " beside a read-only file" : ""));
    // Two cases choose fw.hex, so the ending keeps their folders apart and no file from one is
    // found by the other.
    const fs::path folder = dir / (std::string(k.chosen) + (k.folderMayBeWritten ? "-rw" : "-ro"));
    fs::create_directories(folder);
    // The name is an absolute path here. Joining it to the fixture's directory yields the absolute
    // path unchanged, so the file lands in the case's own folder.
    writeFile((folder / k.chosen).string(), std::string(k.chosen) == "fw.hex" ? hex : image);
    // Filled only for the read-only cases and kept until the round ends, so the folder stays
    // locked through the conversion. The firmware is written before that, because afterwards the
    // folder would refuse it too.
    std::optional<testsupport::ReadOnlyFolder> readOnly;
    if (k.folderMayBeWritten) {
      writeFile((folder / k.refused).string(), "old");
      // Only the file is locked. Its folder can still be written, so the message must stop after
      // the file name and not blame the folder.
      fs::permissions(folder / k.refused, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    } else {
      readOnly.emplace(folder);
      if (!readOnly->stopsThisThread())
        GTEST_SKIP() << "this user may write into a read-only folder (root whose file power could not be dropped)";
    }
    errors.clear();
    seq->BtnBackToStartClick();
    seq->Btn2UploadClick();
    ticks(3);
    chooser.answer = (folder / k.chosen).string();
    seq->BtnChooseFileClick();
    // More ticks than the failing step needs, so a repeated attempt would add a second box and
    // break the comparison below.
    ticks(6);
    const std::string refused = (folder / k.refused).string();
    const std::string expected =
        k.folderMayBeWritten ? "File access denied: " + refused
                             : "File access denied: " + refused +
                                   ". Preparing the firmware writes beside it, and its folder " + folder.string() +
                                   " may not be written: copy the firmware to a folder you may write and choose it there";
    EXPECT_EQ(errors, std::vector<std::string>{expected});
    const Controls& c = seq->controls();
    EXPECT_EQ(c.Label12.text, "Preparing input file stopped, choose another file");
    EXPECT_EQ(c.Label12.colour, Colour::Red);
    EXPECT_EQ(seq->SequencerState(), 0);
    EXPECT_TRUE(c.BtnBackToStart);
    EXPECT_FALSE(c.BtnRepeatUpload);
    EXPECT_FALSE(c.BtnStartRun);
  }
}

// Once a run has ended, nothing may still tell the operator not to interrupt it.
TEST_F(RunCommands, ARunEndedByAFailedStepNoLongerWarnsNotToInterrupt) {
  struct Case {
    const char* what;
    const char* eraseReply;
    // Whether the upload file is shortened after it was loaded and the run has started.
    bool cutFile;
    // Error boxes expected: a file that fails its step opens one, an unexpected reply is shown on
    // the page alone.
    std::size_t boxes;
  };
  const Case cases[] = {
      {"upload file cut short before the transfer", "ERASE COMPLETE\r\n", true, 1},
      {"unexpected erase reply", "ERASE WHAT\r\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    readyWithBlocks(2);
    seq->BtnStartRunClick();
    ticks(1);
    modemSays("READY\r\n");
    ticks(2);
    ASSERT_TRUE(seq->controls().Label10.visible);
    ASSERT_EQ(seq->controls().Label10.text, "DO NOT INTERRUPT UPLOAD");
    modemSays("ERASING...\r\n");
    ticks(2);
    // Leaves one whole block and no trailer. The file passed its check when it was chosen, so the
    // damage is met only when the transfer is prepared, after the modem has erased.
    if (c.cutFile) std::filesystem::resize_file(dir / "fw.fwb", UploadBlockSize);
    modemSays(c.eraseReply);
    // For the cut file these are 57, 58 and 66, where the step fails. The unexpected reply already
    // ends the run in 58, and the remaining tick finds state 0.
    ticks(3);
    EXPECT_EQ(errors.size(), c.boxes);
    EXPECT_EQ(seq->SequencerState(), 0) << seq->controls().Label2.text;
    EXPECT_FALSE(seq->controls().Label10.visible) << seq->controls().Label2.text;
    EXPECT_TRUE(seq->controls().BtnBackToStart);
    seq->BtnBackToStartClick();
  }
}

// The warning in Label10 is prepared but kept hidden. It becomes visible once the modem has
// answered READY, because until then nothing on the modem has been changed.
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
  // Spends the whole limit of the wait in 74. The single tick after it runs 99, which writes the
  // text and offers the repeat.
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
  // Empties the line of the blocks and the closing command of the first run, so that what is read
  // at the end belongs to the second.
  modemHears(50);
  throughEraseIntoTransfer();
  modemSays("SEND\r\n");
  ticks(1);
  EXPECT_EQ(modemHears().substr(0, 6), "000000");  // from the start of the file again
}

}  // namespace
}  // namespace qrv::test
