// The platform layer's POSIX side: errno texts, the file size limit, names found case-blind,
// where the program's files are.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "FileErrorText.h"
#include "platform/BinaryFile.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "platform/WholeFile.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace qrv;
using testsupport::FileSizeLimit;
using testsupport::TempDir;
using testsupport::WriteFile;

using test::catchText;

TEST(FileError, StandardTextsForTheUsualFailures) {
  TempDir dir;
  BinaryFile f;
  EXPECT_EQ(catchText([&] { f.open(dir / "missing", BinaryFile::Mode::Read); }), "File not found");
  EXPECT_EQ(catchText([&] { f.open(dir / "no/such/dir/x", BinaryFile::Mode::Read); }), "File not found");
  EXPECT_EQ(catchText([&] { f.open(dir.path.string(), BinaryFile::Mode::Read); }), "File access denied");
  EXPECT_EQ(FileError::standardText(ENOSPC), "Disk full");
  EXPECT_EQ(FileError::standardText(EIO), "I/O error 5");
  try {
    f.open(dir / "missing", BinaryFile::Mode::Read);
  } catch (const FileError& e) {
    EXPECT_EQ(e.fileName(), dir / "missing");
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
  }
}

TEST(BinaryFile, WriteBeyondTheFileSizeLimitIsDiskFull) {
  TempDir dir;
  BinaryFile f;
  std::string text;
  {
    // A file size limit stands in for a full disk.
    const FileSizeLimit limit(1000);
    f.open(dir / "big", BinaryFile::Mode::CreateReadWrite);
    std::string block(600, 'x');
    f.write(block.data(), block.size());
    text = catchText([&] { f.write(block.data(), block.size()); });
  }
  EXPECT_EQ(text, "Disk full");
  EXPECT_EQ(f.size(), 1000);  // what was written before the failure stays
}

TEST(Paths, CaseBlindFindsTheOneMatchAndPrefersTheExactOne) {
  TempDir dir;
  fs::create_directories(dir.path / "FW" / "V2");
  WriteFile(dir / "FW/V2/fw.bin", "x");
  EXPECT_EQ(ResolveCaseBlind(dir / "fw/v2/FW.BIN"), dir / "FW/V2/fw.bin");
  EXPECT_EQ(ResolveCaseBlind(dir / "FW/V2/fw.bin"), dir / "FW/V2/fw.bin");
  WriteFile(dir / "FW/V2/fw.BIN", "y");
  EXPECT_EQ(ResolveCaseBlind(dir / "FW/V2/fw.BIN"), dir / "FW/V2/fw.BIN");
  // Two case-blind matches and no exact one: nothing is guessed.
  EXPECT_EQ(ResolveCaseBlind(dir / "FW/V2/Fw.Bin"), dir / "FW/V2/Fw.Bin");
  EXPECT_EQ(ResolveCaseBlind(dir / "nothing/here"), dir / "nothing/here");
  EXPECT_TRUE(DirectoryExists(ResolveCaseBlind(dir / "fw/v2")));
}

// The path helpers every layer shares. A folder that lost or doubled its separator would put a
// capture file or a port's link beside the folder meant, or into the root.
TEST(Paths, FoldersLeavesAndSeparators) {
  struct Case {
    std::string path, folder, leaf, withSeparator;
  };
  const Case cases[] = {
      {"dir/fw.hex", "dir", "fw.hex", "dir/fw.hex/"},
      {"fw.hex", "", "fw.hex", "fw.hex/"},
      {"/fw.hex", "/", "fw.hex", "/fw.hex/"},
      {"/a/b/", "/a/b", "", "/a/b/"},
      {"/", "/", "", "/"},
      {"", "", "", ""},  // the current folder stays the current folder, not the root
      {"C:\\fw\\a.hex", "", "C:\\fw\\a.hex", "C:\\fw\\a.hex/"},  // a backslash is a name's character here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOf(c.path), c.folder);
    EXPECT_EQ(LeafOf(c.path), c.leaf);
    EXPECT_EQ(WithSeparator(c.path), c.withSeparator);
  }
  // Names are bytes here: UTF-8 or not, they come back from a path as they went in.
  for (const std::string name : {"Pr\xc3\xbc" "fung/\xce\xa9.hex", "bad\xff\xfe/fw.hex"}) {
    EXPECT_EQ(Utf8Name(Utf8Path(name)), name);
  }
}

// Where the files the program writes go: beside the program when it may write there and is not
// installed, else the user's data directory.
class WritableFilesDirTest : public ::testing::Test {
protected:
  TempDir dir;
  std::string program() const { return dir / "prog/bin/"; }
  void SetUp() override { fs::create_directories(program()); }
};

TEST_F(WritableFilesDirTest, TheProgramsOwnDirectoryWhenItMayBeWritten) {
  const WritableFiles files = WritableFilesDir(program());
  EXPECT_EQ(files.dir, program());
  EXPECT_FALSE(files.perUser);
  EXPECT_NO_THROW(CreateWritableFilesDir(files));
}

