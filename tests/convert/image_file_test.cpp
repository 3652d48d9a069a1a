#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/ImageFile.h"
#include "platform/FileError.h"

using namespace convert_test;
using qrv::BinaryFile;

namespace {

const std::string Bytes01020304("\x01\x02\x03\x04", 4);

class HexImport : public ::testing::Test {
protected:
  TempDir dir;
  const std::string hexPath = dir / "fw.hex";
  const std::string imagePath = dir / "fw.BIN";

  // Imports text as a HEX file into a new blank image and returns the image file's bytes.
  std::string Import(const std::string& text) {
    WriteFile(hexPath, text);
    BinaryFile image;
    qrv::MakeBlankImage(imagePath, image);
    qrv::ImportIntelHex(hexPath, image);
    image.close();
    return ReadFile(imagePath);
  }

  // Imports text expecting an error of type E; returns its message.
  template <class E>
  std::string ImportFailure(const std::string& text) {
    try {
      Import(text);
    } catch (const E& e) {
      return e.what();
    }
    return "no error";
  }
};

struct Placed {
  std::size_t offset;
  std::string bytes;
};

struct ImportCase {
  const char* what;
  std::string text;
  std::vector<Placed> placed;
};

std::string HexOf(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

}  // namespace

TEST_F(HexImport, MakeBlankImageReplacesAnyFileWithFourMebibytesOfFF) {
  WriteFile(imagePath, std::string(5 << 20, '\0'));
  BinaryFile image;
  qrv::MakeBlankImage(imagePath, image);
  EXPECT_TRUE(image.isOpen());
  EXPECT_EQ(image.position(), qrv::ImageSize);
  // Left open for reading and writing.
  image.seek(7);
  image.write("\x42", 1);
  image.close();
  std::string expected = BlankImage();
  expected[7] = '\x42';
  EXPECT_TRUE(SameBytes(ReadFile(imagePath), expected));
}

TEST_F(HexImport, RecordsLandWhereTheirAddressesSay) {
  const std::string record255 = [] {
    std::string bytes;
    for (int i = 0; i < 255; ++i) bytes += static_cast<char>(i * 7 + 3);
    return bytes;
  }();
  const ImportCase cases[] = {
      {"end record only", ":00000001FF\r\n", {}},
      {"data record", ":0400100001020304E2\r\n:00000001FF\r\n", {{16, Bytes01020304}}},
      {"extended linear address", ":020000040008F2\r\n:0400100001020304E2\r\n", {{0x80010, Bytes01020304}}},
      {"extended segment address", ":020000021000EC\r\n:0400100001020304E2\r\n", {{65552, Bytes01020304}}},
      {"segment value counts by its first digit only", ":020000021800E4\r\n:0400100001020304E2\r\n",
       {{65552, Bytes01020304}}},
      {"segment and linear address add up", ":020000040001F9\r\n:020000021000EC\r\n:0400100001020304E2\r\n",
       {{0x20010, Bytes01020304}}},
      {"a segment record without a digit sets bank 0",
       ":020000021000EC\r\n:02000002\r\n:0400100001020304E2\r\n", {{16, Bytes01020304}}},
      {"a short linear record takes what it has", ":0200000408\r\n:0400100001020304E2\r\n",
       {{0x80010, Bytes01020304}}},
      {"lower case", ":020000040008f2\r\n:04a01000aabbccdde2\r\n", {{0x8A010, "\xAA\xBB\xCC\xDD"}}},
      {"checksum not verified", ":0400100001020304FF\r\n", {{16, Bytes01020304}}},
      {"types 03 and 05 ignored", ":0400000300003800C1\r\n:04000005000000CD2A\r\n:0400100001020304E2\r\n",
       {{16, Bytes01020304}}},
      {"nothing after the end record", ":0400100001020304E2\r\n:00000001FF\r\n:04002000AABBCCDD00\r\n",
       {{16, Bytes01020304}}},
      {"the later record wins", ":0400100001020304E2\r\n:02001100AABB00\r\n", {{16, "\x01\xAA\xBB\x04"}}},
      {"records in any order", ":0400200005060708B2\r\n:0400100001020304E2\r\n",
       {{16, Bytes01020304}, {32, "\x05\x06\x07\x08"}}},
      {"carriage return alone ends a line", ":020000040008F2\r:0400100001020304E2\r:00000001FF\r",
       {{0x80010, Bytes01020304}}},
      {"line feed alone ends a line", ":020000040008F2\n:0400100001020304E2\n", {{0x80010, Bytes01020304}}},
      {"last line without a line end", ":0400100001020304E2", {{16, Bytes01020304}}},
      {"Ctrl-Z ends the text", ":0400100001020304E2\r\n\x1A:04002000AABBCCDD00\r\n", {{16, Bytes01020304}}},
      {"lines shorter than nine characters are skipped", "\r\n:\r\n:0400100\r\n:0400100001020304E2\r\n",
       {{16, Bytes01020304}}},
      {"a count beyond the data field reads the checksum as data", ":020010000155\r\n", {{16, "\x01\x55"}}},
      {"an empty data record writes nothing", ":00001000F0\r\n", {}},
      {"a 255-byte record is taken whole", ":FF000000" + HexOf(record255) + "00\r\n", {{0, record255}}},
      {"the last byte of the image", ":02000004003FBB\r\n:01FFFF00AB56\r\n", {{0x3FFFFF, "\xAB"}}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = BlankImage();
    for (const Placed& p : c.placed) Patch(expected, p.offset, p.bytes);
    EXPECT_TRUE(SameBytes(Import(c.text), expected));
  }
}

TEST_F(HexImport, RecordsBeyondTheImageLengthenTheFile) {
  const std::string image = Import(":020000040040BA\r\n:02001000ABCD00\r\n");
  std::string expected = BlankImage() + std::string(16, '\0') + "\xAB\xCD";
  EXPECT_TRUE(SameBytes(image, expected));
}

TEST_F(HexImport, EachImportStartsFromOffsetZero) {
  Import(":020000040008F2\r\n:020000021000EC\r\n:0400100001020304E2\r\n");
  std::string expected = BlankImage();
  Patch(expected, 16, Bytes01020304);
  EXPECT_TRUE(SameBytes(Import(":0400100001020304E2\r\n"), expected));
}

TEST_F(HexImport, TextThatIsNotHexadecimalStopsTheImportNamingTextAndLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {":0G00100001\r\n", "'0G' is not a valid hexadecimal number (line 2)"},
      {":04001G0001020304E2\r\n", "'001G' is not a valid hexadecimal number (line 2)"},
      {":0400100001Z20304E2\r\n", "'Z2' is not a valid hexadecimal number (line 2)"},
      {"\r\n:04001000 1020304E2\r\n", "' 1' is not a valid hexadecimal number (line 3)"},
      // Extended addresses are converted when a data record uses them.
      {":02000004G1\r\n:0400100001020304E2\r\n", "'G1' is not a valid hexadecimal number (line 3)"},
      {":02000002X000\r\n:0400100001020304E2\r\n", "'X' is not a valid hexadecimal number (line 3)"},
      {":04001000010203\r\n", "data byte 4 of 4 is missing: the line ends (line 2)"},
      {":0400100001020\r\n", "'0' is not a whole data byte: the line ends (line 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The first record must reach the file although the import stops after it.
    EXPECT_EQ(ImportFailure<qrv::ConvertError>(":0100000055AA\r\n" + c.text), c.message);
    std::string expected = BlankImage();
    expected[0] = '\x55';
    EXPECT_TRUE(SameBytes(ReadFile(imagePath), expected));
  }
}

TEST_F(HexImport, AnOffsetOfTwoGibibytesOrMoreIsAFileError) {
  const std::string cases[] = {
      ":020000048000 7A\r\n:0400100001020304E2\r\n",
      // 0xFFFF0000 + 0xF0000 + 0xFFFF would wrap round to 0xEFFFF in 32 bits.
      ":02000004FFFF FC\r\n:02000002F000 0C\r\n:01FFFF00AB56\r\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THAT(ImportFailure<qrv::FileError>(":0100000055AA\r\n" + text),
                ::testing::EndsWith(": " + imagePath));
    std::string expected = BlankImage();
    expected[0] = '\x55';
    EXPECT_TRUE(SameBytes(ReadFile(imagePath), expected));
  }
}

TEST_F(HexImport, AFailedWriteIsDiskFullAndKeepsWhatCameBefore) {
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = static_cast<rlim_t>(qrv::ImageSize);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const std::string message =
      ImportFailure<qrv::FileError>(":0100000055AA\r\n:020000040040BA\r\n:0100100066..\r\n:0100110077..\r\n");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(message, "Disk full: " + imagePath);
  std::string expected = BlankImage();
  expected[0] = '\x55';
  EXPECT_TRUE(SameBytes(ReadFile(imagePath), expected));
}

TEST_F(HexImport, AMissingHexFileIsFileNotFound) {
  BinaryFile image;
  qrv::MakeBlankImage(imagePath, image);
  try {
    qrv::ImportIntelHex(dir / "missing.hex", image);
    FAIL() << "no error";
  } catch (const qrv::FileError& e) {
    EXPECT_EQ(e.text(), "File not found");
    EXPECT_EQ(e.fileName(), dir / "missing.hex");
  }
}

TEST_F(HexImport, DamagedHexFilesFailCleanly) {
  // A file of seven good lines, one of them damaged as a transfer or an editor damages text:
  // the import either stops with the error naming the damaged line, keeping what the lines
  // before it wrote, or goes through and writes exactly what the records it can read say.
  const std::vector<std::string> good = {
      ":0400100001020304E2",                          // 1: 01 02 03 04 at 0x10
      ":020000021000EC",                              // 2: segment 1000
      ":10002000000102030405060708090A0B0C0D0E0F58",  // 3: 00 .. 0F at 0x10020
      ":020000040030CA",                              // 4: linear 0030
      ":01FFFF00AB56",                                // 5: AB at 0x31FFFF
      ":00000001FF",                                   // 6: end
      ":04002000AABBCCDD00",                          // 7: behind the end: never read
  };
  const Placed line1{0x10, Bytes01020304};
  const Placed line3{0x10020, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16)};
  const Placed line5{0x31FFFF, "\xAB"};
  struct Case {
    const char* what;
    std::size_t line;          // index into good
    std::string replacement;  // its text after the damage (may hold line ends)
    std::string error;        // empty: the import goes through
    std::vector<Placed> placed;
  };
  const Case cases[] = {
      {"a count digit replaced", 2, ":1G002000000102030405060708090A0B0C0D0E0F58",
       "'1G' is not a valid hexadecimal number (line 3)", {line1}},
      {"an offset digit replaced", 4, ":01FFZF00AB56", "'FFZF' is not a valid hexadecimal number (line 5)",
       {line1, line3}},
      {"a data digit replaced", 2, ":100020000001020304050607080G0A0B0C0D0E0F58",
       "'0G' is not a valid hexadecimal number (line 3)", {line1}},
      {"a record cut between data bytes", 2, ":1000200000010203",
       "data byte 5 of 16 is missing: the line ends (line 3)", {line1}},
      {"a record cut inside a data byte", 2, ":10002000000102030",
       "'0' is not a whole data byte: the line ends (line 3)", {line1}},
      {"a line end moved into the data", 2, ":100020000001\r\n02030405060708090A0B0C0D0E0F58",
       "data byte 3 of 16 is missing: the line ends (line 3)", {line1}},
      {"a Ctrl-Z inside a record", 2, ":1000200000\x1A" "0102030405060708090A0B0C0D0E0F58",
       "data byte 2 of 16 is missing: the line ends (line 3)", {line1}},
      // A bad extended address shows at the data record that uses it.
      {"an extended address digit replaced", 3, ":020000040G30CA", "'0G30' is not a valid hexadecimal number (line 5)",
       {line1, line3}},
      {"characters dropped from the record type", 5, ":000001FF", "", {line1, line3, line5, {0x310020, "\xAA\xBB\xCC\xDD"}}},
      {"a line end moved before the record type", 2, ":100020\r\n00000102030405060708090A0B0C0D0E0F58", "",
       {line1, line5}},  // a short line, then a record of no bytes
      {"the record type replaced", 2, ":10002007000102030405060708090A0B0C0D0E0F58", "", {line1, line5}},
      {"the start code dropped", 4, "01FFFF00AB56", "", {line1, line3}},  // its ninth character is 'A'
      {"the end record lost", 5, "", "", {line1, line3, line5, {0x310020, "\xAA\xBB\xCC\xDD"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (std::size_t i = 0; i < good.size(); ++i) {
      if (i == c.line && c.replacement.empty()) continue;
      text += (i == c.line ? c.replacement : good[i]) + "\r\n";
    }
    if (c.error.empty()) {
      EXPECT_NO_THROW(Import(text));
    } else {
      EXPECT_EQ(ImportFailure<qrv::ConvertError>(text), c.error);
    }
    std::string expected = BlankImage();
    for (const Placed& p : c.placed) Patch(expected, p.offset, p.bytes);
    EXPECT_TRUE(SameBytes(ReadFile(imagePath), expected));
  }
}
