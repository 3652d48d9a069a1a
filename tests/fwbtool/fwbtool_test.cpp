// fwbtool run as a program: what it prints, the files it makes and its exit status.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "convert/CommandSupport.h"
#include "convert/HexRefusals.h"
#include "convert/UploadFile.h"
#include "support/TestSupport.h"
#include "support/UploadFiles.h"

using namespace convert_test;
using ::testing::HasSubstr;

namespace {

// One zero byte at 0x1234: one block 001000, sum FF01.
const std::string WorkedExampleHex = ":0112340000B9\r\n:00000001FF\r\n";

// Each test gets a new fixture and so a directory of its own. It writes its input there, runs
// fwbtool as a separate program, then looks at the exit status, the two output streams and the
// files left behind.
class Fwbtool : public ::testing::Test {
protected:
  TempDir dir;

  // Runs fwbtool with args in the temporary directory.
  CommandResult Tool(const std::string& args) {
    const char* binDir = std::getenv("QRV_BIN_DIR");
    const std::string tool = std::string(binDir ? binDir : ".") + "/fwbtool";
    // The program runs inside the directory, so its messages carry the short names the tests pass,
    // such as fw.hex. The arguments go into the shell line as they are: spaces split them into
    // words, and a name with a space or a shell character would need quotes.
    return RunCommand(dir, "cd " + dir.path.string() + " && " + tool + " " + args);
  }

