// The capture file on a real file system: appending, the marker line, the duplicate rule,
// the block dump, and file errors that switch capture off with one report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/CaptureFile.h"
#include "platform/ProgramFiles.h"
#include "support/TestSupport.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using testsupport::FileSizeLimit;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WithoutRootFilePower;

constexpr std::int64_t k140327 = ((14 * 60 + 3) * 60 + 27) * 1000LL;

// The lines of a capture file, each without its carriage return and line feed.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = file.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(file.substr(from, at - from));
  }
  if (from < file.size()) lines.push_back(file.substr(from));
  return lines;
}

class CaptureFixture : public ::testing::Test {
protected:
  void SetUp() override { capture = make(dir.string() + "/"); }

  std::unique_ptr<CaptureFile> make(const std::string& programDir) {
    return std::make_unique<CaptureFile>(CaptureFile::Hooks{
        programDir,
        [this](const std::string& text) {
          reports.push_back(text);
          if (duringReport) duringReport();
        },
        [this] { return now; }, LongTimeFormat{}, [this] { ++changes; }, {}});
  }

  fs::path file() const { return dir / "Capture.txt"; }
  std::vector<std::string> lines() const { return Lines(ReadFile(file())); }
  // A line as written at the fixture's time.
  static std::string At(const std::string& tagged) { return "14:03:27:81" + tagged; }

  void expectOff() const {
    EXPECT_FALSE(capture->CaptureOn());
    EXPECT_EQ(capture->BtnCaptureFileCaption(), "&Enable Capture File");
    EXPECT_EQ(capture->Label11(), "Disabled");
  }

  TempDir temp;  // first member, so it goes after the captures that write into it
  fs::path dir = temp.path;
  std::int64_t now = k140327 + 81;
  std::vector<std::string> reports;
  std::function<void()> duringReport;
  int changes = 0;
  std::unique_ptr<CaptureFile> capture;
};

TEST_F(CaptureFixture, OffAtStartTouchesNoFile) {
  expectOff();
  capture->WriteCaptureLine("0", "[pn]");
  capture->DumpBlock(UploadBlock{});
  capture->StopCapture();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(capture->LastCaptureLine(), "");
}

TEST_F(CaptureFixture, CreatesTheFileWithStartAndWritesEachLineAtOnce) {
  capture->ToggleCapture();
  EXPECT_TRUE(capture->CaptureOn());
  EXPECT_EQ(capture->BtnCaptureFileCaption(), "&Disable Capture File");
  EXPECT_EQ(capture->Label11(), "Enabled");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ReadFile(file()), "[start]\r\n");

  capture->WriteCaptureLine("GO\r", "[out]");
  // On disk before the file is closed.
  EXPECT_EQ(ReadFile(file()), "[start]\r\n14:03:27:81[out]GO[cr]\r\n");
  EXPECT_EQ(capture->LastCaptureLine(), "[out]GO[cr]");
  EXPECT_TRUE(reports.empty());
}

TEST_F(CaptureFixture, AppendsToAnExistingFileFoundWithoutRegardToCase) {
  std::ofstream(dir / "capture.txt", std::ios::binary) << "old line\r\n";
  capture->ToggleCapture();
  capture->WriteCaptureLine("5", "[pn]");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(ReadFile(dir / "capture.txt"), "old line\r\n[start]\r\n" + At("[pn]5") + "\r\n");
}

TEST_F(CaptureFixture, EachSwitchOnAddsStartAndOffClosesWithCaptions) {
  capture->ToggleCapture();
  capture->WriteCaptureLine("0", "[pn]");
  capture->ToggleCapture();
  expectOff();
  EXPECT_EQ(changes, 2);
  capture->WriteCaptureLine("ignored", "[co]");
  capture->ToggleCapture();
  capture->WriteCaptureLine("44", "[pn]");
  EXPECT_EQ(lines(), (std::vector<std::string>{"[start]", At("[pn]0"), "[start]", At("[pn]44")}));
}

TEST_F(CaptureFixture, TimeStampOfEachLineIsTakenWhenItIsWritten) {
  capture->ToggleCapture();
  now = k140327 + 5;
  capture->WriteCaptureLine("54", "[pn]");
  now = k140327 + 1000;
  capture->WriteCaptureLine("55", "[pn]");
  EXPECT_EQ(lines(), (std::vector<std::string>{"[start]", "14:03:27:5[pn]54", "14:03:28:0[pn]55"}));
}

