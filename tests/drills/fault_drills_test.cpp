// Fault drills: fwbtool against the simulated modem while something goes wrong. Each ends in a
// clear state with one clear text, without a thread spinning, and loses nothing: what was sent
// arrives whole, or nothing is taken for done.
#include <sys/stat.h>

#include "DrillSupport.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The line hangs up in the middle; once a modem is back on the same link the next upload
// opens the port again and completes.
TEST(FaultDrill, AfterAHangUpTheNextUploadOpensThePortAndCompletes) {
  TempDir dir;
  const std::string image = RandomImage(12, 1);
  WriteFile(dir / "fw.bin", image);
  {
    auto dropping = StartModem(dir, 3, dir / "lost.bin", {"--hangup-at", "5"}, "modem1.err");
    const UploadRun run = Upload(dir, 3, dir / "fw.bin", "upload1.err");
    EXPECT_EQ(run.status, 1) << run.output << run.errors;
    EXPECT_THAT(run.output, HasSubstr("connection lost: the line to the modem was lost")) << run.errors;
    ExpectNoSpinning(run.cpu, run.wall);
    EXPECT_EQ(dropping->waitExit(), 0);
  }
  auto modem = StartModem(dir, 3, dir / "flash.bin", {"--once"}, "modem2.err");
  const UploadRun run = Upload(dir, 3, dir / "fw.bin", "upload2.err");
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_THAT(run.output, HasSubstr(kSaysComplete));
  EXPECT_EQ(run.errors, "");
  auto summary = ModemSummary(*modem);
  ASSERT_TRUE(summary) << ReadFile(dir / "modem2.err");
  EXPECT_THAT(*summary, HasSubstr("upload complete: 12 blocks"));
  EXPECT_TRUE(ReadFile(dir / "flash.bin") == FlashOf(image)) << "the flash received differs from the image";
}

// A second fwbtool on the port of one that is uploading is refused, saying that another program
// holds the port (not the system's bare "Device or resource busy"), and leaves the first undisturbed.
TEST(FaultDrill, APortHeldByAnotherUploadIsRefusedAndTheFirstCompletes) {
  TempDir dir;
  const std::string image = RandomImage(160, 2);
  WriteFile(dir / "fw.bin", image);
  auto modem = StartModem(dir, 6, dir / "flash.bin", {"--once"}, "modem.err");

  // Each block held 50 ms after its request, so that the first upload still holds the port
  // when the second tries it.
  std::vector<std::string> slowly = UploadArgs(dir, 6, dir / "fw.bin");
  slowly.insert(slowly.end() - 1, {"--gap", "50"});
  ChildProcess first(BinPath("fwbtool"), slowly, dir / "first.err");
  std::optional<std::string> line;
  while ((line = first.readLine()) && line->find("block 1") == std::string::npos) {
  }
  ASSERT_TRUE(line) << ReadFile(dir / "first.err");

  const UploadRun second = Upload(dir, 6, dir / "fw.bin", "second.err", 20s);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.errors,
            "fwbtool: Com 6 is held by another program\nfwbtool: Com 6 is " + (dir / "dosdevices/com6") + "\n");
  EXPECT_THAT(second.output, HasSubstr("not opened: the port did not open"));

  const std::string rest = first.readAll(120s);
  EXPECT_EQ(first.waitExit(), 0) << rest << ReadFile(dir / "first.err");
  EXPECT_THAT(rest, HasSubstr(kSaysComplete));
  EXPECT_EQ(ReadFile(dir / "first.err"), "");
  auto summary = ModemSummary(*modem);
  ASSERT_TRUE(summary) << ReadFile(dir / "modem.err");
  EXPECT_THAT(*summary, HasSubstr("upload complete: 160 blocks"));
  EXPECT_TRUE(ReadFile(dir / "flash.bin") == FlashOf(image)) << "the flash received differs from the image";
}