  // A block upload file of three blocks (at 000000, 000400 and 3FFC00) made by convert.
  std::string ThreeBlockFile() {
    // The three changed bytes fall in three different blocks of 1024 bytes. A block's address is
    // that of the byte with its low ten bits cleared, so 3FFFFF, the last byte of the image, gives
    // 3FFC00. Blocks left blank are not written, which is why the file has 3 records and not 4096.
    std::string image = BlankImage();
    image[0] = '\x11';
    image[0x400] = '\x22';
    image[0x3FFFFF] = '\x33';
    WriteFile(dir / "three.bin", image);
    // three.FWB stays in the directory after the return, and InfoListsAGoodFile relies on that
    // when it ignores the returned bytes.
    EXPECT_EQ(Tool("convert three.bin").status, 0);
    return ReadFile(dir / "three.FWB");
  }
};

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Counts line ends, so a last line without its newline is not counted.
int Lines(const std::string& text) { return Occurrences(text, "\n"); }

// Gives record index a new address and a checksum to match, so that a test can spoil the address
// alone. The record must lie wholly within the file, and the address must have six characters: a
// longer one would run into the data, a shorter one would leave old digits behind.
void SetRecord(std::string& file, int index, const std::string& address) {
  qrv::UploadBlock block;
  const std::size_t at = static_cast<std::size_t>(index) * qrv::UploadBlockSize;
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), qrv::UploadBlockSize, block.begin());
  std::copy(address.begin(), address.end(), block.begin());
  // Must come after the address is copied in, so that the sum is taken over the record as it will
  // stand in the file.
  block[qrv::UploadBlockSize - 1] = qrv::BlockChecksum(block);
  std::copy(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

TEST_F(Fwbtool, ConvertHexGoesThroughTheImageToTheUploadFile) {
  WriteFile(dir / "fw.hex", WorkedExampleHex);
  const CommandResult r = Tool("convert fw.hex");
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole of standard output is compared, so an added or reordered line fails here. FF01 is
  // the 16-bit sum of the image: 4 MiB of FF bytes sum to 0 in 16 bits, and the one zero byte
  // takes FF away, which leaves FF01.
  EXPECT_EQ(r.out,
            "Image file: fw.BIN\n"
            "Block upload file: fw.FWB\n"
            "Blocks: 1\n"
            "Data file conversion complete, chksums: FF01\n");
  EXPECT_EQ(r.err, "");
  std::string image = BlankImage();
  image[0x1234] = '\0';
  EXPECT_TRUE(SameBytes(ReadFile(dir / "fw.BIN"), image));
  // One record of 1031 bytes (6 of address, 1024 of data, 1 of checksum) and the trailer of 4
  // bytes.
  EXPECT_EQ(ReadFile(dir / "fw.FWB").size(), 1035u);
}

TEST_F(Fwbtool, ConvertImageOpensTheChosenLowerCaseBin) {
  std::string image = BlankImage();
  image[0x1234] = '\0';
  WriteFile(dir / "fw.bin", image);
  const CommandResult r = Tool("convert fw.bin");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Image file: fw.bin\n"));
  EXPECT_THAT(r.out, HasSubstr("Blocks: 1\nData file conversion complete, chksums: FF01\n"));
  EXPECT_EQ(ReadFile(dir / "fw.FWB").size(), 1035u);
  // An image given as input is read where it is. A second one under the name the hex conversion
  // uses would mean that it had been copied or made again.
  EXPECT_FALSE(fs::exists(dir / "fw.BIN"));
}

// Where two image files differ only in case, the one named is converted, as the window and
// fwbtool upload take it.
TEST_F(Fwbtool, ConvertTakesTheNamedImageOfTwoThatDifferInCase) {
  // The two images differ in their first block that is not blank, which tells from the upload file
  // which one was read: 0x1234 lies in block 001000, and 0 in block 000000. This needs a file
  // system that tells case apart, as otherwise the second write would replace the first file.
  std::string lower = BlankImage();
  lower[0x1234] = '\0';
  std::string upper = BlankImage();
  upper[0] = '\x01';
  WriteFile(dir / "fw.bin", lower);
  WriteFile(dir / "fw.BIN", upper);
  const struct {
    const char* chosen;
    const char* firstAddress;
  } cases[] = {{"fw.bin", "001000"}, {"fw.BIN", "000000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const CommandResult r = Tool(std::string("convert ") + c.chosen);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string("Image file: ") + c.chosen + "\n"));
    // Both cases write the same fw.FWB, so it has to be read before the next conversion replaces
    // it. A file opens with the six address digits of its first record.
    EXPECT_EQ(ReadFile(dir / "fw.FWB").substr(0, 6), c.firstAddress);
  }
  // Neither image may be changed by converting it or the other one.
  EXPECT_EQ(ReadFile(dir / "fw.bin"), lower);
  EXPECT_EQ(ReadFile(dir / "fw.BIN"), upper);
}

// A block upload file is checked as info and upload check it: only a sound one has a count.
TEST_F(Fwbtool, ConvertUploadFileChecksItThenReportsItsBlockCount) {
  WriteFile(dir / "ready.fwb", qrv::testsupport::SoundUploadFile(10));
  CommandResult r = Tool("convert ready.fwb");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Block upload file: ready.fwb\nBlocks: 10\n");

  // 10314 is 10 * 1031 + 4, the right size for ten blocks and a trailer. The size therefore
  // passes, and the refusal comes from the content of the first record.
  WriteFile(dir / "junk.fwb", std::string(10314, 'x'));
  r = Tool("convert junk.fwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "fwbtool: Damaged block upload file junk.fwb: block 1 of 10 (address xxxxxx): address not hexadecimal\n");

  // A multi-gigabyte file renamed .fwb is refused on its size, by convert and by info.
  WriteFile(dir / "huge.fwb", "");
  // Only the length is set, to 6 GiB, and no data is written. An image of 4 MiB has 4096 blocks of
  // 1024 bytes, far fewer than this length would hold.
  fs::resize_file(dir / "huge.fwb", std::uintmax_t{6} << 30);
  r = Tool("convert huge.fwb");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("fwbtool: Damaged block upload file huge.fwb: "));
  r = Tool("info huge.fwb");
  EXPECT_EQ(r.status, 1);
  // info gives its findings on standard output, where convert puts the refusal on standard error.
  EXPECT_THAT(r.out, HasSubstr("more blocks than the image holds\n"));
}

TEST_F(Fwbtool, ADotInADirectoryNameDoesNotCutTheStem) {
  // Cutting the path at its first dot would give my.BIN beside the folder, which the last check
  // rules out.
  fs::create_directory(dir / "my.dir");
  WriteFile(dir / "my.dir/fw.hex", WorkedExampleHex);
  const CommandResult r = Tool("convert my.dir/fw.hex");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "my.dir/fw.BIN"));
  EXPECT_TRUE(fs::exists(dir / "my.dir/fw.FWB"));
  EXPECT_FALSE(fs::exists(dir / "my.BIN"));
}

