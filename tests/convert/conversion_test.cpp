// The one conversion of a chosen firmware file: its result, its refusals, and its steps leaving
// nothing beside the firmware when they are given up.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/Conversion.h"
#include "convert/UploadFileCheck.h"
#include "platform/FileError.h"
#include "support/UploadFiles.h"

using namespace convert_test;

namespace {

// One byte 0x00 at 0x1234, and the end: the worked example's block, image sum FF01.
const std::string kHex = ":0112340000B9\r\n:00000001FF\r\n";

// A file converts to the block upload file beside it (a ready one is taken as it is, after its
// check), with the image sum and block count of that file; a file that does not convert is
// refused, said once, and leaves nothing beside it.
TEST(Convert, GivesTheBlockUploadFileItsSumAndCountOrARefusal) {
  struct Case {
    std::string file;
    std::string content;
    std::optional<std::string> gives;  // none: refused
    std::string imageFile;             // for a file that converts
    int blocks = 0;
    std::string sumOrRefusal;          // the image sum, or the refusal after the directory
  };
  std::string image(1000, '\0');
  const std::string ready = qrv::testsupport::SoundUploadFile(2);
  std::string damaged = qrv::testsupport::SoundUploadFile(3);
  damaged[1031 + 100] ^= 1;
  const Case cases[] = {
      {"fw.hex", kHex, "fw.FWB", "fw.BIN", 1, "FF01"},
      {"fw-2.1.0.hex", kHex, "fw-2.1.0.FWB", "fw-2.1.0.BIN", 1, "FF01"},
      {"fw.ihx", kHex, "fw.FWB", "fw.BIN", 1, "FF01"},
      {"fw.bin", image, "fw.FWB", "fw.bin", 1, qrv::ImageSumText(std::uint64_t{(4096 * 1024 - 1000) * 0xFFu})},
      {"ready.fwb", ready, "ready.fwb", "", 2, ready.substr(ready.size() - 4)},
      {"bad.hex", ":0100000055AA\r\n:ZZ00100001\r\n", std::nullopt, "", 0,
       "bad.hex line 2: 'ZZ' is not a valid hexadecimal number"},
      {"cut.hex", ":0112340000B9\r\n", std::nullopt, "", 0,
       "cut.hex line 1: the file ends without an end-of-file record (:00000001FF), so it may be cut short"},
      {"fw.txt", "not firmware", std::nullopt, "", 0, "Unexpected file extension (TXT), choose another file"},
      {"bad.fwb", damaged, std::nullopt, "", 0,
       "Damaged block upload file DIR/bad.fwb: block 2 of 3 (address 000400): checksum 24, its bytes give 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    WriteFile(dir / c.file, c.content);
    if (c.gives) {
      const qrv::Converted made = qrv::Convert(dir / c.file, qrv::ExtensionRule::LastDot);
      EXPECT_EQ(made.uploadFile, dir / *c.gives);
      EXPECT_EQ(made.imageFile, c.imageFile.empty() ? "" : dir / c.imageFile);
      EXPECT_EQ(made.blockCount, c.blocks);
      EXPECT_EQ(made.imageSum, c.sumOrRefusal);
      EXPECT_EQ(made.bytesBeyondImage, 0u);
      qrv::BinaryFile upload;
      upload.open(made.uploadFile, qrv::BinaryFile::Mode::Read);
      const qrv::UploadFileFindings f = qrv::CheckedUploadFile(upload, made.uploadFile);
      EXPECT_EQ(f.blocks, c.blocks);
      EXPECT_EQ(f.imageSum, made.imageSum);
    } else {
      std::string refusal = "no refusal";
      try {
        qrv::Convert(dir / c.file, qrv::ExtensionRule::LastDot);
      } catch (const qrv::ConvertError& e) {
        refusal = e.what();
      }
      std::string expected = c.sumOrRefusal;
      if (expected.starts_with("Damaged")) expected.replace(expected.find("DIR/"), 4, dir / "");
      else if (!expected.starts_with("Unexpected")) expected = dir / expected;
      EXPECT_EQ(refusal, expected);
      EXPECT_EQ(Entries(dir), std::vector<std::string>{c.file}) << "a file made beside it is left";
    }
  }
}

// Data beyond the flash are counted, not refused; a missing file and an entry that is no file are
// said as such, before anything is made.
TEST(Convert, CountsDataBeyondTheFlashAndSaysWhatIsNoFile) {
  TempDir dir;
  WriteFile(dir / "far.hex", ":0112340000B9\r\n:020000040040BA\r\n:02001000ABCD76\r\n:00000001FF\r\n");
  const qrv::Converted far = qrv::Convert(dir / "far.hex", qrv::ExtensionRule::LastDot);
  EXPECT_EQ(far.bytesBeyondImage, 2u);
  EXPECT_EQ(far.blockCount, 1);
  EXPECT_EQ(far.imageSum, "FF01");

  EXPECT_THROW(qrv::Convert(dir / "missing.hex", qrv::ExtensionRule::LastDot), qrv::FileError);
  fs::create_directory(dir.path / "folder.hex");
  try {
    qrv::Convert(dir / "folder.hex", qrv::ExtensionRule::LastDot);
    ADD_FAILURE() << "a directory converted";
  } catch (const qrv::ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), dir / "folder.hex is a directory, not a firmware file");
  }
  EXPECT_FALSE(fs::exists(dir.path / "missing.FWB"));
  EXPECT_FALSE(fs::exists(dir.path / "folder.FWB"));
}

// A conversion given up at any step (the window's Go Back to Start between two ticks) leaves the
// image and block upload files of an earlier one as they were, and nothing else.
TEST(Conversion, GivenUpAtAnyStepLeavesTheEarlierFiles) {
  for (int steps = 0; steps <= 4; ++steps) {
    SCOPED_TRACE(steps);
    TempDir dir;
    WriteFile(dir / "fw.hex", kHex);
    WriteFile(dir / "fw.BIN", "the earlier image");
    WriteFile(dir / "fw.FWB", "the earlier upload file");
    {
      qrv::Conversion conversion;
      conversion.begin(dir / "fw.hex", qrv::NamesForChosenFile(dir / "fw.hex", qrv::ExtensionRule::LastDot));
      if (steps > 0) conversion.makeBlankImage();
      if (steps > 1) conversion.importHex();
      if (steps > 2) conversion.createUpload();
      if (steps > 3) conversion.buildUpload();
      if (steps % 2 == 0) conversion.discard();  // else its end does
    }
    EXPECT_EQ(ReadFile(dir / "fw.BIN"), "the earlier image");
    EXPECT_EQ(ReadFile(dir / "fw.FWB"), "the earlier upload file");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"fw.BIN", "fw.FWB", "fw.hex"}));
  }
}

}  // namespace