struct DiskFullCase {
  const char* name;
  const char* command;  // convert or upload
  const char* file;     // fw.bin or fw.hex
  const char* fileThatFails;
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

class DiskFullDrill : public ::testing::TestWithParam<DiskFullCase> {};

// The disk fills while the image or the block upload file is written: one error, exit 1, no
// crash, and the modem is sent nothing.
TEST_P(DiskFullDrill, OneErrorAndNothingSent) {
  const DiskFullCase& c = GetParam();
  TempDir dir;
  const std::string image = RandomImage(8, 3);
  WriteFile(dir / "fw.bin", image);
  WriteFile(dir / "fw.hex", IntelHex(image));
  const bool upload = std::string(c.command) == "upload";
  std::unique_ptr<ChildProcess> modem;
  if (upload) modem = StartModem(dir, 8, dir / "flash.bin", {"--once"}, "modem.err");

  std::vector<std::string> args = {c.command, dir / c.file};
  if (upload) args = UploadArgs(dir, 8, dir / c.file);
  std::unique_ptr<ChildProcess> tool;
  {
    // Inherited by the child only: room for a few blocks, not for the file.
    const FileSizeLimit limit(4096);
    tool = std::make_unique<ChildProcess>(BinPath("fwbtool"), args, dir / "tool.err");
  }
  const std::string output = tool->readAll(30s);
  EXPECT_EQ(tool->waitExit(), 1) << output;
  const std::string errors = ReadFile(dir / "tool.err");
  EXPECT_EQ(errors, "fwbtool: Disk full: " + (dir / c.fileThatFails) + "\n") << output;
  EXPECT_THAT(output, ::testing::Not(HasSubstr(kSaysComplete)));
  if (upload) {
    // The modem heard no upload command, so it keeps waiting and writes no flash.
    EXPECT_TRUE(modem->keepsRunningFor(300ms));
    EXPECT_FALSE(fs::exists(dir.path / "flash.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(WhileConverting, DiskFullDrill,
                         ::testing::Values(DiskFullCase{"convert_image", "convert", "fw.bin", "fw.FWB"},
                                           DiskFullCase{"convert_hex", "convert", "fw.hex", "fw.BIN"},
                                           DiskFullCase{"upload_image", "upload", "fw.bin", "fw.FWB"},
                                           DiskFullCase{"upload_hex", "upload", "fw.hex", "fw.BIN"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CaptureFault {
  const char* name;
  void (*make)(const fs::path& programDir);
  const char* error;  // before ": <program dir>/Capture.txt"
  bool fullDisk = false;  // the upload's files fit, the capture file (made large) grows no more
};

void PrintTo(const CaptureFault& c, std::ostream* os) { *os << c.name; }

// Room for the block upload file of six blocks and its private copy, not for a capture file
// twice as large.
constexpr rlim_t kFullDiskLimit = 32 * 1024;

class CaptureDrill : public ::testing::TestWithParam<CaptureFault> {};

// A capture file that cannot be written beside the program costs one error line; the upload
// itself completes.
TEST_P(CaptureDrill, UploadCompletesWithOneCaptureError) {
  TempDir dir;
  fs::create_directory(dir.path / "prog");
  fs::copy_file(BinPath("fwbtool"), dir.path / "prog/fwbtool");
  if (!WithoutRootFilePower::CommandWorks()) GTEST_SKIP() << "cannot run a program without root's file power";
  GetParam().make(dir.path / "prog");
  const std::string image = RandomImage(6, 4);
  WriteFile(dir / "fw.bin", image);
  auto modem = StartModem(dir, 9, dir / "flash.bin", {"--once"}, "modem.err");

  std::vector<std::string> args = UploadArgs(dir, 9, dir / "fw.bin");
  args.insert(args.begin() + 1, "--capture");
  const auto started = Clock::now();
  // As a user would meet these faults: root would write into the read-only directory.
  const auto command = WithoutRootFilePower::Command(dir / "prog/fwbtool", args);
  std::unique_ptr<ChildProcess> child;
  {
    // Inherited by the child only.
    std::optional<FileSizeLimit> limit;
    if (GetParam().fullDisk) limit.emplace(kFullDiskLimit);
    child = std::make_unique<ChildProcess>(command[0], std::vector<std::string>{command.begin() + 1, command.end()},
                                           dir / "upload.err");
  }
  ChildProcess& upload = *child;
  const std::string output = upload.readAll(60s);
  EXPECT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
  ExpectNoSpinning(upload.cpuSeconds(), std::chrono::duration<double>(Clock::now() - started).count());
  EXPECT_THAT(output, HasSubstr(kSaysComplete));
  const std::string errors = ReadFile(dir / "upload.err");
  EXPECT_EQ(errors, std::string("fwbtool: ") + GetParam().error + ": " + (dir / "prog/Capture.txt") + "\n");
  auto summary = ModemSummary(*modem);
  ASSERT_TRUE(summary) << ReadFile(dir / "modem.err");
  EXPECT_TRUE(ReadFile(dir / "flash.bin") == FlashOf(image)) << "the flash received differs from the image";
}

INSTANTIATE_TEST_SUITE_P(
    BesideTheProgram, CaptureDrill,
    ::testing::Values(
        CaptureFault{"capture_is_a_directory",
                     [](const fs::path& prog) { fs::create_directory(prog / "Capture.txt"); }, "File access denied"},
        CaptureFault{"capture_on_a_full_disk",
                     [](const fs::path& prog) {
                       WriteFile((prog / "Capture.txt").string(), std::string(2 * kFullDiskLimit, 'x'));
                     },
                     "Disk full", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct DataDirCase {
  const char* name;
  bool homeIsAFile;
};

void PrintTo(const DataDirCase& c, std::ostream* os) { *os << c.name; }

class ReadOnlyProgramDir : public ::testing::TestWithParam<DataDirCase> {};

// A program that cannot write beside itself captures into the user's data directory, made for
// it; one that cannot be made costs one error line naming it, and the upload completes.
TEST_P(ReadOnlyProgramDir, CapturesIntoTheDataDirectory) {
  TempDir dir;
  fs::create_directory(dir.path / "prog");
  fs::copy_file(BinPath("fwbtool"), dir.path / "prog/fwbtool");
  if (!WithoutRootFilePower::CommandWorks()) GTEST_SKIP() << "cannot run a program without root's file power";
  fs::permissions(dir.path / "prog", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  if (GetParam().homeIsAFile) WriteFile(dir / "home", "a file");
  const ScopedEnv home("HOME", dir / "home");
  const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  const std::string data = dir / "home/.local/share/qrv750-upload/";
  const std::string image = RandomImage(6, 5);
  WriteFile(dir / "fw.bin", image);
  auto modem = StartModem(dir, 9, dir / "flash.bin", {"--once"}, "modem.err");

  std::vector<std::string> args = UploadArgs(dir, 9, dir / "fw.bin");
  args.insert(args.begin() + 1, "--capture");
  const auto command = WithoutRootFilePower::Command(dir / "prog/fwbtool", args);
  ChildProcess upload(command[0], {command.begin() + 1, command.end()}, dir / "upload.err");
  const std::string output = upload.readAll(60s);
  EXPECT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
  EXPECT_THAT(output, HasSubstr(kSaysComplete));
  if (GetParam().homeIsAFile) {
    EXPECT_EQ(ReadFile(dir / "upload.err"), "fwbtool: Cannot create the data directory " + data + " (Path not found)\n");
  } else {
    EXPECT_EQ(ReadFile(dir / "upload.err"), "");
    EXPECT_THAT(ReadFile(data + "Capture.txt"), ::testing::StartsWith("[start]\r\n"));
  }
  EXPECT_FALSE(fs::exists(dir.path / "prog/Capture.txt"));
  ASSERT_TRUE(ModemSummary(*modem)) << ReadFile(dir / "modem.err");
  EXPECT_TRUE(ReadFile(dir / "flash.bin") == FlashOf(image)) << "the flash received differs from the image";
}

INSTANTIATE_TEST_SUITE_P(CaptureFile, ReadOnlyProgramDir,
                         ::testing::Values(DataDirCase{"data_directory_made", false},
                                           DataDirCase{"data_directory_cannot_be_made", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoiseCase {
  const char* name;
  std::vector<std::string> faults;
};

void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

class NoiseDrill : public ::testing::TestWithParam<NoiseCase> {};

// Stray bytes before every reply line, alone and with garbage lines and resends mixed in: the
// upload completes with the flash identical, or ends cleanly with a clear text.
TEST_P(NoiseDrill, FlashIdenticalOrCleanEnd) {
  TempDir dir;
  const std::string image = RandomImage(20, 5);
  WriteFile(dir / "fw.bin", image);
  std::vector<std::string> faults = {"--once"};
  faults.insert(faults.end(), GetParam().faults.begin(), GetParam().faults.end());
  auto modem = StartModem(dir, 11, dir / "flash.bin", faults, "modem.err");
  const UploadRun run = Upload(dir, 11, dir / "fw.bin", "upload.err");
  ExpectNoSpinning(run.cpu, run.wall);
  ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << run.output << run.errors;
  if (run.status == 1) {
    EXPECT_THAT(run.output, HasSubstr("failed: the modem answered FAILED to a block")) << run.errors;
    return;
  }
  EXPECT_THAT(run.output, HasSubstr(kSaysComplete));
  auto summary = ModemSummary(*modem);
  ASSERT_TRUE(summary) << ReadFile(dir / "modem.err");
  EXPECT_THAT(*summary, HasSubstr("upload complete: 20 blocks"));
  EXPECT_TRUE(ReadFile(dir / "flash.bin") == FlashOf(image)) << "the flash received differs from the image";
}

INSTANTIATE_TEST_SUITE_P(
    FromTheModem, NoiseDrill,
    ::testing::Values(NoiseCase{"every_reply", {"--noise-every", "1"}},
                      NoiseCase{"every_reply_with_garbage_and_resends",
                                {"--noise-every", "1", "--garbage-every", "2", "--resend-every", "3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The modem falls silent in the middle: fwbtool waits without spinning (its long timeout is
// covered with manual ticks elsewhere) and ends cleanly when interrupted; the port is free for
// the next upload, whose command makes the modem keep the blocks it had taken.
TEST(FaultDrill, ASilentModemIsWaitedForQuietlyAndAnInterruptEndsCleanly) {
  TempDir dir;
  const std::string image = RandomImage(10, 6);
  WriteFile(dir / "fw.bin", image);
  auto modem = StartModem(dir, 12, dir / "flash.bin", {"--silent-after", "3"}, "modem.err");

  const auto started = Clock::now();
  ChildProcess upload(BinPath("fwbtool"), UploadArgs(dir, 12, dir / "fw.bin"), dir / "upload.err");
  std::optional<std::string> line;
  while ((line = upload.readLine()) && line->find("block 1") == std::string::npos) {
  }
  ASSERT_TRUE(line) << ReadFile(dir / "upload.err");
  EXPECT_TRUE(upload.keepsRunningFor(3s)) << ReadFile(dir / "upload.err");
  upload.signal(SIGINT);
  const std::string rest = upload.readAll(10s);
  EXPECT_EQ(upload.waitExit(10s), 130) << rest;
  ExpectNoSpinning(upload.cpuSeconds(), std::chrono::duration<double>(Clock::now() - started).count());
  EXPECT_EQ(ReadFile(dir / "upload.err"), "fwbtool: interrupted; the modem is left waiting\n");
  EXPECT_THAT(rest, ::testing::Not(HasSubstr(kSaysComplete)));
  EXPECT_THAT(rest, HasSubstr("result: 0/1 complete; interrupted com12\n"));

  ChildProcess next(BinPath("fwbtool"), UploadArgs(dir, 12, dir / "fw.bin"), dir / "next.err");
  while ((line = next.readLine()) && line->find("the modem is erasing its flash") == std::string::npos) {
  }
  ASSERT_TRUE(line) << ReadFile(dir / "next.err");
  auto summary = ModemSummary(*modem);
  ASSERT_TRUE(summary) << ReadFile(dir / "modem.err");
  EXPECT_THAT(*summary, HasSubstr("fell silent: 3 blocks"));
  const std::string flash = ReadFile(dir / "flash.bin");
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(flash.compare(0, 3 * kBlockSize, image, 0, 3 * kBlockSize) == 0) << "the blocks taken differ";
  next.signal(SIGINT);
  next.readAll(10s);
  EXPECT_EQ(next.waitExit(10s), 130);
}

}  // namespace
}  // namespace qrv::testsupport