// Calls in order: {tag, text} to write a line, or {"toggle", ""} to switch capture off or on.
struct DuplicateCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> calls;  // {tag, text}
  std::vector<std::string> written;                         // tagged texts after "[start]"
  friend void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.name; }
};

class DuplicateTest : public CaptureFixture, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateTest, WritesOnlyWhatDiffersFromTheLastLine) {
  capture->ToggleCapture();
  for (const auto& [tag, text] : GetParam().calls) {
    if (tag == "toggle") {
      capture->ToggleCapture();
    } else {
      capture->WriteCaptureLine(text, tag);
    }
  }
  std::vector<std::string> expected;
  for (const auto& line : GetParam().written) expected.push_back(line == "[start]" ? line : At(line));
  std::vector<std::string> got = lines();
  ASSERT_FALSE(got.empty());
  got.erase(got.begin());  // the first "[start]"
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateTest,
    ::testing::Values(
        DuplicateCase{"SameLineTwice", {{"[pn]", "0"}, {"[pn]", "0"}}, {"[pn]0"}},
        DuplicateCase{"AnotherLineBetween", {{"[pn]", "0"}, {"[in]", "R"}, {"[pn]", "0"}},
                      {"[pn]0", "[in]R", "[pn]0"}},
        DuplicateCase{"SameTextOtherTag", {{"[pn]", "5"}, {"[in]", "5"}}, {"[pn]5", "[in]5"}},
        DuplicateCase{"ComparedAfterEscaping", {{"[out]", "GO\r"}, {"[out]", "GO[cr]"}}, {"[out]GO[cr]"}},
        DuplicateCase{"AcrossOffAndOn",
                      {{"[pn]", "0"}, {"toggle", ""}, {"toggle", ""}, {"[pn]", "0"}, {"[co]", "x"}, {"[pn]", "0"}},
                      {"[pn]0", "[start]", "[co]x", "[pn]0"}},
        DuplicateCase{"StateFiftyNineAlternates",
                      {{"[pn]", "59"}, {"[in]", ""}, {"[pn]", "59"}, {"[in]", ""}, {"[pn]", "59"},
                       {"[in]", "BLOCK 7\r\n"}},
                      {"[pn]59", "[in]", "[pn]59", "[in]", "[pn]59", "[in]BLOCK 7[cr][lf]"}},
        DuplicateCase{"EmptyLineNotWrittenNorRemembered", {{"[pn]", "0"}, {"", ""}, {"[pn]", "0"}}, {"[pn]0"}},
        DuplicateCase{"FactoryModeLinesCarryNoTag", {{"[in]", "FAC=E 1\r"}, {"[in]", "FAC=E 1\r"}},
                      {" Factory mode enabled"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureFixture, DumpBlockWritesInfoAndSixteenDataLinesEveryTime) {
  UploadBlock block{};
  const std::string address = "012000";
  std::copy(address.begin(), address.end(), block.begin());
  for (int i = 0; i < BlockDataSize; ++i) block[AddressTextSize + i] = static_cast<std::uint8_t>(i * 7 + 0xA0);
  block[UploadBlockSize - 1] = 0x5A;  // the stored checksum is logged, not a recomputed one

  capture->ToggleCapture();
  capture->DumpBlock(block);
  capture->DumpBlock(block);  // a resend dumps the same block again in full

  const char* const dataTags[16] = {"[B000->]", "[B64->]",  "[B128->]", "[B192->]", "[B256->]", "[B320->]",
                                    "[B384->]", "[B448->]", "[B512->]", "[B576->]", "[B640->]", "[B704->]",
                                    "[B768->]", "[B832->]", "[B896->]", "[B960->]"};
  std::vector<std::string> dump{At("[info  ]  addr 012000  cksm 5A")};
  for (int line = 0; line < 16; ++line) {
    std::string hex;
    for (int i = 0; i < 64; ++i) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", block[AddressTextSize + line * 64 + i]);
      hex += digits;
    }
    ASSERT_EQ(hex.size(), 128u);
    dump.push_back(At(dataTags[line] + hex));
  }
  std::vector<std::string> want{"[start]"};
  for (int copy = 0; copy < 2; ++copy) want.insert(want.end(), dump.begin(), dump.end());
  EXPECT_EQ(lines(), want);
}

TEST_F(CaptureFixture, StopCaptureClosesAndLeavesTheCaptions) {
  capture->ToggleCapture();
  capture->WriteCaptureLine("0", "[pn]");
  capture->StopCapture();
  EXPECT_FALSE(capture->CaptureOn());
  EXPECT_EQ(capture->BtnCaptureFileCaption(), "&Disable Capture File");
  capture->WriteCaptureLine("5", "[pn]");
  EXPECT_EQ(lines(), (std::vector<std::string>{"[start]", At("[pn]0")}));
  EXPECT_TRUE(reports.empty());
}

// ---- File errors ---------------------------------------------------------------------

struct SwitchOnFault {
  const char* name;
  // `limit` may be set to hold the file size limit while capture goes on.
  std::function<void(const fs::path& dir, std::string& programDir, std::unique_ptr<FileSizeLimit>& limit)> arrange;
  const char* text;  // the platform's text that the report starts with
  friend void PrintTo(const SwitchOnFault& c, std::ostream* os) { *os << c.name; }
};

class SwitchOnFaultTest : public CaptureFixture, public ::testing::WithParamInterface<SwitchOnFault> {};

TEST_P(SwitchOnFaultTest, ReportsOnceAndStaysOff) {
  std::string programDir = dir.string() + "/";
  std::unique_ptr<FileSizeLimit> limit;
  GetParam().arrange(dir, programDir, limit);
  capture = make(programDir);
  changes = 0;

  capture->ToggleCapture();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind(GetParam().text, 0), 0u) << reports[0];
  expectOff();
  for (int tick = 0; tick < 3; ++tick) capture->WriteCaptureLine(std::to_string(tick), "[pn]");
  capture->DumpBlock(UploadBlock{});
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(capture->LastCaptureLine(), "");

  // Pressing the button again tries again and reports again: it is a new request.
  capture->ToggleCapture();
  EXPECT_EQ(reports.size(), 2u);
  expectOff();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SwitchOnFaultTest,
    ::testing::Values(
        SwitchOnFault{"ProgramDirIsAFile",
                      [](const fs::path& dir, std::string& programDir, auto&) {
                        std::ofstream(dir / "plain") << "x";
                        programDir = (dir / "plain").string() + "/";
                      },
                      "Path not found"},
        SwitchOnFault{"CaptureFileIsADirectory",
                      [](const fs::path& dir, std::string&, auto&) { fs::create_directory(dir / "Capture.txt"); },
                      "File access denied"},
        SwitchOnFault{"DiskFull",
                      [](const fs::path&, std::string&, auto& limit) { limit = std::make_unique<FileSizeLimit>(0); },
                      "Disk full"}),
    [](const auto& info) { return std::string(info.param.name); });

// What stands where the capture file goes, in a folder others may write to, is added to only
// when it is a regular file of this user's: a link planted there is never followed (the file it
// names stays as it was, a dangling one makes nothing), a FIFO is refused at once rather than
// waited on, and so is another user's file. Each is said once; what was planted (a link, another
// user's file) PlaceRefusal() says in the same words.
TEST_F(CaptureFixture, ALinkAFifoOrAnotherUsersFileIsNeverAddedTo) {
  const fs::path target = dir / "target.txt";
  const struct {
    const char* name;
    std::function<bool()> arrange;  // false: this machine cannot make it (another user's file as non-root)
    const char* says;
  } cases[] = {
      {"link to a file", [&] { fs::create_symlink(target, file()); return true; }, "It is a link"},
      {"dangling link", [&] { fs::create_symlink(dir / "nowhere.txt", file()); return true; }, "It is a link"},
      {"FIFO", [&] { return ::mkfifo(file().c_str(), 0600) == 0; }, "It is not a regular file"},
      {"another user's file",
       [&] {
         std::ofstream(file()) << "theirs\r\n";
         return ::geteuid() == 0 && ::chown(file().c_str(), 65534, 65534) == 0;
       },
       "It belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(file(), ignored);
    testsupport::WriteFile(target.string(), "someone else's\n");
    if (!c.arrange()) continue;
    reports.clear();
    capture = make(dir.string() + "/");
    const std::string says = "File access denied: " + file().string() + ". " + c.says +
                             (std::string(c.says) == "It is a link" ? ", which is never followed here" : "") +
                             ": remove it, or choose another folder";
    // Planted there: refused before a run starts too.
    const bool planted = std::string(c.name) != "FIFO";
    EXPECT_EQ(CaptureFile::PlaceRefusal(file().string()), planted ? std::optional(says) : std::nullopt);
    capture->ToggleCapture();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], says);
    expectOff();
    capture->WriteCaptureLine("0", "[pn]");
    EXPECT_EQ(ReadFile(target), "someone else's\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
  }
  fs::remove(file());
  EXPECT_EQ(CaptureFile::PlaceRefusal(file().string()), std::nullopt) << "a file not there yet may be made";
  std::ofstream(file()) << "mine\r\n";
  EXPECT_EQ(CaptureFile::PlaceRefusal(file().string()), std::nullopt);
}

// An installed program's data directory is made when capture first goes on.
TEST_F(CaptureFixture, TheDataDirectoryIsMadeWhenCaptureGoesOnAndOneThatCannotBeIsReportedOnce) {
  auto inDataDir = [this](const std::string& data) {
    return std::make_unique<CaptureFile>(
        CaptureFile::Hooks{data, [this](const std::string& text) { reports.push_back(text); }, [this] { return now; },
                           LongTimeFormat{}, [] {}, [data] { CreateWritableFilesDir({data, true}); }});
  };
  const std::string data = (dir / "home/.local/share/qrv750-upload/").string();
  auto made = inDataDir(data);
  EXPECT_FALSE(fs::exists(data));
  made->ToggleCapture();
  EXPECT_TRUE(made->CaptureOn());
  EXPECT_EQ(ReadFile(data + "Capture.txt"), "[start]\r\n");
  made->ToggleCapture();

  std::ofstream(dir / "file") << "not a directory";
  const std::string blocked = (dir / "file/qrv750-upload/").string();
  capture = inDataDir(blocked);
  capture->ToggleCapture();
  EXPECT_EQ(reports, std::vector<std::string>{"Cannot create the data directory " + blocked + " (Path not found)"});
  expectOff();
}

TEST_F(CaptureFixture, ProgramDirWithoutWritePermissionIsReported) {
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  {
    const WithoutRootFilePower asAUser;
    capture->ToggleCapture();
  }
  fs::permissions(dir, fs::perms::owner_all);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("File access denied", 0), 0u) << reports[0];
  expectOff();
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(CaptureFixture, FileHeldByAnotherCaptureIsRefused) {
  auto first = make(dir.string() + "/");
  first->ToggleCapture();
  first->WriteCaptureLine("0", "[pn]");

  capture->ToggleCapture();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("File access denied", 0), 0u) << reports[0];
  expectOff();
  EXPECT_EQ(lines(), (std::vector<std::string>{"[start]", At("[pn]0")}));