TEST_F(WritableFilesDirTest, TheDataDirectoryForAnInstalledOrReadOnlyProgram) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg;  // XDG_DATA_HOME
    bool installed;                  // share/qrv750-upload/ beside bin/
    std::string expected;            // below the home directory unless absolute
  };
  const std::string home = dir / "home";
  const std::vector<Case> cases = {
      {"read-only, no XDG_DATA_HOME", std::nullopt, false, home + "/.local/share/qrv750-upload/"},
      {"read-only, empty XDG_DATA_HOME", "", false, home + "/.local/share/qrv750-upload/"},
      {"read-only, relative XDG_DATA_HOME is ignored", "data", false, home + "/.local/share/qrv750-upload/"},
      {"read-only, XDG_DATA_HOME", dir / "xdg", false, dir / "xdg/qrv750-upload/"},
      {"installed and writable (root)", std::nullopt, true, home + "/.local/share/qrv750-upload/"},
      {"installed, XDG_DATA_HOME with a slash", dir / "xdg/", true, dir / "xdg/qrv750-upload/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    const testsupport::ScopedEnv homeVar("HOME", home + "/");
    fs::remove_all(dir / "prog/share");
    if (c.installed) fs::create_directories(dir / "prog/share/qrv750-upload");
    fs::permissions(program(), c.installed ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec);
    WritableFiles files;
    {
      const testsupport::WithoutRootFilePower asAUser;
      files = WritableFilesDir(program());
    }
    fs::permissions(program(), fs::perms::owner_all);
    EXPECT_EQ(files.dir, c.expected);
    EXPECT_TRUE(files.perUser);
  }
}

TEST_F(WritableFilesDirTest, WithoutHomeTheDataDirectoryIsBelowThePasswordEntrysHome) {
  fs::create_directories(dir / "prog/share/qrv750-upload");
  const testsupport::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  const testsupport::ScopedEnv home("HOME", std::nullopt);
  const std::string expected = HomeDir() + "/.local/share/qrv750-upload/";
  EXPECT_EQ(WritableFilesDir(program()).dir, expected);
}

TEST_F(WritableFilesDirTest, TheDataDirectoryIsCreatedWithTheDirectoriesAboveIt) {
  const WritableFiles files{dir / "home/.local/share/qrv750-upload/", true};
  CreateWritableFilesDir(files);
  EXPECT_TRUE(fs::is_directory(files.dir));
  EXPECT_EQ(fs::status(files.dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NO_THROW(CreateWritableFilesDir(files));  // there already
}

TEST_F(WritableFilesDirTest, ADataDirectoryThatCannotBeCreatedIsOneMessageNamingIt) {
  WriteFile(dir / "file", "not a directory");
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::string dataDir;
    std::string reason;
  };
  for (const Case& c : {Case{dir / "file/share/qrv750-upload/", "(Path not found)"},
                        Case{dir / "locked/share/qrv750-upload/", "(File access denied)"}}) {
    std::string text;
    {
      const testsupport::WithoutRootFilePower asAUser;
      text = catchText([&] { CreateWritableFilesDir({c.dataDir, true}); });
    }
    EXPECT_EQ(text, "Cannot create the data directory " + c.dataDir + " " + c.reason);
  }
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(WritableFilesDirTest, TheHelpFileIsFoundBesideTheProgramElseInTheInstalledShareDirectory) {
  const std::string share = dir / "prog/share/qrv750-upload/";
  EXPECT_EQ(ProgramDataFile("RUVadozi.HLP", program()), program() + "RUVadozi.HLP");  // where it belongs
  fs::create_directories(share);
  WriteFile(share + "ruvadozi.hlp", "installed");
  EXPECT_EQ(ProgramDataFile("RUVadozi.HLP", program()), share + "ruvadozi.hlp");
  WriteFile(program() + "RUVadozi.HLP", "beside");
  EXPECT_EQ(ProgramDataFile("RUVadozi.HLP", program()), program() + "RUVadozi.HLP");
}

// What an ended maker left is removed only when it is the user's own and no link: another
// user's leftover in a shared folder stays, and so does a link (and the file it names). A
// process that is gone ends its maker whatever its start; its private folders go with the next
// one made, a running maker's stay.
TEST(Leftovers, OnlyTheUsersOwnFilesAndFoldersOfEndedMakersGo) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  Maker gone = ThisMaker();
  gone.pid = static_cast<unsigned long long>(child);
  ASSERT_TRUE(MakerEnded(MakerTag(gone)));

  const std::string report = dir / "report.json";
  const std::string mine = report + "." + MakerTag(gone) + "-00000001.tmp";
  const std::string theirs = report + "." + MakerTag(gone) + "-00000002.tmp";
  const std::string link = report + "." + MakerTag(gone) + "-00000003.tmp";
  WriteFile(mine, "mine");
  WriteFile(theirs, "theirs");
  WriteFile(dir / "target", "named by a link");
  fs::create_symlink(dir / "target", link);
  const bool another = ::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0;
  BinaryFile file;
  CreateTemporaryBeside(report, file);
  EXPECT_FALSE(fs::exists(mine));
  if (another) {
    EXPECT_TRUE(fs::exists(theirs)) << "another user's";
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(dir / "target"));

  const testsupport::ScopedEnv tmp("TMPDIR", dir.path.string());
  const fs::path left = dir.path / (std::string(kPrivateFolderPrefix) + MakerTag(gone) + "-0000000a");
  const fs::path running = dir.path / (std::string(kPrivateFolderPrefix) + MakerTag(ThisMaker()) + "-0000000b");
  fs::create_directory(left);
  WriteFile((left / "fw.FWB").string(), "copy");
  fs::create_directory(running);
  const std::string made = CreatePrivateFolder();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::is_directory(running));
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
}
