// The platform layer's behaviour that is the same on every platform.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "FileErrorText.h"
#include "platform/BinaryFile.h"
#include "platform/EventPump.h"
#include "platform/FileError.h"
#include "platform/TextReader.h"
#include "platform/WholeFile.h"
#include "platform/WriterLock.h"
#include "support/TempFiles.h"

namespace fs = std::filesystem;
using namespace qrv;
using testsupport::TempDir;
using testsupport::WriteFile;

using test::catchText;

TEST(BinaryFile, PositionsReadsAndWritesByByteOffset) {
  TempDir dir;
  BinaryFile f;
  f.open(dir / "img", BinaryFile::Mode::CreateReadWrite);
  f.write("abcdef", 6);
  f.seek(2);
  f.write("XY", 2);
  f.seek(10);  // beyond the end: the gap reads back as zeros
  f.write("Z", 1);
  EXPECT_EQ(f.size(), 11);
  f.seek(0);
  char buf[16] = {};
  EXPECT_EQ(f.read(buf, sizeof buf), 11u);
  EXPECT_EQ(std::string(buf, 11), std::string("abXYef\0\0\0\0Z", 11));
  EXPECT_EQ(f.read(buf, 4), 0u);  // at the end: nothing, no error
  EXPECT_EQ(catchText([&] { f.seek(BinaryFile::kMaxOffset + 1); }), "I/O error 22");
  EXPECT_EQ(catchText([&] { f.seek(-1); }), "I/O error 22");
  f.close();
  EXPECT_EQ(catchText([&] { f.read(buf, 1); }), "File not open");
}

TEST(BinaryFile, CreateReplacesAnExistingFile) {
  TempDir dir;
  WriteFile(dir / "old", "previous content");
  BinaryFile f;
  f.open(dir / "old", BinaryFile::Mode::CreateReadWrite);
  EXPECT_EQ(f.size(), 0);
}

// A file of the user's own to add to: made when missing, opened as it is when there (nothing cut),
// and a folder there is refused.
TEST(BinaryFile, AnOwnFileIsMadeOrOpenedWhole) {
  TempDir dir;
  const std::string path = dir / "Capture.txt";
  BinaryFile f;
  f.open(path, BinaryFile::Mode::OwnFile);
  f.write("first\n", 6);
  f.close();
  f.open(path, BinaryFile::Mode::OwnFile);
  EXPECT_EQ(f.size(), 6);
  f.seek(f.size());
  f.write("second\n", 7);
  f.close();
  EXPECT_EQ(testsupport::ReadFile(path), "first\nsecond\n");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(catchText([&] { f.open(dir / "folder", BinaryFile::Mode::OwnFile); }), "File access denied");
}

TEST(BinaryFile, TruncateTakesBackWhatWasWrittenBeyondASize) {
  TempDir dir;
  BinaryFile f;
  f.open(dir / "ledger.csv", BinaryFile::Mode::OwnFile);
  f.write("kept\nhalf a li", 15);
  f.truncate(5);
  EXPECT_EQ(f.size(), 5);
  EXPECT_EQ(f.position(), 15);  // the position stays where the write left it
  f.seek(f.size());
  f.write("next\n", 5);
  f.close();
  EXPECT_EQ(testsupport::ReadFile(dir / "ledger.csv"), "kept\nnext\n");
}

// A file that several programs add to in turn: a lock held for a moment is waited for, one held
// for longer than the patience is refused as it is without waiting.
TEST(WriterLock, AWaitingHolderGetsTheLockOnceItIsLetGo) {
  TempDir dir;
  const std::string path = dir / "ledger.csv";
  testsupport::WriteFile(path, "");
  WriterLock first;
  first.Acquire(path);
  WriterLock second;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(catchText([&] { second.AcquireWaiting(path, std::chrono::milliseconds(100)); }), "File access denied");
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.Release();
  });
  EXPECT_EQ(catchText([&] { second.AcquireWaiting(path, std::chrono::seconds(30)); }), "no error");
  release.join();
  // Now the second holds it.
  EXPECT_EQ(catchText([&] { first.Acquire(path); }), "File access denied");
}

// A temporary file's name says which process made it, so that what a killed run left is told
// from what a running one still uses: this process has not ended; the one that had its number
// and another start time has (its number taken again since); another machine's, or a name not of
// this form, is never taken for ended.
TEST(Leftovers, TheMakersTagSaysWhetherItHasEnded) {
  const Maker& me = ThisMaker();
  EXPECT_FALSE(MakerEnded(MakerTag(me)));
  Maker before = me;
  before.start += 1;
  EXPECT_TRUE(MakerEnded(MakerTag(before)));
  Maker elsewhere = before;
  elsewhere.host += "-other";
  EXPECT_FALSE(MakerEnded(MakerTag(elsewhere)));
  const std::string odd[] = {"", "1-2-3", "x-0-1-2", MakerTag(before) + "-5"};
  for (const std::string& tag : odd) EXPECT_FALSE(MakerEnded(tag)) << tag;
}

