// The Intel HEX files the conversion refuses: each is said once, naming the file, the line and
// the cause, and nothing of it reaches an image file or a block upload file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "HexRefusals.h"
#include "TestSupport.h"
#include "convert/Conversion.h"
#include "convert/FirmwareNames.h"
#include "convert/ImageFile.h"

using namespace convert_test;

// Through the conversion every front end runs: the image made beside the firmware under a
// temporary name, then the import. The image file an earlier conversion left stays as it was,
// and no temporary file is left.
TEST(HexRefusal, EachNamesFileLineAndCauseAndLeavesTheEarlierImage) {
  for (const HexRefusal& r : HexRefusals()) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    const std::string hex = dir / "fw.hex";
    MakeEntry(r, hex);
    WriteFile(dir / "fw.BIN", "the earlier image");
    std::string message = "no error";
    try {
      qrv::Convert(hex, qrv::ExtensionRule::LastDot);
    } catch (const qrv::ConvertError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, RefusalText(r, hex));
    EXPECT_EQ(ReadFile(dir / "fw.BIN"), "the earlier image");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"fw.BIN", "fw.hex"}));
  }
}

// A file whose record is whole and right converts, to show that the table's files are refused
// for what each case says and not for something all of them share.
TEST(HexRefusal, TheSameRecordsWholeAndRightConvert) {
  TempDir dir;
  WriteFile(dir / "fw.hex", ":0400100001020304E2\r\n:0400140005060708CE\r\n:00000001FF\r\n");
  qrv::FileBeside image;
  qrv::MakeBlankImage(dir / "fw.BIN", image);
  EXPECT_EQ(qrv::ImportIntelHex(dir / "fw.hex", image.file()).bytesBeyondImage, 0u);
  image.putInPlace();
  std::string expected = BlankImage();
  Patch(expected, 16, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "fw.BIN"), expected));
}
