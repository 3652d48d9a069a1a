// The platform layer's Windows side: texts from Windows error codes, the program's directory,
// names that the file system finds case-blind, and the capture file's writer lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "FileErrorText.h"
#include "platform/BinaryFile.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "platform/WideText.h"
#include "platform/WriterLock.h"
#include "support/TempFiles.h"

namespace fs = std::filesystem;
using namespace qrv;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using test::catchText;

TEST(FileError, TextsOfRealFailures) {
  TempDir dir;
  BinaryFile f;
  EXPECT_EQ(catchText([&] { f.open(dir / "missing", BinaryFile::Mode::Read); }), "File not found");
  EXPECT_EQ(catchText([&] { f.open(dir / "no\\such\\dir\\x", BinaryFile::Mode::Read); }), "Path not found");
  EXPECT_EQ(catchText([&] { f.open(dir.path.string(), BinaryFile::Mode::Read); }), "File access denied");
  try {
    f.open(dir / "missing", BinaryFile::Mode::Read);
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(e.fileName(), dir / "missing");
  }
}

TEST(FileError, TextsOfWindowsErrorCodes) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, "File not found"},        {ERROR_PATH_NOT_FOUND, "Path not found"},
      {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"}, {ERROR_ACCESS_DENIED, "File access denied"},
      {ERROR_SHARING_VIOLATION, "File access denied"}, {ERROR_LOCK_VIOLATION, "File access denied"},
      {ERROR_DISK_FULL, "Disk full"},                  {ERROR_HANDLE_DISK_FULL, "Disk full"},
      {ERROR_INVALID_NAME, "Invalid filename"},        {ERROR_IO_DEVICE, "I/O error 1117"},
  };
  for (const Case& c : cases) {
    const FileError e = FileError::fromSystemCode(c.code, "x");
    EXPECT_EQ(e.text(), c.text) << c.code;
    EXPECT_EQ(e.code(), c.code);
  }
}

TEST(Paths, ProgramDirIsTheExecutablesDirectory) {
  const std::string dir = ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  wchar_t exe[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  EXPECT_EQ(Widen(dir) + fs::path(exe).filename().wstring(), exe);
  EXPECT_TRUE(DirectoryExists(dir));
}

// Folder and file names outside the ANSI code page (Cyrillic, Greek, CJK): UTF-8 inside the
// program, the very same names for the system.
TEST(WideNames, FilesAndFoldersOfAnyScriptAreMadeFoundReadAndLocked) {
  TempDir dir;
  const std::string base = dir.path.string() + "\\";
  for (const std::string name : {"\u041f\u0440\u043e\u0448\u0438\u0432\u043a\u0430", "\u03a5\u03bb\u03b9\u03ba\u03cc", "\u56fa\u4ef6"}) {
    SCOPED_TRACE(name);
    const std::string folder = base + name;
    ASSERT_TRUE(::CreateDirectoryW(Widen(folder).c_str(), nullptr));
    EXPECT_TRUE(DirectoryExists(folder));
    const std::string file = folder + "\\" + name + ".bin";
    {
      BinaryFile f;
      f.open(file, BinaryFile::Mode::CreateReadWrite);
      f.write("firmware", 8);
    }
    // The system has the file under that name, not under its bytes taken as ANSI.
    EXPECT_NE(::GetFileAttributesW(Widen(file).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(FileExists(file));
    BinaryFile f;
    f.open(file, BinaryFile::Mode::Read);
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, sizeof buf), 8u);
    f.close();
    WriterLock lock;
    EXPECT_NO_THROW(lock.Acquire(file));
    lock.Release();
    EXPECT_TRUE(RemoveFile(file));
    EXPECT_FALSE(FileExists(file));
    // A folder of such a name is taken as writable by trying.
    const WritableFiles files = WritableFilesDir(folder + "\\");
    EXPECT_FALSE(files.perUser) << files.dir;
    EXPECT_TRUE(::RemoveDirectoryW(Widen(folder).c_str())) << "the probe file was left behind";
  }
}

// The path helpers every layer shares, with either separator as Windows takes it.
TEST(Paths, FoldersLeavesAndSeparators) {
  struct Case {
    std::string path, folder, leaf, withSeparator;
  };
  const Case cases[] = {
      {"C:\\fw\\a.hex", "C:\\fw", "a.hex", "C:\\fw\\a.hex\\"},
      {"C:/fw/a.hex", "C:/fw", "a.hex", "C:/fw/a.hex\\"},
      {"C:\\fw\\", "C:\\fw", "", "C:\\fw\\"},
      {"C:/fw/", "C:/fw", "", "C:/fw/"},
      {"a.hex", "", "a.hex", "a.hex\\"},
      {"", "", "", ""},  // the current folder stays the current folder, not a drive's root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOf(c.path), c.folder);
    EXPECT_EQ(LeafOf(c.path), c.leaf);
    EXPECT_EQ(WithSeparator(c.path), c.withSeparator);
  }
  // Names are UTF-8 inside and wide at the system: any script comes back as it went in.
  const std::string name = "C:\\Pr\xc3\xbc" "fung\\\xce\xa9\xe5\x9b\xba.hex";
  EXPECT_EQ(Utf8Name(Utf8Path(name)), name);
}

TEST(Paths, TheFileSystemFindsNamesCaseBlind) {
  TempDir dir;
  fs::create_directories(dir.path / "FW" / "V2");
  WriteFile(dir / "FW\\V2\\fw.bin", "content");
  // Names are left as they are: the file system matches them itself.
  EXPECT_EQ(ResolveCaseBlind(dir / "fw\\v2\\FW.BIN"), dir / "fw\\v2\\FW.BIN");
  EXPECT_TRUE(FileExists(dir / "fw\\v2\\FW.BIN"));
  EXPECT_TRUE(DirectoryExists(dir / "fw\\V2"));
  EXPECT_FALSE(FileExists(dir / "fw\\v2"));
  BinaryFile f;
  f.open(dir / "fw\\v2\\FW.BIN", BinaryFile::Mode::Read);
  char buf[16] = {};
  EXPECT_EQ(f.read(buf, sizeof buf), 7u);
  EXPECT_EQ(std::string(buf, 7), "content");
}

TEST(WriterLock, ASecondHolderIsRefusedAndTheHoldersWritesGoOn) {
  TempDir dir;
  const std::string path = dir / "Capture.txt";
  BinaryFile file;
  file.open(path, BinaryFile::Mode::CreateReadWrite);
  WriterLock first;
  first.Acquire(path);
  WriterLock second;
  EXPECT_EQ(catchText([&] { second.Acquire(path); }), "File access denied");
  // The lock covers no byte of the file: writing through another handle is not refused.
  file.write("line\r\n", 6);
  file.close();
  EXPECT_EQ(ReadFile(path), "line\r\n");
  first.Release();
  EXPECT_EQ(catchText([&] { second.Acquire(path); }), "no error");
}
