/*
 * Checks how the start directory is kept as a DOS path in RUVadozi.set, where the home directory
 * plays drive C. The fixture builds a temporary tree and points HOME and XDG_DATA_HOME into it.
 * The tests then write the file and read it back through DataFilesDir, or save a directory and
 * compare the stored bytes. Failures are expected to arrive as texts in reports, and a refused
 * drive C shifts the file to the user's data directory. The last test covers HomeDir alone,
 * without the fixture.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "SettingsTestSupport.h"
#include "settings/DataFilesDir.h"
#include "settings/DriveC.h"

namespace settings_test {
namespace {

using qrv::DataFilesDir;

// A home directory standing in for drive C, with a sibling directory on "another drive".
class DataFilesDirTest : public ::testing::Test {
protected:
  DataFilesDirTest() : home(root / "home"), scopedHome(home), dataHome("XDG_DATA_HOME", root / "data") {
    fs::create_directories(home + "/fw/v2");
    fs::create_directories(home + "/Firmware");
    fs::create_directories(root / "outside");
  }

  // A new object each time, so a read that follows a save has to get its answer from the disk and
  // not from anything the saving object remembers.
  DataFilesDir dataDir() { return DataFilesDir(reports.callback()); }
  // An empty name gives home without a trailing slash, because results are compared as exact
  // strings.
  std::string inHome(const std::string& relative) const { return relative.empty() ? home : home + "/" + relative; }
  std::string file() const { return inHome("RUVadozi.set"); }
  std::string perUserFile() const { return root / "data/qrv750-upload/RUVadozi.set"; }

  // Members are initialised in the order declared here, and home and dataHome are built from root,
  // so root has to stay first.
  TempDir root;
  std::string home;
  ScopedHome scopedHome;
  qrv::testsupport::ScopedEnv dataHome;
  Reports reports;
};

TEST_F(DataFilesDirTest, NoFileGivesTheHomeDirectory) {
  EXPECT_EQ(dataDir().ReadDataFilesDir(), home);
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(DataFilesDirTest, TheFirstLineNamesTheStartDirectoryWhenItIsOnDriveCAndExists) {
  // The name matches the NOTES.TXT case below when case is ignored, so that case falls back
  // because the entry is a file, not because it is missing.
  WriteFile(inHome("fw/notes.txt"), "not a directory");
  struct Case {
    const char* what;
    std::string content;
    std::string expected;  // below the home directory
  };
  // An empty expected value means home, both for the root of drive C and for each fallback. Two
  // fallbacks have a real directory within reach: the fixture creates outside beside home, and
  // C:\FW on the second line exists, so following either would give a different result.
  const Case cases[] = {
      {"upper case is found case-blind", "C:\\FW\\V2\r\n", "fw/v2"},
      {"lower case as stored", "c:\\fw\\v2\r\n", "fw/v2"},
      {"mixed case on disk", "C:\\FIRMWARE\r\n", "Firmware"},
      {"the root of drive C", "C:\\\r\n", ""},
      {"the root in lower case", "c:\\\r\n", ""},
      {"a trailing backslash", "C:\\FW\\V2\\\r\n", "fw/v2"},
      {"forward slashes", "C:/fw/v2\r\n", "fw/v2"},
      {"a line without line end", "C:\\FW\\V2", "fw/v2"},
      {"another drive", "D:\\FW\r\n", ""},
      {"a directory that is gone", "C:\\GONE\r\n", ""},
      {"a file is no directory", "C:\\FW\\NOTES.TXT\r\n", ""},
      {"no climbing above drive C", "C:\\..\\OUTSIDE\r\n", ""},
      {"a network name", "\\\\SERVER\\SHARE\r\n", ""},
      {"an empty file", "", ""},
      {"an empty first line", "\r\nC:\\FW\r\n", ""},
      {"only the first line counts", "C:\\GONE\r\nC:\\FW\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file(), c.content);
    EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome(c.expected));
  }
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(DataFilesDirTest, NamesWithoutRootAreTakenFromTheCurrentDirectory) {
  fs::create_directories(inHome("fw/Cfg"));
  fs::create_directories(root / "outside/cdir");
  {
    ScopedCurrentDir cwd(inHome("fw"));
    WriteFile(file(), "CFG\r\n");
    EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome("fw/Cfg"));
    // Without a backslash after the colon the name is relative: with fw current, C:V2 becomes
    // fw/v2, while C:\V2 would be looked up directly below home.
    WriteFile(file(), "C:V2\r\n");  // drive C's current directory
    EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome("fw/v2"));
  }
  {
    ScopedCurrentDir cwd(root / "outside");
    // A name without a drive follows the current directory even outside drive C, so the result may
    // lie outside home.
    WriteFile(file(), "CDIR\r\n");
    EXPECT_EQ(dataDir().ReadDataFilesDir(), root / "outside/cdir");
    WriteFile(file(), "C:FW\r\n");  // drive C is not current: from its root
    EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome("fw"));
  }
}

TEST_F(DataFilesDirTest, SavingStoresTheUpperCaseDosFormAndOtherDrivesAsTheRoot) {
  fs::create_directories(root / "home2");
  struct Case {
    std::string dir;
    std::string stored;
  };
  // Dot parts are resolved before storing: fw/../Firmware becomes C:\FIRMWARE. The directory with
  // the two-byte letter is never created, so saving does not depend on it existing. Its literal is
  // split because b and e are hex digits and would otherwise be read as part of the \xBC escape.
  const Case cases[] = {
      {inHome("fw/v2"), "C:\\FW\\V2\r\n"},
      {inHome("Firmware/."), "C:\\FIRMWARE\r\n"},
      {inHome("fw/../Firmware"), "C:\\FIRMWARE\r\n"},
      {inHome("\xC3\xBC" "ber"), "C:\\\xC3\xBC" "BER\r\n"},  // only ASCII letters change
      {home, "C:\\\r\n"},
      {home + "/", "C:\\\r\n"},
      {root / "outside", "C:\\\r\n"},
      {root / "home2", "C:\\\r\n"},  // shares the home directory's name as a prefix only
      {"/", "C:\\\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    dataDir().SaveDataFilesDir(c.dir);
    EXPECT_EQ(ReadFile(file()), c.stored);
  }
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(DataFilesDirTest, ALowerCaseStoredDirectoryComesBackAndIsStoredUpperCaseNextTime) {
  WriteFile(file(), "c:\\fw\\v2\r\n");
  const std::string start = dataDir().ReadDataFilesDir();
  EXPECT_EQ(start, inHome("fw/v2"));
  dataDir().SaveDataFilesDir(start);
  EXPECT_EQ(ReadFile(file()), "C:\\FW\\V2\r\n");
  EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome("fw/v2"));
}

TEST_F(DataFilesDirTest, AFileNamedInAnotherCaseIsReadAndRewritten) {
  const std::string other = inHome("ruvadozi.SET");
  WriteFile(other, "C:\\FW\r\n");
  EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome("fw"));
  dataDir().SaveDataFilesDir(home);
  EXPECT_EQ(ReadFile(other), "C:\\\r\n");
  // Saving has to reuse the name found on disk; a second file differing only in case would leave
  // two candidates for the next read.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(DataFilesDirTest, AHomeDirectoryReachedThroughALinkKeepsItsDirectoriesOnDriveC) {
  fs::create_directory_symlink(home, root / "link");
  ScopedHome linkedHome(root / "link");
  // inHome still gives the real path while HOME is the link, so both spellings must map to drive
  // C. The case is kept here; upper case comes only with saving.
  EXPECT_EQ(qrv::LinuxToDos(inHome("fw")), "C:\\fw");
  EXPECT_EQ(qrv::LinuxToDos(root / "link/Firmware"), "C:\\Firmware");
  EXPECT_EQ(qrv::LinuxToDos(root / "outside"), std::nullopt);
}

// A standard user may not create C:\RUVadozi.set (here: the name is taken by a directory, which
// refuses even root): the user's data directory keeps the file, without a word, and is read
// first from then on, also over a C:\RUVadozi.set that is there.
TEST_F(DataFilesDirTest, WhereCDriveCannotBeWrittenTheUsersDataDirectoryKeepsTheFile) {
  fs::create_directories(file());
  DataFilesDir d = dataDir();
  d.SaveDataFilesDir(inHome("fw/v2"));
  // The streamed front() is evaluated only if the expectation fails, and then the vector has an
  // element.
  EXPECT_TRUE(reports.texts.empty()) << reports.texts.front();
  EXPECT_EQ(ReadFile(perUserFile()), "C:\\FW\\V2\r\n");
  EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome("fw/v2"));

  // From here drive C could take the file again, yet the per-user file still wins for both reading
  // and saving.
  fs::remove(file());
  WriteFile(file(), "C:\\FIRMWARE\r\n");
  EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome("fw/v2"));
  dataDir().SaveDataFilesDir(inHome("Firmware"));
  EXPECT_EQ(ReadFile(perUserFile()), "C:\\FIRMWARE\r\n");
  EXPECT_EQ(ReadFile(file()), "C:\\FIRMWARE\r\n");  // left as it was
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(DataFilesDirTest, WithoutAFileInTheUsersDataDirectoryCDriveIsWrittenAndRead) {
  DataFilesDir d = dataDir();
  d.SaveDataFilesDir(inHome("fw/v2"));
  EXPECT_EQ(ReadFile(file()), "C:\\FW\\V2\r\n");
  // A per-user copy left here would be read before the file on drive C from then on.
  EXPECT_FALSE(fs::exists(perUserFile()));
  EXPECT_EQ(dataDir().ReadDataFilesDir(), inHome("fw/v2"));
}

TEST_F(DataFilesDirTest, AnUnreadableFileIsReportedOnceAndGivesTheHomeDirectory) {
  LinkToUnreadableFile(file());
  EXPECT_EQ(dataDir().ReadDataFilesDir(), home);
  EXPECT_EQ(reports.texts, std::vector<std::string>{"I/O error 5"});
}

TEST_F(DataFilesDirTest, AFileThatCannotBeCreatedIsReportedOnceWithoutThrowing) {
  WriteFile(root / "plain", "a file, not a directory");
  ScopedHome plainHome(root / "plain");
  // The data directory is placed below a plain file too; otherwise the save would fall back to it
  // silently and nothing would be reported.
  const qrv::testsupport::ScopedEnv plainData("XDG_DATA_HOME", root / "plain/data");
  DataFilesDir d = dataDir();
  EXPECT_NO_THROW(d.SaveDataFilesDir(inHome("fw")));
  EXPECT_EQ(reports.texts, std::vector<std::string>{"Path not found"});
}

TEST_F(DataFilesDirTest, AFileThatCannotBeWrittenIsReportedOnceWithoutThrowing) {
  DataFilesDir d = dataDir();
  {
    const FileSizeLimit full(0);  // files may be created but not grown
    EXPECT_NO_THROW(d.SaveDataFilesDir(inHome("fw")));
  }
  EXPECT_EQ(reports.texts, std::vector<std::string>{"Disk full"});
  EXPECT_FALSE(fs::exists(perUserFile())) << "nothing half-written is left to be read first";
}

TEST(HomeDir, FallsBackToThePasswordEntryWithoutHome) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Copied before HomeDir runs, since getpwuid may reuse its static storage on a later call. The
  // loop strips trailing slashes but leaves a lone "/" whole.
  std::string expected = entry->pw_dir;
  while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedHome scoped(home);
    EXPECT_EQ(qrv::HomeDir(), expected);
  }
  ScopedHome trailing(std::string("/some/home//"));
  EXPECT_EQ(qrv::HomeDir(), "/some/home");
}

}  // namespace
}  // namespace settings_test