TEST_F(Fwbtool, FailuresGiveOneLineOnStandardErrorAndAnExitStatus) {
  WriteFile(dir / "fw.txt", "text");
  WriteFile(dir / "bad.hex", ":0100000055AA\r\n:ZZ00100001\r\n");
  // The first record sets the upper half of the address to 8000, so the four data bytes belong at
  // 80000010, beyond 2 GiB. The conversion must fail with a message that ends in the name of the
  // image file.
  WriteFile(dir / "far.hex", ":0200000480007A\r\n:0400100001020304E2\r\n:00000001FF\r\n");
  WriteFile(dir / "up.fwb", "0000");
  // Status 1 is for a file that cannot be used, and status 2 for a command line that cannot be
  // followed. The texts are looked for as parts of standard error, so a row may give just the end
  // of a message.
  const struct {
    const char* args;
    int status;
    std::string err;
  } cases[] = {
      {"convert fw.txt", 1, "fwbtool: Unexpected file extension (TXT), choose another file\n"},
      {"convert missing.hex", 1, "fwbtool: File not found: missing.hex\n"},
      {"convert bad.hex", 1, "fwbtool: bad.hex line 2: 'ZZ' is not a valid hexadecimal number\n"},
      {"convert far.hex", 1, ": far.BIN\n"},
      {"convert .", 1, "fwbtool: . is a directory, not a firmware file\n"},
      {"info missing.fwb", 1, "fwbtool: File not found: missing.fwb\n"},
      {"info .", 1, "fwbtool: . is a directory, not a firmware file\n"},
      {"frobnicate", 2, "fwbtool: unknown command 'frobnicate'\n"},
      {"convert", 2, "usage: fwbtool convert FILE\n"},
      {"info", 2, "usage: fwbtool info FILE.fwb\nsee 'fwbtool info --help'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    // Usage messages, which come with status 2, may take more than one line, as that of info does.
    // The limit of one line is for status 1 alone.
    if (c.status == 1) {
      EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
  }
}

TEST_F(Fwbtool, HelpPrintsUsage) {
  const CommandResult r = Tool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("usage: fwbtool COMMAND"));
  EXPECT_THAT(r.out, HasSubstr("convert FILE"));
  EXPECT_THAT(r.out, HasSubstr("info FILE.fwb"));
}

TEST_F(Fwbtool, InfoListsAGoodFile) {
  ThreeBlockFile();
  const CommandResult r = Tool("info three.FWB");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // 3 * 1031 + 4 = 3097.
  EXPECT_THAT(r.out, HasSubstr("three.FWB: 3097 bytes, 3 blocks and a tail of 4 bytes\n"));
  EXPECT_THAT(r.out, HasSubstr("     0  000000  checksum "));
  EXPECT_THAT(r.out, HasSubstr("     2  3FFC00  checksum "));
  // One for each block: the first and last are looked for by address above, and this count covers
  // the middle one.
  EXPECT_EQ(Occurrences(r.out, " good\n"), 3) << r.out;
  EXPECT_THAT(r.out, HasSubstr("(trailer matches)\nOK: 3 blocks, every check passed\n"));
}

TEST_F(Fwbtool, InfoCatchesWhatDoesNotCheck) {
  // Every case spoils its own copy of this one good file, so the damage does not add up from case
  // to case.
  const std::string good = ThreeBlockFile();
  // A finding is matched from FAILED to the end of its line. Each case thus also proves that
  // nothing else was reported, which is why the corruptions keep the other fields consistent.
  const struct {
    const char* what;
    std::string (*corrupt)(std::string);
    const char* finding;
  } cases[] = {
      {"wrong checksum",
       [](std::string f) {
         // The last byte of a record is its checksum. The data are untouched, so the trailer still
         // matches.
         f[2 * 1031 + 1030] = static_cast<char>(f[2 * 1031 + 1030] + 1);
         return f;
       },
       "FAILED: 3 blocks, 1 bad checksum\n"},
      {"changed data",
       [](std::string f) {
         // Offset 500 in the record is byte 494 of the data, after the 6 address digits. It was FF
         // and neither sum is renewed, so the block checksum and the trailer both fail.
         f[1031 + 500] = '\0';
         return f;
       },
       "FAILED: 3 blocks, 1 bad checksum, trailer does not match the image sum\n"},
      {"truncated tail", [](std::string f) { return f.substr(0, f.size() - 1); },
       "FAILED: 3 blocks, tail not the 4-byte trailer\n"},
      {"no trailer", [](std::string f) { return f.substr(0, f.size() - 4); },
       "FAILED: 3 blocks, tail not the 4-byte trailer\n"},
      {"wrong trailer", [](std::string f) { return f.substr(0, f.size() - 4) + "0000"; },
       "FAILED: 3 blocks, trailer does not match the image sum\n"},
      {"addresses out of order",
       [](std::string f) {
         // The first record now lies after the second, 000400. The address itself is a valid block
         // start, so what is found is the order, and it is counted once.
         SetRecord(f, 0, "000800");
         return f;
       },
       "FAILED: 3 blocks, 1 bad address\n"},
      {"address not hexadecimal",
       [](std::string f) {
         SetRecord(f, 1, "00G400");
         return f;
       },
       "FAILED: 3 blocks, 1 bad address\n"},
      {"address not a block start",
       [](std::string f) {
         // A block start is a multiple of 400 hexadecimal, and this is one more.
         SetRecord(f, 1, "000401");
         return f;
       },
       "FAILED: 3 blocks, 1 bad address\n"},
      {"address beyond the image",
       [](std::string f) {
         // The image ends at 3FFFFF, so this is the first address past it, though it is in order
         // and a block start.
         SetRecord(f, 2, "400000");
         return f;
       },
       "FAILED: 3 blocks, 1 bad address\n"},
      {"address in lower case",
       [](std::string f) {
         // The same address as before, written with small letters: the value is right and the form
         // alone is refused.
         SetRecord(f, 2, "3ffc00");
         return f;
       },
       "FAILED: 3 blocks, 1 bad address\n"},
      {"blank block",
       [](std::string f) {
         // Overwrites the data between the address and the checksum. The next line puts back the
         // same address just to renew the checksum.
         std::fill_n(f.begin() + 1031 + 6, 1024, '\xFF');
         SetRecord(f, 1, "000400");
         // The trailer as the image sum of these blocks, so that only the blank block is wrong.
         return f.substr(0, f.size() - 4) + "FE46";
       },
       "FAILED: 3 blocks, 1 blank block\n"},
      {"empty file", [](std::string) { return std::string(); },
       "FAILED: 0 blocks, tail not the 4-byte trailer\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the file of the one before.
    WriteFile(dir / "bad.fwb", c.corrupt(good));
    const CommandResult r = Tool("info bad.fwb");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr(c.finding)) << r.out;
  }
}

TEST_F(Fwbtool, GarbageInputNeverCrashesIt) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated. The lengths
  // run from 0 to 19999.
  std::mt19937 random(99);
  for (int i = 0; i < 5; ++i) {
    std::string garbage(static_cast<std::size_t>(random() % 20000), '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    WriteFile(dir / "junk.hex", garbage);
    WriteFile(dir / "junk.fwb", garbage);
    for (const char* args : {"convert junk.hex", "info junk.fwb"}) {
      SCOPED_TRACE(args);
      const CommandResult r = Tool(args);
      // Garbage may be refused or even accepted, but any other status fails, among them 2, which
      // is kept for mistakes in the command line.
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
      EXPECT_LE(Lines(r.err), 1) << r.err;
    }
  }
}

// Firmware in a folder the user may not write: convert and upload (which converts first, as the
// window does) refuse it with one line that names the folder and what to do.
TEST_F(Fwbtool, FirmwareInAFolderThatMayNotBeWrittenNamesTheFolder) {
  using qrv::testsupport::WithoutRootFilePower;
  // Root may write to a folder whatever its permission bits say, so under root the refusal would
  // not come unless the program runs without that power.
  if (!WithoutRootFilePower::CommandWorks()) GTEST_SKIP() << "cannot run a program without root's file power";
  fs::create_directory(dir.path / "ro");
  // The firmware has to be in place before the folder is made read-only on the next line.
  WriteFile(dir / "ro/fw.hex", WorkedExampleHex);
  const qrv::testsupport::ReadOnlyFolder readOnly(dir.path / "ro");
  const char* binDir = std::getenv("QRV_BIN_DIR");
  const std::string tool = std::string(binDir ? binDir : ".") + "/fwbtool";
  const std::string expected = "fwbtool: File access denied: ro/fw.BIN. Preparing the firmware writes beside it, "
                               "and its folder " + (dir.path / "ro").string() +
                               " may not be written: copy the firmware to a folder you may write and choose it there\n";
  for (const char* args : {"convert ro/fw.hex", "upload --port 9 ro/fw.hex"}) {
    SCOPED_TRACE(args);
    std::string line = "cd " + dir.path.string() + " &&";
    // Tool cannot be used here, because the words that take root's power away have to stand before
    // the program's path.
    for (const std::string& word : WithoutRootFilePower::Command(tool, {})) line += " " + word;
    const CommandResult r = RunCommand(dir, line + " " + args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(expected));
    EXPECT_EQ(Lines(r.err), 1) << r.err;
  }
}

// Every refusal of the conversion's table, through fwbtool convert: exit status 1, the one line,
// and the image file and block upload file of an earlier good conversion as they were, with no
// temporary file beside them.
TEST_F(Fwbtool, ConvertRefusesWhatIsNoWholeFirmwareAndKeepsTheEarlierFiles) {
  for (const HexRefusal& refusal : HexRefusals()) {
    SCOPED_TRACE(refusal.what);
    // A directory for each refusal, and not the fixture's, so that the listing at the end shows
    // what this case alone left behind.
    TempDir here;
    WriteFile(here / "fw.hex", WorkedExampleHex);
    const std::string tool = std::string(std::getenv("QRV_BIN_DIR") ? std::getenv("QRV_BIN_DIR") : ".") + "/fwbtool";
    const std::string in = "cd " + here.path.string() + " && ";
    // Stops the test if the good conversion fails, as there would be no earlier files to compare
    // with.
    ASSERT_EQ(RunCommand(here, in + tool + " convert fw.hex").status, 0);
    const std::string image = ReadFile(here / "fw.BIN");
    const std::string upload = ReadFile(here / "fw.FWB");
    // Puts the bad entry in the place of fw.hex after the good results have been read, so the
    // second run aims at the same two output names.
    MakeEntry(refusal, here / "fw.hex");
    // A conversion that hangs is ended after 20 seconds. timeout then exits with 124, and the
    // status check fails instead of the test standing still.
    const CommandResult r = RunCommand(here, in + "timeout 20 " + tool + " convert fw.hex");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fwbtool: " + RefusalText(refusal, "fw.hex") + "\n");
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents on a failure, and the
    // image is 4 MiB.
    EXPECT_TRUE(ReadFile(here / "fw.BIN") == image) << "the earlier image file changed";
    EXPECT_TRUE(ReadFile(here / "fw.FWB") == upload) << "the earlier block upload file changed";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(here.path)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorted by byte value, the names with a leading dot
    // come first, and capitals before small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".stderr", ".stdout", "fw.BIN", "fw.FWB", "fw.hex"}));
  }
}

// fwbtool reads a file's kind from its own name's last extension, whatever the folders are
// called, and names the files it makes after the name up to that extension.
TEST_F(Fwbtool, ConvertTakesTheKindFromTheLastExtension) {
  const struct {
    const char* chosen;
    const char* image;  // empty: none is made
    const char* upload;
  } cases[] = {
      {"fw-2.1.0.hex", "fw-2.1.0.BIN", "fw-2.1.0.FWB"},
      {"fw.old.hex", "fw.old.BIN", "fw.old.FWB"},
      {"fw.ihex", "fw.BIN", "fw.FWB"},
      {"fw.IHX", "fw.BIN", "fw.FWB"},
      {"v1.2/fw.mcs", "v1.2/fw.BIN", "v1.2/fw.FWB"},
      {"v1.2/fw.hex.bin", "", "v1.2/fw.hex.FWB"},
  };
  fs::create_directory(dir.path / "v1.2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    // True where the input is itself an image. No image file is then expected, and the input must
    // be binary instead of hex text.
    const bool image = *c.image == '\0';
    WriteFile(dir / c.chosen, image ? [] {
      // An image of a single block, shorter than the flash, is enough. The zero byte keeps that
      // block from being blank, so it counts as one.
      std::string bytes(1024, '\xFF');
      bytes[0x234] = '\0';
      return bytes;
    }() : WorkedExampleHex);
    const CommandResult r = Tool(std::string("convert ") + c.chosen);
    EXPECT_EQ(r.status, 0) << r.err;
    if (!image) {
      EXPECT_THAT(r.out, HasSubstr(std::string("Image file: ") + c.image + "\n"));
    }
    EXPECT_THAT(r.out, HasSubstr(std::string("Block upload file: ") + c.upload + "\nBlocks: 1\n"));
    EXPECT_EQ(ReadFile(dir / c.upload).size(), 1035u);
  }
  // The extension begins with hex but is not one of those known: it has to match as a whole.
  WriteFile(dir / "fw.hexadecimal", WorkedExampleHex);
  const CommandResult r = Tool("convert fw.hexadecimal");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "fwbtool: Unexpected file extension (HEXADECIMAL), choose another file\n");
}