// Making a temporary file beside a file removes what ended makers left there, and nothing else:
// not a running maker's, not another machine's, not a file that only looks like one.
TEST(Leftovers, ATemporaryFileBesideRemovesWhatEndedMakersLeft) {
  TempDir dir;
  Maker ended = ThisMaker();
  ended.start += 1;
  Maker elsewhere = ended;
  elsewhere.host += "-other";
  const std::string report = dir / "report.json";
  const std::string left = report + "." + MakerTag(ended) + "-0a0b0c0d.tmp";
  const std::string kept[] = {
      report + "." + MakerTag(ThisMaker()) + "-0a0b0c0d.tmp",      // a running maker's
      report + "." + MakerTag(elsewhere) + "-0a0b0c0d.tmp",       // another machine's
      dir / "other.json." + MakerTag(ended) + "-0a0b0c0d.txt",    // no temporary file
      dir / "notes.tmp",
      report + ".0a0b0c0d.tmp",                                  // an earlier version's, maker unknown
  };
  WriteFile(left, "half a report");
  for (const std::string& k : kept) WriteFile(k, "kept");
  fs::create_directory(dir / ("folder." + MakerTag(ended) + "-0a0b0c0d.tmp"));

  BinaryFile file;
  const std::string made = CreateTemporaryBeside(report, file);
  EXPECT_TRUE(made.starts_with(report + "." + MakerTag(ThisMaker()) + "-")) << made;
  EXPECT_TRUE(made.ends_with(".tmp")) << made;
  EXPECT_FALSE(fs::exists(left));
  for (const std::string& k : kept) EXPECT_TRUE(fs::exists(k)) << k;
  EXPECT_TRUE(fs::is_directory(dir / ("folder." + MakerTag(ended) + "-0a0b0c0d.tmp")));
  EXPECT_TRUE(fs::exists(made)) << "its own is no leftover";
}

TEST(TextReader, LineEndsAndCtrlZ) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"cr only", "a\rb\rc", {"a", "b", "c"}},
      {"lf only", "a\nb\n", {"a", "b"}},
      {"empty lines", "\r\n\r\nx", {"", "", "x"}},
      {"cr then lf then lf", "a\r\n\nb", {"a", "", "b"}},
      {"ctrl-z ends the text", std::string("a\r\nb\x1a\r\nc\r\n"), {"a", "b"}},
      {"ctrl-z at the start", std::string("\x1a" "a\r\n"), {}},
      {"nul bytes kept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"empty file", "", {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir / "t.txt", c.text);
    TextReader r;
    r.open(dir / "t.txt");
    std::vector<std::string> got;
    std::string line;
    while (r.readLine(line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_TRUE(r.atEnd()) << c.name;
  }
}

TEST(TextReader, LinesLongerThanTheBufferAndCrLfAcrossItsEdge) {
  TempDir dir;
  std::string longLine(200000, 'q');
  std::string text = longLine + "\r\n" + std::string(65535 - 1, 'r') + "\r\nend";
  WriteFile(dir / "t.txt", text);
  TextReader r;
  r.open(dir / "t.txt");
  std::string line;
  ASSERT_TRUE(r.readLine(line));
  EXPECT_EQ(line, longLine);
  ASSERT_TRUE(r.readLine(line));
  EXPECT_EQ(line.size(), 65534u);
  ASSERT_TRUE(r.readLine(line));
  EXPECT_EQ(line, "end");
  EXPECT_FALSE(r.readLine(line));
}

// A bounded read says a line is too long as soon as it is, keeping only its first characters,
// whether or not the line ever ends; lines up to the bound read as they are.
TEST(TextReader, ABoundedReadStopsAtALineTooLong) {
  TempDir dir;
  const struct {
    const char* what;
    std::string text;
    std::vector<TextReader::Line> reads;
    std::string last;  // the line after the last read
  } cases[] = {
      {"lines up to the bound", "abcd\r\nef\r\n", {TextReader::Line::Read, TextReader::Line::Read, TextReader::Line::End}, ""},
      {"a line one longer", "abcd\r\nvwxyz\r\nx", {TextReader::Line::Read, TextReader::Line::TooLong}, "vwxy"},
      {"no line end at all", std::string(300000, 'q'), {TextReader::Line::TooLong}, "qqqq"},
      {"the bound at the end of the file", "abcd", {TextReader::Line::Read, TextReader::Line::End}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "t.txt", c.text);
    TextReader r;
    r.open(dir / "t.txt");
    std::string line;
    for (TextReader::Line expected : c.reads) {
      EXPECT_EQ(r.readLine(line, 4), expected);
      EXPECT_LE(line.size(), 4u);
    }
    EXPECT_EQ(line, c.last);
  }
}

TEST(EventPump, HandlerRunsOnTheOwningThreadAndTheCallerWaitsForIt) {
  QueuedEventPump pump;
  std::thread::id ranOn;
  bool returned = false;
  std::thread poster([&] {
    std::stop_source never;
    EXPECT_TRUE(pump.invokeAndWait([&] { ranOn = std::this_thread::get_id(); }, never.get_token()));
    returned = true;
  });
  while (!pump.waitForPending(50)) {
  }
  pump.processEvents();
  poster.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(EventPump, StopReleasesAWaitingPosterWithoutRunningTheHandler) {
  QueuedEventPump pump;
  std::stop_source stop;
  bool ran = false;
  bool result = true;
  std::thread poster([&] { result = pump.invokeAndWait([&] { ran = true; }, stop.get_token()); });
  while (!pump.waitForPending(50)) {
  }
  stop.request_stop();
  poster.join();
  pump.processEvents();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
}