  first->ToggleCapture();  // released: the second one may now add to the file
  capture->ToggleCapture();
  EXPECT_TRUE(capture->CaptureOn());
  EXPECT_EQ(lines(), (std::vector<std::string>{"[start]", At("[pn]0"), "[start]"}));
}

TEST_F(CaptureFixture, DiskFullInTheMiddleOfADumpIsReportedOnceAndCaptureGoesOff) {
  capture->ToggleCapture();
  capture->WriteCaptureLine("67", "[pn]");
  const std::string before = ReadFile(file());
  changes = 0;

  bool offDuringReport = false;
  duringReport = [&] {
    // The box runs window events: lines logged meanwhile must find capture off already.
    offDuringReport = !capture->CaptureOn() && capture->Label11() == "Disabled";
    capture->WriteCaptureLine("R\r", "[in]");
  };
  {
    // Room for the "[info  ]" line but not for the first data line.
    const FileSizeLimit limit(before.size() + 60);
    EXPECT_NO_THROW(capture->DumpBlock(UploadBlock{}));
    EXPECT_NO_THROW(capture->WriteCaptureLine("RESEND\r\n", "[in]"));
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Disk full", 0), 0u) << reports[0];
  EXPECT_TRUE(offDuringReport);
  expectOff();
  EXPECT_EQ(changes, 1);

  const std::string after = ReadFile(file());
  EXPECT_EQ(after.size(), before.size() + 60);
  EXPECT_EQ(Lines(after)[2], At("[info  ]  addr " + std::string(6, '\0') + "  cksm 00"));
  EXPECT_EQ(capture->LastCaptureLine().substr(0, 8), "[info  ]");

  // Switching on again appends after what is there.
  capture->ToggleCapture();
  EXPECT_TRUE(capture->CaptureOn());
  EXPECT_EQ(ReadFile(file()), after + "[start]\r\n");
}

}  // namespace
}  // namespace qrv