// Data beyond the 4 MiB flash lengthen the image file and are never uploaded: said once, as a
// warning, and the conversion goes on.
TEST_F(Fwbtool, ConvertWarnsOnceOfDataBeyondTheFlash) {
  // The second record moves the base address to 400000, the first byte past the flash, so the two
  // bytes of the third land at 400010 and 400011. The image file then ends at 400012, which is
  // ImageSize + 0x12.
  WriteFile(dir / "far.hex", ":0112340000B9\r\n:020000040040BA\r\n:02001000ABCD76\r\n:00000001FF\r\n");
  const CommandResult r = Tool("convert far.hex");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "fwbtool: Warning: far.hex holds 2 bytes of data beyond the 4 MiB flash, which are not uploaded\n");
  EXPECT_THAT(r.out, HasSubstr("Blocks: 1\n"));
  EXPECT_EQ(fs::file_size(dir.path / "far.BIN"), static_cast<std::uintmax_t>(qrv::ImageSize + 0x12));
}

// The command line as users of other tools expect it: short options beside the long ones,
// --option=value, and every wrong argument said in one line that names it and the remedy, then
// where the help is, exit status 2; nothing is converted or opened for it.
TEST_F(Fwbtool, OptionsAreReadAsUsersExpectAndEachMistakeIsOneLine) {
  WriteFile(dir / "fw.hex", WorkedExampleHex);
  const std::string see = "; see 'fwbtool upload --help'\n";
  // The firmware file fw.hex is there and good, so each refusal is due to the arguments alone.
  // Both ways of giving a value, --port 1 and --port=1, must lead to the same message. The longest
  // time taken, 604800 seconds, is seven days.
  const struct {
    const char* args;
    int status;
    std::string err;  // the whole of standard error
  } cases[] = {
      {"upload --prot 1 fw.hex", 2, "fwbtool: unknown option --prot (did you mean --port?)" + see},
      {"upload --prot=1 fw.hex", 2, "fwbtool: unknown option --prot (did you mean --port?)" + see},
      {"upload -x 1 fw.hex", 2, "fwbtool: unknown option -x" + see},
      {"upload --bad=115200 -p 1 fw.hex", 2, "fwbtool: unknown option --bad (did you mean --baud?)" + see},
      {"upload --frobnicate fw.hex", 2, "fwbtool: unknown option --frobnicate" + see},
      {"upload -p 1 -b 115200 fw.hex", 2, "fwbtool: baud rate must be 19200 or 38400, not 115200" + see},
      {"upload --port=1 --baud=115200 fw.hex", 2, "fwbtool: baud rate must be 19200 or 38400, not 115200" + see},
      {"upload -p 1 -t FAST fw.hex", 2, "fwbtool: upload type must be M+C or BULK, not FAST" + see},
      {"upload fw.hex", 2, "fwbtool: --port is needed: the modem's port, such as -p 1 or --port /dev/ttyUSB0" + see},
      {"upload -p 1", 2, "fwbtool: the firmware file to upload is needed, such as firmware.hex" + see},
      {"upload fw.hex -p", 2, "fwbtool: --port needs a value" + see},
      {"upload --port= fw.hex", 2, "fwbtool: --port needs a value, not an empty one" + see},
      {"upload -p 1 --capture=yes fw.hex", 2, "fwbtool: --capture takes no value" + see},
      {"upload -p 1 fw.hex other.hex", 2, "fwbtool: one firmware file only, but fw.hex and other.hex are given" + see},
      {"upload -p 0 fw.hex", 2,
       "fwbtool: port must be a number from 1 to 255, a range such as 1-4, a device such as /dev/ttyUSB0 or an "
       "address such as tcp://HOST:PORT, not 0" + see},
      {"upload -p /dev/ttyUSB0,/dev/ttyUSB0 fw.hex", 2, "fwbtool: port /dev/ttyUSB0 is named twice" + see},
      {"upload -p 1 -r=report.json --give-up-after=0 fw.hex", 2,
       "fwbtool: --give-up-after needs seconds from 1 to 604800, not 0" + see},
      // A device given by its path that is not there is said before anything is converted.
      {"upload -p /dev/serial/by-id/no-such-adapter fw.hex", 1,
       "fwbtool: /dev/serial/by-id/no-such-adapter does not exist: plug the adapter in, or see the serial devices "
       "present with fwbtool ports\n"},
      {"help frobnicate", 2, "fwbtool: no command 'frobnicate'; see 'fwbtool --help'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    // An exact comparison, so a second message or a missing pointer to the help also fails.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // The cases share one directory and the file is not removed, so a case that converts by
    // mistake also fails those after it.
    EXPECT_FALSE(fs::exists(dir / "fw.FWB")) << "converted after a refusal";
  }
}

// Every command reads its arguments alike: a mistake is one line that names it and what to do,
// then where to read more, exit status 2, and nothing is done; help is there from any place.
TEST_F(Fwbtool, EveryCommandsMistakeIsOneLineEndingWithItsHelp) {
  WriteFile(dir / "fw.hex", WorkedExampleHex);
  // A row holds just the part of the message that differs. The opening "fwbtool: " and the pointer
  // to the command's own help are added in the loop, which ties every row to that form. Files such
  // as a.fwb do not exist, so these rows also show that the arguments are judged before any file
  // is opened.
  const struct {
    const char* command;
    std::string args;
    std::string says;
  } cases[] = {
      {"convert", "-x fw.hex", "unknown option -x"},
      {"convert", "fw.hex other.hex", "one firmware file only, but fw.hex and other.hex are given"},
      {"convert", "--", "the firmware file to convert is needed, such as firmware.hex"},
      {"info", "--verbose fw.FWB", "unknown option --verbose"},
      {"info", "a.fwb b.fwb", "one file only, but a.fwb and b.fwb are given"},
      {"ports", "--frobnicate", "unknown option --frobnicate"},
      {"ports", "--lnik 3 /dev/null", "unknown option --lnik (did you mean --link?)"},
      {"ports", "--link 3", "--link needs N DEVICE"},
      {"ports", "--link=3", "--link needs N DEVICE"},
      {"ports", "--link 0 /dev/null", "port must be a number from 1 to 255, not 0"},
      {"ports", "--unlink x", "port must be a number from 1 to 255, not x"},
      {"ports", "--link 3 /dev/null --unlink 3", "--link and --unlink do not go together: give one of them"},
      {"ports", "--unlink 3 --unlink 4", "--unlink given twice"},
      {"ports", "--dosdevices=", "--dosdevices needs a value, not an empty one"},
      {"ports", "3", "unexpected argument 3: ports takes --link N DEVICE, --unlink N or nothing"},
      {"ledger", "--frob .", "unknown option --frob"},
      {"ledger", "--since", "--since needs a value"},
      {"upload", "--prot 1 fw.hex", "unknown option --prot (did you mean --port?)"},
      {"upload", "-p 1 --capture=yes fw.hex", "--capture takes no value"},
      {"upload", "-p 1 --unit U-1 fw.hex",
       "--unit needs PORT=SERIAL, such as --unit 1=U-0001 (PORT as --port names it), not U-1"},
      {"upload", "-p 1,2 --unit 1-2=U-1 fw.hex",
       "--unit 1-2=U-1: one port takes one unit, not a range or a list: give --unit for each port"},
      {"upload", "-p 1 --unit 1=U-1 --unit 1=U-2 fw.hex", "--unit 1=U-2: com1 has a unit already (U-1): one --unit for each port"},
      {"upload", "-p 1 --unit 4=U-4 fw.hex",
       "unit U-4 is given to com4, which is not a port of this run: add the port to --port, or leave that --unit out"},
      {"upload", "-p 1-2 --unit-required fw.hex",
       "a unit is required, and none is given to com1, com2: give each one --unit N=SERIAL, or leave out "
       "--unit-required"},
      {"upload", "-p 1 --flash-again fw.hex", "--flash-again is for --ledger: without a ledger no unit is looked up"},
  };
  for (const auto& c : cases) {
    const std::string args = std::string(c.command) + " " + c.args;
    SCOPED_TRACE(args);
    const CommandResult r = Tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "fwbtool: " + c.says + "; see 'fwbtool " + c.command + " --help'\n");
    EXPECT_EQ(r.out, "");
  }
  // One check after the loop is enough, as nothing in between removes the file.
  EXPECT_FALSE(fs::exists(dir / "fw.FWB")) << "converted after a refusal";
  // A command that needs arguments and has none says how it goes, as fwbtool alone does.
  for (const char* command : {"convert", "info", "upload", "ledger"}) {
    SCOPED_TRACE(command);
    const CommandResult r = Tool(command);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, ::testing::StartsWith(std::string("usage: fwbtool ") + command + " "));
    EXPECT_THAT(r.err, ::testing::EndsWith(std::string("\nsee 'fwbtool ") + command + " --help'\n"));
    // The usage line and the line that points to the help.
    EXPECT_EQ(Lines(r.err), 2);
    // Help wherever an option may stand, as the command's own.
    const CommandResult help = Tool(command + std::string(" fw.hex --help"));
    EXPECT_EQ(help.status, 0) << help.err;
    // The help must be the same by both ways, and the file name before --help must not turn it
    // into a conversion or an error.
    EXPECT_EQ(help.out, Tool(std::string("help ") + command).out);
  }
}

