#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/FirmwareNames.h"
#include "convert/ImageFile.h"
#include "platform/FileError.h"

using namespace convert_test;
using qrv::BinaryFile;

namespace {

const std::string Bytes01020304("\x01\x02\x03\x04", 4);

const std::string End = ":00000001FF\r\n";

class HexImport : public ::testing::Test {
protected:
  TempDir dir;
  const std::string hexPath = dir / "fw.hex";
  const std::string imagePath = dir / "fw.BIN";
  qrv::FileBeside image;
  qrv::HexImport imported;

  // Imports text as a HEX file into a new blank image and returns the image file's bytes.
  std::string Import(const std::string& text) {
    WriteFile(hexPath, text);
    qrv::MakeBlankImage(imagePath, image);
    imported = qrv::ImportIntelHex(hexPath, image.file());
    image.putInPlace();
    return ReadFile(imagePath);
  }

  // What a refusal of line `line` of the HEX file says.
  std::string At(int line, const std::string& cause) const {
    return hexPath + " line " + std::to_string(line) + ": " + cause;
  }

  // The image as a failed import left it, under its temporary name.
  std::string ImageLeft() const { return ReadFile(image.temporaryName()); }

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

// One whole record with its checksum and line end.
std::string Record(int type, unsigned offset, const std::string& data) {
  const std::string head{static_cast<char>(data.size()), static_cast<char>(offset >> 8), static_cast<char>(offset),
                         static_cast<char>(type)};
  unsigned sum = 0;
  for (unsigned char b : head + data) sum += b;
  return ":" + HexOf(head + data) + HexOf(std::string(1, static_cast<char>(-sum))) + "\r\n";
}

}  // namespace

TEST_F(HexImport, MakeBlankImageReplacesAnyFileWithFourMebibytesOfFF) {
  const std::string old(5 << 20, '\0');
  WriteFile(imagePath, old);
  qrv::MakeBlankImage(imagePath, image);
  BinaryFile& made = image.file();
  EXPECT_TRUE(made.isOpen());
  EXPECT_EQ(made.position(), qrv::ImageSize);
  // Left open for reading and writing.
  made.seek(7);
  made.write("\x42", 1);
  EXPECT_TRUE(ReadFile(imagePath) == old) << "the file of that name is replaced before the image is whole";
  image.putInPlace();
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
      {"data record", ":0400100001020304E2\r\n:00000001FF\r\n", {{16, Bytes01020304}}},
      {"extended linear address", ":020000040008F2\r\n:0400100001020304E2\r\n" + End, {{0x80010, Bytes01020304}}},
      {"extended segment address", ":020000021000EC\r\n:0400100001020304E2\r\n" + End, {{65552, Bytes01020304}}},
      {"segment value counts by its first digit only", ":020000021800E4\r\n:0400100001020304E2\r\n" + End,
       {{65552, Bytes01020304}}},
      {"segment and linear address add up",
       ":020000040001F9\r\n:020000021000EC\r\n:0400100001020304E2\r\n" + End, {{0x20010, Bytes01020304}}},
      {"a later segment record replaces the earlier",
       ":020000021000EC\r\n:020000020000FC\r\n:0400100001020304E2\r\n" + End, {{16, Bytes01020304}}},
      {"lower case", ":020000040008f2\r\n:04a01000aabbccdd3e\r\n:00000001ff\r\n", {{0x8A010, "\xAA\xBB\xCC\xDD"}}},
      {"types 03 and 05 ignored", ":0400000300003800C1\r\n:04000005000000CD2A\r\n:0400100001020304E2\r\n" + End,
       {{16, Bytes01020304}}},
      // The record behind the end, with a wrong checksum, is never read.
      {"nothing after the end record", ":0400100001020304E2\r\n:00000001FF\r\n:04002000AABBCCDD00\r\n",
       {{16, Bytes01020304}}},
      {"the later record wins", ":0400100001020304E2\r\n:02001100AABB88\r\n" + End, {{16, "\x01\xAA\xBB\x04"}}},
      {"records in any order", ":0400200005060708C2\r\n:0400100001020304E2\r\n" + End,
       {{16, Bytes01020304}, {32, "\x05\x06\x07\x08"}}},
      {"carriage return alone ends a line", ":020000040008F2\r:0400100001020304E2\r:00000001FF\r",
       {{0x80010, Bytes01020304}}},
      {"line feed alone ends a line", ":020000040008F2\n:0400100001020304E2\n:00000001FF\n", {{0x80010, Bytes01020304}}},
      {"last line without a line end", ":0400100001020304E2\r\n:00000001FF", {{16, Bytes01020304}}},
      {"Ctrl-Z ends the text", ":0400100001020304E2\r\n:00000001FF\x1A:04002000AABBCCDD00\r\n", {{16, Bytes01020304}}},
      {"empty lines are skipped", "\r\n\r\n:0400100001020304E2\r\n\n\r\n" + End, {{16, Bytes01020304}}},
      {"an empty data record writes nothing", ":00001000F0\r\n:0400100001020304E2\r\n" + End, {{16, Bytes01020304}}},
      {"a 255-byte record is taken whole", Record(0x00, 0x0000, record255) + End, {{0, record255}}},
      {"the last byte of the image", ":02000004003FBB\r\n:01FFFF00AB56\r\n" + End, {{0x3FFFFF, "\xAB"}}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = BlankImage();
    for (const Placed& p : c.placed) Patch(expected, p.offset, p.bytes);
    EXPECT_TRUE(SameBytes(Import(c.text), expected));
  }
}

TEST_F(HexImport, RecordsBeyondTheImageLengthenTheFileAndAreCounted) {
  const std::string image = Import(":020000040040BA\r\n:02001000ABCD76\r\n" + End);
  std::string expected = BlankImage() + std::string(16, '\0') + "\xAB\xCD";
  EXPECT_TRUE(SameBytes(image, expected));
  EXPECT_EQ(imported.bytesBeyondImage, 2u);
  // A record across the end counts only its bytes beyond it; one inside counts nothing.
  Import(":02000004003FBB\r\n:04FFFE0001020304F5\r\n:01FFFD00778C\r\n" + End);
  EXPECT_EQ(imported.bytesBeyondImage, 2u);
  Import(":0400100001020304E2\r\n" + End);
  EXPECT_EQ(imported.bytesBeyondImage, 0u);
  EXPECT_EQ(qrv::BeyondImageWarning("fw.hex", 2),
            "Warning: fw.hex holds 2 bytes of data beyond the 4 MiB flash, which are not uploaded");
  EXPECT_EQ(qrv::BeyondImageWarning("fw.hex", 1),
            "Warning: fw.hex holds 1 byte of data beyond the 4 MiB flash, which is not uploaded");
}

TEST_F(HexImport, EachImportStartsFromOffsetZero) {
  Import(":020000040008F2\r\n:020000021000EC\r\n:0400100001020304E2\r\n" + End);
  std::string expected = BlankImage();
  Patch(expected, 16, Bytes01020304);
  EXPECT_TRUE(SameBytes(Import(":0400100001020304E2\r\n" + End), expected));
}

TEST_F(HexImport, TextThatIsNotHexadecimalStopsTheImportNamingTextAndLine) {
  const struct {
    std::string text;
    int line;
    std::string cause;
  } cases[] = {
      {":0G00100001\r\n", 2, "'0G' is not a valid hexadecimal number"},
      {":04001G0001020304E2\r\n", 2, "'001G' is not a valid hexadecimal number"},
      {":0400100001Z20304E2\r\n", 2, "'Z2' is not a valid hexadecimal number"},
      {"\r\n:04001000 1020304E2\r\n", 3, "' 1' is not a valid hexadecimal number"},
      {":0400100001020304EX\r\n", 2, "'EX' is not a valid hexadecimal number"},
      // Extended address records are whole records too, refused at their own line.
      {":02000004G001F9\r\n:0400100001020304E2\r\n", 2, "'G0' is not a valid hexadecimal number"},
      {":02000002X000EC\r\n:0400100001020304E2\r\n", 2, "'X0' is not a valid hexadecimal number"},
      {":04001000010203\r\n", 2, "the record is cut short: its byte count 04 needs 19 characters, the line has 15"},
      {":0400100001020\r\n", 2, "the record is cut short: its byte count 04 needs 19 characters, the line has 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The first record must reach the image although the import stops after it.
    EXPECT_EQ(ImportFailure<qrv::ConvertError>(":0100000055AA\r\n" + c.text + End), At(c.line, c.cause));
    std::string expected = BlankImage();
    expected[0] = '\x55';
    EXPECT_TRUE(SameBytes(ImageLeft(), expected));
  }
}

TEST_F(HexImport, AnOffsetOfTwoGibibytesOrMoreIsAFileError) {
  const std::string cases[] = {
      ":0200000480007A\r\n:0400100001020304E2\r\n",
      // 0xFFFF0000 + 0xF0000 + 0xFFFF would wrap round to 0xEFFFF in 32 bits.
      ":02000004FFFFFC\r\n:02000002F0000C\r\n:01FFFF00AB56\r\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Named by the image's own name, not the temporary one it is written under.
    EXPECT_THAT(ImportFailure<qrv::FileError>(":0100000055AA\r\n" + text + End), ::testing::EndsWith(": " + imagePath));
    std::string expected = BlankImage();
    expected[0] = '\x55';
    EXPECT_TRUE(SameBytes(ImageLeft(), expected));
  }
}

TEST_F(HexImport, AFailedWriteIsDiskFullAndKeepsWhatCameBefore) {
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = static_cast<rlim_t>(qrv::ImageSize);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const std::string message = ImportFailure<qrv::FileError>(
      ":0100000055AA\r\n:020000040040BA\r\n:010010006689\r\n:010011007777\r\n" + End);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(message, "Disk full: " + imagePath);
  std::string expected = BlankImage();
  expected[0] = '\x55';
  EXPECT_TRUE(SameBytes(ImageLeft(), expected));
}

TEST_F(HexImport, AMissingHexFileIsFileNotFound) {
  qrv::MakeBlankImage(imagePath, image);
  try {
    qrv::ImportIntelHex(dir / "missing.hex", image.file());
    FAIL() << "no error";
  } catch (const qrv::FileError& e) {
    EXPECT_EQ(e.text(), "File not found");
    EXPECT_EQ(e.fileName(), dir / "missing.hex");
  }
}

TEST_F(HexImport, DamagedHexFilesFailCleanly) {
  // A file of seven good lines, one of them damaged as a transfer or an editor damages text:
  // the import stops with the error naming the damaged line, keeping what the lines before it
  // wrote.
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
    std::string error;
    std::vector<Placed> placed;
  };
  const Case cases[] = {
      {"a count digit replaced", 2, ":1G002000000102030405060708090A0B0C0D0E0F58",
       At(3, "'1G' is not a valid hexadecimal number"), {line1}},
      {"an offset digit replaced", 4, ":01FFZF00AB56", At(5, "'FFZF' is not a valid hexadecimal number"),
       {line1, line3}},
      {"a data digit replaced", 2, ":100020000001020304050607080G0A0B0C0D0E0F58",
       At(3, "'0G' is not a valid hexadecimal number"), {line1}},
      {"a record cut between data bytes", 2, ":1000200000010203",
       At(3, "the record is cut short: its byte count 10 needs 43 characters, the line has 17"), {line1}},
      {"a record cut inside a data byte", 2, ":10002000000102030",
       At(3, "the record is cut short: its byte count 10 needs 43 characters, the line has 18"), {line1}},
      {"a line end moved into the data", 2, ":100020000001\r\n02030405060708090A0B0C0D0E0F58",
       At(3, "the record is cut short: its byte count 10 needs 43 characters, the line has 13"), {line1}},
      {"a Ctrl-Z inside a record", 2, ":1000200000\x1A" "0102030405060708090A0B0C0D0E0F58",
       At(3, "the record is cut short: its byte count 10 needs 43 characters, the line has 11"), {line1}},
      {"an extended address digit replaced", 3, ":020000040G30CA", At(4, "'0G' is not a valid hexadecimal number"),
       {line1, line3}},
      {"characters dropped from the record type", 5, ":000001FF",
       At(6, "the record is cut short: 9 characters, where a record has at least 11"), {line1, line3, line5}},
      {"a line end moved before the record type", 2, ":100020\r\n00000102030405060708090A0B0C0D0E0F58",
       At(3, "the record is cut short: 7 characters, where a record has at least 11"), {line1}},
      {"the record type replaced", 2, ":10002007000102030405060708090A0B0C0D0E0F58",
       At(3, "checksum 58, the record's bytes give 51"), {line1}},
      {"a data byte changed", 4, ":01FFFF00AC56", At(5, "checksum 56, the record's bytes give 55"), {line1, line3}},
      {"the start code dropped", 4, "01FFFF00AB56",
       At(5, "no Intel HEX record: the line starts with '01FFFF00AB56', not with ':'"), {line1, line3}},
      // The record behind it is read then, and its checksum is wrong.
      {"the end record lost", 5, "", At(6, "checksum 00, the record's bytes give CE"), {line1, line3, line5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (std::size_t i = 0; i < good.size(); ++i) {
      if (i == c.line && c.replacement.empty()) continue;
      text += (i == c.line ? c.replacement : good[i]) + "\r\n";
    }
    EXPECT_EQ(ImportFailure<qrv::ConvertError>(text), c.error);
    std::string expected = BlankImage();
    for (const Placed& p : c.placed) Patch(expected, p.offset, p.bytes);
    EXPECT_TRUE(SameBytes(ImageLeft(), expected));
  }
}
