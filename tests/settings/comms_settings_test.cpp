/*
 * Runs CommsSettings against real files in a temporary directory and compares the returned
 * selection, the bytes of commsUP.txt and the collected reports. An object remembers the port it
 * read, and a later save is measured against that port, so the tests read before they save and
 * play a program restart by constructing a second object on the same directory. Failure cases
 * provoke real file system errors and expect a single report and no exception. The last test works
 * on the line writer itself, with a reader and a writer thread on one path.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "SettingsTestSupport.h"
#include "platform/ProgramFiles.h"
#include "settings/CommsSettings.h"
#include "settings/SettingsFile.h"
#include "support/TempFiles.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace settings_test {
namespace {

using qrv::CommsSelection;
using qrv::CommsSettings;

// GoogleTest builds a new fixture for each test, so directory and reports start empty. The
// callback handed to each CommsSettings points at reports, so no such object may outlive the
// fixture. Texts from several objects in one test add up in the same vector, and a single check at
// the end covers them all.
class CommsSettingsTest : public ::testing::Test {
protected:
  CommsSettings settingsIn(const std::string& programDir) { return CommsSettings(programDir, reports.callback()); }
  CommsSettings settings() { return settingsIn(dir.path.string() + "/"); }
  std::string file() const { return dir / "commsUP.txt"; }

  TempDir dir;
  Reports reports;
};

TEST_F(CommsSettingsTest, NoFileSelectsPortOneAndTheFirstOpenStoresItsPort) {
  CommsSettings s = settings();
  EXPECT_EQ(s.ReadCommsSettings(), (CommsSelection{"1", "38400"}));
  EXPECT_EQ(s.LoadedCommPort(), "1");
  EXPECT_FALSE(fs::exists(file()));

  s.SaveCommsSettings("3", "38400");
  EXPECT_EQ(ReadFile(file()), "3,38400\r\n");
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(CommsSettingsTest, EachLineSelectsThePortOfItsFirstCharacter) {
  struct Case {
    const char* what;
    std::string content;
    std::string port;
  };
  // Each line sets the choice anew: in "7,38400" followed by "x,38400" the second line wipes out
  // the 7 and leaves no port. An empty line does the same, whereas an empty file has no line at
  // all and keeps the initial 1. The Ctrl-Z literal is split in two because the escape would
  // otherwise swallow the 9 as another hex digit.
  const Case cases[] = {
      {"a two-digit port comes back as its first digit", "12,38400\r\n", "1"},
      {"the stored baud is not used", "3,19200\r\n", "3"},
      {"the last line decides", "3,38400\r\n7,38400\r\n5,19200\r\n", "5"},
      {"an unknown first character leaves no port", "7,38400\r\nx,38400\r\n", ""},
      {"a later known port selects again", "x,38400\r\n7,38400\r\n", "7"},
      {"an empty last line leaves no port", "3,38400\r\n\r\n", ""},
      {"zero is no port", "0,38400\r\n", ""},
      {"an empty file keeps port one", "", "1"},
      {"a last line without line end counts", "4,38400\r\n9,38400", "9"},
      {"lone line feeds end lines", "4,38400\n6,38400\n", "6"},
      {"lone carriage returns end lines", "4,38400\r6,38400\r", "6"},
      {"Ctrl-Z ends the text", "2,38400\r\n\x1a" "9,38400\r\n", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file(), c.content);
    // A new object for each case keeps the port loaded by the previous one from carrying over.
    CommsSettings s = settings();
    EXPECT_EQ(s.ReadCommsSettings(), (CommsSelection{c.port, "38400"}));
    EXPECT_EQ(s.LoadedCommPort(), c.port);
  }
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(CommsSettingsTest, PortTwelveComesBackAsOneAndOpeningItAgainRewritesTheFile) {
  CommsSettings first = settings();
  first.ReadCommsSettings();
  first.SaveCommsSettings("12", "38400");
  EXPECT_EQ(ReadFile(file()), "12,38400\r\n");

  CommsSettings next = settings();
  EXPECT_EQ(next.ReadCommsSettings().commPortText, "1");
  // The comparison uses the whole port text: the file's 12 was loaded as 1, and "12" differs from
  // "1", so the save goes through and takes the new baud along.
  next.SaveCommsSettings("12", "19200");
  EXPECT_EQ(ReadFile(file()), "12,19200\r\n");
}

// A USB adapter numbered above 19 comes back as itself while it is present; once it is gone
// the line is read as before, by its first character.
TEST_F(CommsSettingsTest, APortAbove19ComesBackWhileItIsPresent) {
  CommsSettings first = settings();
  // The argument lists the ports present on the computer; a stored number above 19 is accepted
  // whole only if it appears there.
  first.ReadCommsSettings({"23"});
  first.SaveCommsSettings("23", "38400");
  EXPECT_EQ(ReadFile(file()), "23,38400\r\n");
  CommsSettings next = settings();
  EXPECT_EQ(next.ReadCommsSettings({"23", "40"}), (CommsSelection{"23", "38400"}));
  next.SaveCommsSettings("23", "38400");
  EXPECT_EQ(ReadFile(file()), "23,38400\r\n");
  // With 23 absent the first character decides, giving 2, whether or not port 2 itself is present.
  EXPECT_EQ(settings().ReadCommsSettings({"40"}).commPortText, "2");
  EXPECT_EQ(settings().ReadCommsSettings({"2"}).commPortText, "2");
  EXPECT_TRUE(reports.texts.empty());
}

TEST_F(CommsSettingsTest, SamePortWithAnotherBaudLeavesTheFileUntouched) {
  WriteFile(file(), "3,38400\r\n");
  // Access and modification time are set far in the past, so that any rewrite would show as a
  // newer time.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), old, 0), 0);

  CommsSettings s = settings();
  ASSERT_EQ(s.ReadCommsSettings().commPortText, "3");
  s.SaveCommsSettings("3", "19200");

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
  EXPECT_EQ(ReadFile(file()), "3,38400\r\n");
}

TEST_F(CommsSettingsTest, WritesCompareWithThePortReadAtStartNotWithTheLastWrite) {
  CommsSettings s = settings();
  s.ReadCommsSettings();
  s.SaveCommsSettings("3", "38400");
  s.SaveCommsSettings("3", "19200");
  EXPECT_EQ(ReadFile(file()), "3,19200\r\n");
  // The port loaded was 1, as there was no file. Both saves of 3 differ from it and write, even
  // the second one, while 1 matches it and leaves "3,19200" standing.
  s.SaveCommsSettings("1", "38400");  // the start-up port: nothing is written
  EXPECT_EQ(ReadFile(file()), "3,19200\r\n");
}

TEST_F(CommsSettingsTest, NoPortAtStartMakesEveryOpenedPortWorthStoring) {
  WriteFile(file(), "?\r\n");
  CommsSettings s = settings();
  EXPECT_EQ(s.ReadCommsSettings().commPortText, "");
  // The unknown first character loaded an empty port, so even 1 counts as a change here, unlike
  // after a start without a file.
  s.SaveCommsSettings("1", "38400");
  EXPECT_EQ(ReadFile(file()), "1,38400\r\n");
}

TEST_F(CommsSettingsTest, AFileNamedInAnotherCaseIsReadAndRewritten) {
  const std::string upper = dir / "COMMSUP.TXT";
  WriteFile(upper, "4,38400\r\n");
  CommsSettings s = settings();
  EXPECT_EQ(s.ReadCommsSettings().commPortText, "4");
  s.SaveCommsSettings("5", "38400");
  EXPECT_EQ(ReadFile(upper), "5,38400\r\n");
  // On a case-sensitive file system this shows that the save reused the existing name instead of
  // adding a second file.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(CommsSettingsTest, AnUnreadableFileIsReportedOnceAndLeavesTheDefaults) {
  LinkToUnreadableFile(file());
  CommsSettings s = settings();
  EXPECT_EQ(s.ReadCommsSettings(), (CommsSelection{"1", "38400"}));
  EXPECT_EQ(s.LoadedCommPort(), "1");
  // The 5 is the errno value EIO on Linux.
  EXPECT_EQ(reports.texts, std::vector<std::string>{"I/O error 5"});
}

TEST_F(CommsSettingsTest, AFileThatCannotBeCreatedIsReportedOnceWithoutThrowing) {
  WriteFile(dir / "plain", "a file, not a directory");
  CommsSettings s = settingsIn(dir / "plain/");
  s.ReadCommsSettings();
  EXPECT_NO_THROW(s.SaveCommsSettings("3", "38400"));
  EXPECT_EQ(reports.texts, std::vector<std::string>{"Path not found"});
}

// An installed program's data directory is made when the file is first written, not before.
TEST_F(CommsSettingsTest, TheDataDirectoryIsMadeOnTheFirstWriteAndOneThatCannotBeIsReportedOnce) {
  const qrv::WritableFiles data{dir / "share/qrv750-upload/", true};
  // The third argument creates the directory and runs only when a save is about to write. It
  // captures data by value.
  CommsSettings s(data.dir, reports.callback(), [data] { qrv::CreateWritableFilesDir(data); });
  s.ReadCommsSettings();
  EXPECT_FALSE(fs::exists(data.dir));
  s.SaveCommsSettings("3", "38400");
  EXPECT_EQ(ReadFile(data.dir + "commsUP.txt"), "3,38400\r\n");

  WriteFile(dir / "file", "not a directory");
  const qrv::WritableFiles blocked{dir / "file/qrv750-upload/", true};
  CommsSettings t(blocked.dir, reports.callback(), [blocked] { qrv::CreateWritableFilesDir(blocked); });
  t.ReadCommsSettings();
  EXPECT_NO_THROW(t.SaveCommsSettings("3", "38400"));
  // Both objects share reports, so the exact match also shows that the first one reported nothing
  // and that the failed directory brought no second text from the write.
  EXPECT_EQ(reports.texts, std::vector<std::string>{"Cannot create the data directory " + blocked.dir + " (Path not found)"});
}

TEST_F(CommsSettingsTest, AReadOnlyProgramDirectoryIsReportedOnceAndTheDefaultsStay) {
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  CommsSettings s = settings();
  {
    // Root ignores permission bits, so the directory would still be writable without this.
    const WithoutRootFilePower asAUser;
    EXPECT_EQ(s.ReadCommsSettings(), (CommsSelection{"1", "38400"}));
    EXPECT_NO_THROW(s.SaveCommsSettings("3", "38400"));
  }
  fs::permissions(dir.path, fs::perms::owner_all);
  EXPECT_EQ(reports.texts, std::vector<std::string>{"File access denied"});
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(CommsSettingsTest, AFileThatCannotBeWrittenIsReportedOnceWithoutThrowing) {
  CommsSettings s = settings();
  s.ReadCommsSettings();
  {
    // The inner block ends the limit before the checks, whose own output could otherwise run into
    // it.
    const FileSizeLimit full(0);  // files may be created but not grown
    EXPECT_NO_THROW(s.SaveCommsSettings("3", "38400"));
  }
  EXPECT_EQ(reports.texts, std::vector<std::string>{"Disk full"});
}

}  // namespace
}  // namespace settings_test

// A settings file is replaced whole: a reader on another thread, while one writer after another
// replaces it, finds one of the whole files each time, never an empty or a partial one, and no
// temporary file is left beside it.
TEST(SettingsFile, AReaderMeanwhileSeesTheOldFileOrTheNewOneNeverAPart) {
  qrv::testsupport::TempDir dir;
  const std::string path = dir / "lineUP.txt";
  // Different letters and lengths make a cut or mixed file match neither line.
  const std::string lines[] = {std::string(8000, 'a'), std::string(5000, 'b')};
  // The file has to exist before the reader's first pass.
  qrv::WriteSettingsLine(path, lines[0], {});
  std::atomic<bool> done{false};
  std::vector<std::string> failures;
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      qrv::WriteSettingsLine(path, lines[i % 2], [&](const std::string& text) { failures.push_back(text); });
    }
    done = true;
  });
  int reads = 0, odd = 0;
  while (!done) {
    const std::string seen = qrv::testsupport::ReadFile(path);
    ++reads;
    if (seen != lines[0] + "\r\n" && seen != lines[1] + "\r\n") ++odd;
  }
  // After the join the writer no longer touches failures, so this thread can read it without a
  // lock.
  writer.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(odd, 0) << "of " << reads << " reads";
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);
}
