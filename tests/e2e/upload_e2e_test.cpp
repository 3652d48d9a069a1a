// Whole uploads: fwbtool upload against the simulated modem over a pseudo-terminal, faults
// included; the flash the modem received must be the image, or the run must end cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <random>

#include "support/TestSupport.h"
#include "support/UploadFiles.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The flash file is expected to be 4 MiB (4194304 bytes) whatever the image's size, so an image
// must be padded with 0xFF to this length before the two are compared.
constexpr std::size_t kFlashSize = 4 * 1024 * 1024;

// 24 blocks: random data with a blank stretch (blocks 10 to 14) that must not be sent.
std::string TestImage() {
  // The fixed seed gives the same image in every run and on every platform, since the standard
  // defines the output of mt19937, so a failing case can be repeated byte for byte.
  std::mt19937 random(750);
  std::string image(24 * 1024, '\xFF');
  for (std::size_t i = 0; i < image.size(); ++i) {
    // Bytes 10240 to 15359 keep the 0xFF fill. That leaves 24 - 5 = 19 blocks to send, the count
    // WholeUpload expects in the modem's summary; changing this range means changing that text
    // too.
    if (i / 1024 >= 10 && i / 1024 < 15) continue;
    image[i] = static_cast<char>(random() & 0xFF);
  }
  return image;
}