// What is asked for by the short forms and by help is what the long ones give.
TEST_F(Fwbtool, ShortFormsAndHelpGiveWhatTheLongOnesDo) {
  // This output is the measure for the short forms below. The test stops if it fails, since
  // comparing with it would then prove nothing.
  const CommandResult help = Tool("upload --help");
  ASSERT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("-p|--port N"));
  EXPECT_THAT(help.out, HasSubstr("\nexamples:\n  fwbtool upload -p 3 --capture firmware.hex\n"));
  for (const char* same : {"upload -h", "help upload"}) {
    SCOPED_TRACE(same);
    const CommandResult r = Tool(same);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help.out);
  }
  const CommandResult version = Tool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ::testing::StartsWith("fwbtool "));
  const CommandResult v = Tool("-V");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, version.out);
  // "fwbtool" alone is a mistake: a short usage, not the whole help.
  const CommandResult alone = Tool("");
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.out, "");
  // The usage of a mistake goes to standard error, while help that was asked for goes to standard
  // output with status 0.
  EXPECT_THAT(alone.err, HasSubstr("usage: fwbtool COMMAND"));
  EXPECT_THAT(alone.err, HasSubstr("commands: convert info upload ports ledger\n"));
  // The limit keeps the full help, with its examples, from being printed for a mistake.
  EXPECT_LE(Lines(alone.err), 6) << alone.err;
  const CommandResult all = Tool("help");
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, Tool("--help").out);
  EXPECT_THAT(all.out, HasSubstr("\nexamples:\n"));
}