// One row of the table below. modemArgs follow the modem's common arguments, uploadArgs go just
// before the file name, and outputHas is looked for on the upload's standard output, not its
// standard error. With flashIsImage false neither the modem's summary nor its flash is looked at.
struct UploadCase {
  const char* name;
  std::vector<std::string> modemArgs;
  std::string fileName;  // fw.bin, fw.hex or fw.fwb
  std::vector<std::string> uploadArgs;
  int exitStatus;
  bool flashIsImage;
  const char* outputHas;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in its
// messages instead of a dump of the struct's bytes.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class WholeUpload : public ::testing::TestWithParam<UploadCase> {};

// The steps are to prepare the file in the form the case asks for, start the modem, run the upload
// to its end, and then compare status, output, processor time and, for a completed run, the flash.
TEST_P(WholeUpload, FlashReceivedOrCleanEnd) {
  const UploadCase& c = GetParam();
  TempDir dir;
  const std::string image = TestImage();
  WriteFile(dir / "fw.bin", image);
  if (c.fileName == "fw.hex") {
    // Only the hex case needs objcopy, so a machine without it skips that case instead of failing
    // it.
    if (std::system("command -v objcopy >/dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy is missing";
    const std::string cmd = "objcopy -I binary -O ihex " + (dir / "fw.bin") + " " + (dir / "fw.hex");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // With the binary gone, the hex file is the only firmware in the directory that the upload can
    // read.
    std::filesystem::remove(dir.path / "fw.bin");
  } else if (c.fileName == "fw.fwb") {
    // convert leaves its result beside the source as fw.FWB; the rename gives it the lower-case
    // name that the case passes to the upload.
    ChildProcess convert(BinPath("fwbtool"), {"convert", dir / "fw.bin"}, dir / "convert.err");
    ASSERT_EQ(convert.waitExit(), 0) << ReadFile(dir / "convert.err");
    std::filesystem::rename(dir.path / "fw.FWB", dir.path / "fw.fwb");
  }

  std::vector<std::string> modemArgs = {"--link", dir / "dosdevices/com4", "--flash", dir / "flash.bin", "--once"};
  modemArgs.insert(modemArgs.end(), c.modemArgs.begin(), c.modemArgs.end());
  ChildProcess modem(BinPath("qrv750-modem"), modemArgs, dir / "modem.err");
  // The upload must not start before the modem announces its line, or it could look for com4
  // before the link is there.
  auto ready = modem.readLine();
  ASSERT_TRUE(ready) << ReadFile(dir / "modem.err");
  ASSERT_THAT(*ready, HasSubstr("listening on"));

  std::vector<std::string> uploadArgs = {"upload", "--port", "4", "--dosdevices", dir / "dosdevices"};
  uploadArgs.insert(uploadArgs.end(), c.uploadArgs.begin(), c.uploadArgs.end());
  uploadArgs.push_back(dir / c.fileName);
  const auto started = Clock::now();
  ChildProcess upload(BinPath("fwbtool"), uploadArgs, dir / "upload.err");
  // Standard output is read to its end before the exit status is awaited, because a child whose
  // output nobody reads can block once the buffer is full and then never exit.
  const std::string output = upload.readAll();
  const int status = upload.waitExit();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const std::string errors = ReadFile(dir / "upload.err");

  EXPECT_EQ(status, c.exitStatus) << output << errors;
  EXPECT_THAT(output, HasSubstr(c.outputHas)) << errors;
  // Nothing spins while the sequencer waits between ticks.
  EXPECT_LT(upload.cpuSeconds(), 0.5 * wall + 0.5) << "cpu " << upload.cpuSeconds() << " s in " << wall << " s";
  if (c.flashIsImage) {
    std::optional<std::string> summary;
    // Skips the modem's progress lines. The loop also ends when readLine has nothing more to give,
    // which leaves summary empty and makes the assertion below fail with the modem's own errors.
    while ((summary = modem.readLine()) && summary->find("flash written") == std::string::npos) {
    }
    ASSERT_TRUE(summary) << ReadFile(dir / "modem.err");
    EXPECT_THAT(*summary, HasSubstr("upload complete: 19 blocks"));
    std::string expected = image;
    // Everything past the 24 KiB image must still read as erased flash, and so must the blank
    // blocks that were never sent.
    expected.resize(kFlashSize, '\xFF');
    const std::string flash = ReadFile(dir / "flash.bin");
    ASSERT_EQ(flash.size(), kFlashSize);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 4 MiB strings, as EXPECT_EQ
    // would try to.
    EXPECT_TRUE(flash == expected) << "the flash received differs from the image";
  }
}

const char* const kComplete = "complete: the modem has the firmware";

// Rows that exit with 0 also have their flash compared, including those with faults the upload
// must recover from; rows that exit with 1 are checked for their closing message alone. The last
// argument turns each row's name into the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modem, WholeUpload,
    ::testing::Values(
        // The modem hears only the speed its line runs at: the baud asked for reaches the line.
        UploadCase{"image", {"--line-baud", "38400"}, "fw.bin", {}, 0, true, kComplete},
        UploadCase{"hex_bulk_19200", {"--line-baud", "19200"}, "fw.hex", {"--type", "BULK", "--baud", "19200"}, 0, true,
                   kComplete},
        // At another speed the upload command is garbage to the modem, which never answers READY.
        UploadCase{"line_at_another_speed", {"--line-baud", "19200"}, "fw.bin", {"--give-up-after", "3"}, 1, false,
                   "waiting for the modem to answer"},
        UploadCase{"ready_upload_file", {}, "fw.fwb", {}, 0, true, kComplete},
        UploadCase{"resends", {"--resend-every", "3"}, "fw.bin", {}, 0, true, kComplete},
        UploadCase{"garbage_lines", {"--garbage-every", "4"}, "fw.bin", {}, 0, true, kComplete},
        UploadCase{"erase_errors", {"--erase-errors", "2"}, "fw.bin", {}, 0, true, "the modem reports an erase error"},
        UploadCase{"noise", {"--noise-every", "2"}, "fw.bin", {}, 0, true, kComplete},
        UploadCase{"late_ready", {"--ready-after", "3"}, "fw.bin", {}, 0, true, kComplete},
        // The loader reboots the moment it has thanked: the line goes before the next tick.
        UploadCase{"reboot_after_thanks", {"--reboot"}, "fw.bin", {}, 0, true, kComplete},
        UploadCase{"failed", {"--fail-at", "5"}, "fw.bin", {}, 1, false, "failed: the modem answered FAILED to a block"},
        UploadCase{"hang_up", {"--hangup-at", "5"}, "fw.bin", {}, 1, false,
                   "connection lost: the line to the modem was lost"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UploadCommand, PortWithoutDeviceSaysItDoesNotExistAndWhereToLook) {
  TempDir dir;
  WriteFile(dir / "fw.bin", TestImage());
  // The directory "none" is never created, so there is no link for the port and the fallback
  // device is tried. Its number is one less than the port's: port 17 becomes /dev/ttyS16.
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "--port", "17", "--dosdevices", dir / "none", dir / "fw.bin"}, dir / "err");
  const std::string output = upload.readAll();
  EXPECT_EQ(upload.waitExit(), 1);
  EXPECT_THAT(output, HasSubstr("not opened: the port did not open"));
  EXPECT_THAT(ReadFile(dir / "err"), HasSubstr("fwbtool: Com 17 does not exist on this computer (see fwbtool ports)\n"
                                                 "fwbtool: Com 17 is /dev/ttyS16\n"));
}

// A ready file that is cut short (as a conversion that ran out of disk leaves it) is refused
// with one line naming the file and its fault; not even the upload command reaches the line.
TEST(UploadCommand, DamagedReadyFileIsRefusedBeforeAnythingIsSent) {
  TempDir dir;
  WriteFile(dir / "fw.bin", TestImage());
  ChildProcess convert(BinPath("fwbtool"), {"convert", dir / "fw.bin"}, dir / "convert.err");
  ASSERT_EQ(convert.waitExit(), 0) << ReadFile(dir / "convert.err");
  // The cut falls inside the sixth block: 5 * 1031 + 100 = 5255 bytes. Taking off the 4-byte
  // trailer leaves 5251, which is 96 more than five whole blocks.
  WriteFile(dir / "fw.fwb", ReadFile(dir / "fw.FWB").substr(0, 5 * 1031 + 100));

  // The test itself holds the modem's end of a pseudo-terminal, and com4 links to the other end,
  // so whatever the upload writes to the port can be read from master.
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::filesystem::create_directories(dir.path / "dosdevices");
  std::filesystem::create_symlink(name, dir.path / "dosdevices" / "com4");
  ChildProcess upload(BinPath("fwbtool"), {"upload", "--port", "4", "--dosdevices", dir / "dosdevices", dir / "fw.fwb"},
                      dir / "err");
  upload.readAll();
  EXPECT_EQ(upload.waitExit(), 1);
  // The whole of standard error is compared, so a second message would fail the test as well as a
  // wrong one.
  EXPECT_EQ(ReadFile(dir / "err"), "fwbtool: Damaged block upload file " + (dir / "fw.fwb") +
                                       ": its size (5255 bytes) is not whole blocks of 1031 bytes and a 4-byte "
                                       "trailer\n");
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  // The upload has already exited, so anything it sent is waiting here. Without O_NONBLOCK, set
  // just above, a read from the silent line would hang instead of returning -1.
  char sent[64];
  EXPECT_EQ(::read(master, sent, sizeof sent), -1) << "something was sent to the modem";
  ::close(master);
  ::close(slave);
}

// A ready file replaced while the loader takes its time to answer READY (a second copy of the
// program, a re-conversion), renamed over the name or rewritten in place: the run sends the file
// as it was when it began, whole, and completes.
TEST(UploadCommand, AReadyFileReplacedDuringTheHandshakeIsNotWhatIsSent) {
  // The two ways differ for a program that keeps the file open: a rename leaves the opened file as
  // it was, while writing in place changes the bytes under it. Passing both takes more than
  // holding on to a descriptor.
  const struct {
    const char* what;
    bool inPlace;
  } cases[] = {{"renamed over", false}, {"rewritten in place", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string image = TestImage();
    WriteFile(dir / "fw.bin", image);
    ChildProcess convert(BinPath("fwbtool"), {"convert", dir / "fw.bin"}, dir / "convert.err");
    ASSERT_EQ(convert.waitExit(), 0) << ReadFile(dir / "convert.err");
    std::filesystem::rename(dir.path / "fw.FWB", dir.path / "fw.fwb");
    // The replacement must differ from the image's own upload file, or the comparison at the end
    // could not tell which of the two was sent.
    const std::string other = SoundUploadFile(30);

    ChildProcess modem(BinPath("qrv750-modem"),
                       {"--link", dir / "dosdevices/com4", "--flash", dir / "flash.bin", "--once", "--ready-after", "8"},
                       dir / "modem.err");
    auto ready = modem.readLine();
    ASSERT_TRUE(ready) << ReadFile(dir / "modem.err");
    ChildProcess upload(BinPath("fwbtool"), {"upload", "--port", "4", "--dosdevices", dir / "dosdevices", dir / "fw.fwb"},
                        dir / "upload.err");
    std::optional<std::string> line;
    // This line shows that the run has begun and that READY has not come yet. The modem's
    // --ready-after 8 keeps that stretch long enough for the file to be replaced within it.
    while ((line = upload.readLine()) && line->find("waiting for the modem to answer") == std::string::npos) {
    }
    ASSERT_TRUE(line) << ReadFile(dir / "upload.err");
    if (c.inPlace) {
      WriteFile(dir / "fw.fwb", other);
    } else {
      // The new file is written in full under another name first, so that fw.fwb is at each moment
      // either the old file or the complete new one.
      WriteFile(dir / "fw.fwb.new", other);
      std::filesystem::rename(dir.path / "fw.fwb.new", dir.path / "fw.fwb");
    }
    const std::string output = upload.readAll();
    EXPECT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
    std::optional<std::string> summary;
    while ((summary = modem.readLine()) && summary->find("flash written") == std::string::npos) {
    }
    ASSERT_TRUE(summary) << ReadFile(dir / "modem.err");
    std::string expected = image;
    expected.resize(kFlashSize, '\xFF');
    EXPECT_TRUE(ReadFile(dir / "flash.bin") == expected) << "the flash received is not the file as the run began";
  }
}

// Mistakes in the arguments end with status 2, unlike the 1 of an upload that fails. The test
// writes no fw.bin, so each message has to come from checking the arguments and not from reading
// the file.
TEST(UploadCommand, WrongArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"upload", "fw.bin"}, "--port is needed"},
      {{"upload", "--port", "256", "fw.bin"}, "port must be a number from 1 to 255"},
      {{"upload", "--port", "1", "--baud", "9600", "fw.bin"}, "baud rate must be 19200 or 38400"},
      {{"upload", "--port", "1", "--type", "FAST", "fw.bin"}, "upload type must be M+C or BULK"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    ChildProcess upload(BinPath("fwbtool"), c.args, dir / "err");
    upload.readAll();
    EXPECT_EQ(upload.waitExit(), 2);
    EXPECT_THAT(ReadFile(dir / "err"), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace qrv::testsupport

namespace qrv::testsupport {
namespace {

// The capture file beside fwbtool holds the whole dialogue in order, each block dumped.
TEST(UploadCommand, CaptureFileHoldsTheDialogueInOrder) {
  TempDir dir;
  std::string image(3 * 1024, '\xFF');
  // One byte in each block differs from 0xFF, so no block is blank and left out, and its value, 0
  // to 2, tells the blocks apart in the dump.
  for (int block = 0; block < 3; ++block) image[block * 1024 + 7] = static_cast<char>(block);
  WriteFile(dir / "fw.bin", image);
  const std::string capturePath = BinPath("Capture.txt");
  // The capture file lives in the build's bin directory and is appended to across runs, so its
  // size beforehand marks where this run's part begins.
  const std::size_t before = ReadFile(capturePath).size();

  ChildProcess modem(BinPath("qrv750-modem"),
                     {"--link", dir / "dosdevices/com5", "--flash", dir / "flash.bin", "--once"}, dir / "modem.err");
  ASSERT_TRUE(modem.readLine());
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "--port", "5", "--baud", "19200", "--capture", "--dosdevices", dir / "dosdevices",
                       dir / "fw.bin"},
                      dir / "upload.err");
  upload.readAll();
  ASSERT_EQ(upload.waitExit(), 0) << ReadFile(dir / "upload.err");

  const std::string capture = ReadFile(capturePath).substr(before);
  std::vector<std::string> lines;
  // Splits on CR LF and steps over both characters; a last line without them fails the test
  // instead of being dropped.
  for (std::size_t at = 0; at < capture.size();) {
    const std::size_t end = capture.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(capture.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[start]");

  // The expected lines in order; other lines ([pn], [in]) may come between them.
  std::vector<std::string> expected = {"[co]com port open at 19200", "[out]UP MC[cr]", "[out]GO[cr]"};
  for (int block = 0; block < 3; ++block) {
    std::string data(1024, '\xFF');
    data[7] = static_cast<char>(block);
    unsigned sum = 0;
    // The address is the block's offset in six hex digits: 000000, 000400 and 000800 for offsets
    // 0, 1024 and 2048. The string "048" has a digit for three blocks only.
    const std::string address = "000" + std::string(1, "048"[block]) + "00";
    // The checksum adds the address as characters, not as a number, to the data bytes and keeps
    // the low byte. For block 0 the six '0' characters give 288 and the data 1023 * 255 = 260865;
    // the sum 261153 leaves 21 in hex.
    for (char ch : address + data) sum += static_cast<unsigned char>(ch);
    char info[64];
    std::snprintf(info, sizeof info, "[info  ]  addr %s  cksm %02X", address.c_str(), sum & 0xFF);
    expected.push_back(info);
    // A block is dumped as 16 lines of 64 bytes. The label is the decimal offset in the block,
    // padded only for the first line: 000, 64, 128 and so on to 960.
    for (int line = 0; line < 16; ++line) {
      std::string hex;
      for (int i = 0; i < 64; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(data[line * 64 + i]));
        hex += two;
      }
      expected.push_back("[B" + (line == 0 ? std::string("000") : std::to_string(line * 64)) + "->]" + hex);
    }
  }
  expected.push_back("[out]UPLOAD DONE[cr]");

  // next counts the expected lines found so far and moves on only at an exact match, so extra
  // lines are passed over, while a missing or misplaced one stops the count there and is named in
  // the failure message.
  std::size_t next = 0;
  for (const auto& line : lines) {
    // Strip the time stamp: "hh:mm:ss:ms" in front of the tag.
    const std::size_t tag = line.find('[');
    if (tag == std::string::npos) continue;
    if (next < expected.size() && line.substr(tag) == expected[next]) ++next;
  }
  EXPECT_EQ(next, expected.size()) << "missing in order: " << (next < expected.size() ? expected[next] : "") << "\n"
                                   << capture.substr(0, 4000);
  // The matching above ignores lines of these two kinds, so their presence is checked separately,
  // without regard to where they stand.
  EXPECT_NE(capture.find("[pn]67"), std::string::npos);
  EXPECT_NE(capture.find("[in]"), std::string::npos);
}

}  // namespace
}  // namespace qrv::testsupport
