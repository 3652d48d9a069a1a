// The files around a line's run: the firmware converted and taken once for every port, and the
// report put in place whole, only when the run ends, never over anything that is not its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <optional>
#include <thread>

#include "line/FileDigest.h"
#include "line/RunFiles.h"
#include "platform/FileError.h"
#include "support/TempFiles.h"
#include "support/TestSupport.h"
#include "support/UploadFiles.h"

namespace qrv::testsupport {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// One byte at 0x1234, and the end.
const std::string kHex = ":0112340000B9\r\n:00000001FF\r\n";

PortResult EndedPort(int port, Outcome outcome) {
  PortResult r;
  r.port = port;
  r.outcome = outcome;
  r.device = "/dev/pts/" + std::to_string(port);
  r.texts = {OutcomeText(outcome)};
  return r;
}

RunFacts Facts(const std::string& file) {
  RunFacts facts;
  facts.file = file;
  facts.baud = 38400;
  facts.started = std::chrono::system_clock::now();
  return facts;
}

// The ports' outcomes as the report at `path` gives them.
std::vector<std::string> Outcomes(const std::string& path) {
  const Json report = Json::parse(ReadFile(path));
  std::vector<std::string> outcomes;
  for (const Json& port : report.at("ports")) outcomes.push_back(port.at("outcome"));
  return outcomes;
}

// The names in a directory, in order.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<const FirmwareSnapshot> Snapshot(const std::string& file) {
  const OrRefusal<std::shared_ptr<const FirmwareSnapshot>> taken = FirmwareSnapshot::Take(file, 38400, [](const std::string&) {});
  if (!taken) ADD_FAILURE() << *taken.refusal();
  return taken ? *taken : nullptr;
}

// The report of the last run stays as it was until write(); then the whole new one is in its
// place, once: a later write (a second stop request after the run's end) changes nothing.
TEST(ReportFile, PutsTheWholeReportInPlaceOnlyAtWrite) {
  TempDir dir;
  const std::string path = dir / "report.json";
  WriteFile(path, "the last run's report\n");
  WriteFile(dir / "fw.FWB", SoundUploadFile(3));
  const auto firmware = Snapshot(dir / "fw.FWB");
  ASSERT_TRUE(firmware);
  {
    ReportFile report(path, Facts(dir / "fw.FWB"));
    EXPECT_EQ(Names(dir).size(), 3u) << "the file beside it is made at once";
    report.setFirmware(*firmware);
    EXPECT_EQ(ReadFile(path), "the last run's report\n");
    report.write({EndedPort(1, Outcome::Complete), EndedPort(2, Outcome::Failed)});
    report.write({EndedPort(1, Outcome::Interrupted)});
  }
  const Json written = Json::parse(ReadFile(path));
  const std::string fwb = SoundUploadFile(3);
  EXPECT_EQ(written.at("image_sum"), fwb.substr(fwb.size() - 4));
  EXPECT_EQ(written.at("block_count"), 3);
  EXPECT_EQ(written.at("file_sha256"), FileSha256(dir / "fw.FWB"));
  EXPECT_EQ(written.at("file"), dir / "fw.FWB");
  EXPECT_THAT(Outcomes(path), ElementsAre("complete", "failed"));
  EXPECT_THAT(Names(dir), ElementsAre("fw.FWB", "report.json"));
}

// A report never written (a run that never ended: killed, or refused before it began) leaves
// the last run's report, and no file beside it.
TEST(ReportFile, NeverWrittenLeavesTheLastReportAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "report.json";
  WriteFile(path, "the last run's report\n");
  { ReportFile report(path, Facts(dir / "fw.FWB")); }
  EXPECT_EQ(ReadFile(path), "the last run's report\n");
  EXPECT_THAT(Names(dir), ElementsAre("report.json"));
}

// No path, no report: nothing is made, and write() is no error.
TEST(ReportFile, AnEmptyPathWritesNothing) {
  TempDir dir;
  ReportFile report("", Facts(dir / "fw.FWB"));
  report.write({EndedPort(1, Outcome::Complete)});
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// A place the report cannot go is known at once, before any port opens.
TEST(ReportFile, APlaceItCannotGoIsRefusedAtOnce) {
  TempDir dir;
  EXPECT_THROW(ReportFile(dir / "no-such-dir/report.json", Facts(dir / "fw.FWB")), FileError);
}

// The run's end and a second stop request may write at the same moment, from two threads: the
// report is one of them, whole, and is written once.
TEST(ReportFile, TwoWritersAtOnceLeaveOneWholeReport) {
  TempDir dir;
  const std::string path = dir / "report.json";
  ReportFile report(path, Facts(dir / "fw.FWB"));
  std::thread end([&] { report.write({EndedPort(1, Outcome::Complete), EndedPort(2, Outcome::Complete)}); });
  std::thread stop([&] { report.write({EndedPort(1, Outcome::Interrupted), EndedPort(2, Outcome::Interrupted)}); });
  end.join();
  stop.join();
  const std::vector<std::string> outcomes = Outcomes(path);
  EXPECT_THAT(outcomes, ::testing::AnyOf(ElementsAre("complete", "complete"), ElementsAre("interrupted", "interrupted")));
  EXPECT_THAT(Names(dir), ElementsAre("report.json"));
}

// Two runs that name the same report (two stations' scripts, one shared name) each write a file
// of their own beside it: the report is one of them, whole, and nothing is left beside it.
TEST(ReportFile, TwoRunsWithOneReportNameLeaveOneWholeReport) {
  TempDir dir;
  const std::string path = dir / "report.json";
  ReportFile first(path, Facts(dir / "a.FWB"));
  ReportFile second(path, Facts(dir / "b.FWB"));
  EXPECT_EQ(Names(dir).size(), 2u) << "two files beside it, one each";
  std::thread one([&] { first.write({EndedPort(1, Outcome::Complete)}); });
  std::thread two([&] { second.write({EndedPort(1, Outcome::Failed), EndedPort(2, Outcome::Failed)}); });
  one.join();
  two.join();
  const std::vector<std::string> outcomes = Outcomes(path);
  EXPECT_THAT(outcomes, ::testing::AnyOf(ElementsAre("complete"), ElementsAre("failed", "failed")));
  EXPECT_THAT(Names(dir), ElementsAre("report.json"));
}

// What stands where the report's file would have gone in an earlier version (REPORT.tmp) is
// never written through: a link there to the firmware leaves the firmware as it was.
TEST(ReportFile, ALinkPlantedBesideItIsNeverFollowed) {
  TempDir dir;
  const std::string path = dir / "report.json";
  WriteFile(dir / "fw.FWB", SoundUploadFile(2));
  fs::create_symlink(dir.path / "fw.FWB", path + ".tmp");
  {
    ReportFile report(path, Facts(dir / "fw.FWB"));
    report.write({EndedPort(1, Outcome::Complete)});
  }
  EXPECT_EQ(ReadFile(dir / "fw.FWB"), SoundUploadFile(2));
  EXPECT_TRUE(fs::is_symlink(path + ".tmp"));
  EXPECT_THAT(Outcomes(path), ElementsAre("complete"));
}

// A disk that fills during the run: write() says so, and no half report is left beside the
// last one.
TEST(ReportFile, AWriteThatFailsLeavesNothingBesideTheLastReport) {
  TempDir dir;
  const std::string path = dir / "report.json";
  WriteFile(path, "the last run's report\n");
  ReportFile report(path, Facts(dir / "fw.FWB"));
  {
    const FileSizeLimit full(0);  // files may be created but not grown
    EXPECT_THROW(report.write({EndedPort(1, Outcome::Complete)}), FileError);
  }
  EXPECT_EQ(ReadFile(path), "the last run's report\n");
  EXPECT_THAT(Names(dir), ElementsAre("report.json"));
}

// Reports that replace nothing (the line window's): two runs that started in the same second
// both keep their report, and one that is there already (an earlier run's, or anything else) is
// never replaced. Until then only the files beside them are there, no empty report.
TEST(ReportFile, PlacedAtAFreeNameTwoRunsOfOneSecondKeepBoth) {
  TempDir dir;
  WriteFile(dir / "line.json", "an earlier report\n");
  ReportFile first(dir / "line.json", Facts(dir / "a.FWB"), ReportFile::Placing::FreeName);
  ReportFile second(dir / "line.json", Facts(dir / "b.FWB"), ReportFile::Placing::FreeName);
  for (const std::string& name : Names(dir)) {
    EXPECT_TRUE(name == "line.json" || name.ends_with(".tmp")) << name;
  }
  std::thread one([&] { first.write({EndedPort(1, Outcome::Complete)}); });
  std::thread two([&] { second.write({EndedPort(2, Outcome::Failed)}); });
  one.join();
  two.join();
  EXPECT_THAT((std::vector<std::string>{first.path(), second.path()}),
              ::testing::UnorderedElementsAre(dir / "line-2.json", dir / "line-3.json"));
  EXPECT_THAT(Outcomes(first.path()), ElementsAre("complete"));
  EXPECT_THAT(Outcomes(second.path()), ElementsAre("failed"));
  EXPECT_EQ(ReadFile(dir / "line.json"), "an earlier report\n");
  EXPECT_THAT(Names(dir), ElementsAre("line-2.json", "line-3.json", "line.json"));
}

// What a report may not be: a directory, the firmware and the files its conversion writes, and
// whatever else the caller names as the run's (a capture file, a port's link and its device);
// the same file under another name (a link, another case) counts as that file.
TEST(ReportFile, NothingOfTheRunMayBecomeTheReport) {
  TempDir dir;
  WriteFile(dir / "fw.hex", kHex);
  WriteFile(dir / "Capture-com1.txt", "capture\n");
  fs::create_directory(dir.path / "dosdevices");
  fs::create_symlink("/dev/null", dir.path / "dosdevices" / "com2");
  fs::create_symlink(dir.path / "fw.hex", dir.path / "link-to-firmware");
  std::vector<std::string> taken = FirmwareFilesOf(dir / "fw.hex");
  taken.push_back(dir / "Capture-com1.txt");
  taken.push_back(dir / "dosdevices/com2");
  struct Case {
    std::string report;
    std::string says;  // empty: allowed
  };
  const Case cases[] = {
      {dir / "report.json", ""},
      {dir / "dosdevices", "is a directory"},
      {dir / "fw.hex", "would replace " + (dir / "fw.hex")},
      {dir / "FW.HEX", "would replace " + (dir / "fw.hex")},
      {dir / "link-to-firmware", "would replace " + (dir / "fw.hex")},
      {dir / "fw.FWB", "would replace " + (dir / "fw.FWB")},
      {dir / "fw.BIN", "would replace " + (dir / "fw.BIN")},
      {dir / "Capture-com1.txt", "would replace " + (dir / "Capture-com1.txt")},
      {dir / "dosdevices/com2", "would replace " + (dir / "dosdevices/com2")},
      {"/dev/null", "would replace " + (dir / "dosdevices/com2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const std::optional<std::string> refusal = ReportRefusal(c.report, taken);
    if (c.says.empty()) EXPECT_EQ(refusal, std::nullopt);
    else EXPECT_THAT(refusal.value_or(""), HasSubstr(c.says));
  }
}

// The snapshot is the one copy the ports send: its digests and counts are of the bytes it holds,
// the chosen file's own digest is of what the conversion read, and nothing done to the files
// after it was taken reaches it. Its private copy goes with it.
TEST(FirmwareSnapshot, IsTheOneCopyThatEveryPortSends) {
  struct Case {
    std::string file;
    std::string content;
    std::string uploadFile;
  };
  const Case cases[] = {
      {"ready.fwb", SoundUploadFile(3), "ready.fwb"},
      {"fw.hex", kHex, "fw.FWB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    WriteFile(dir / c.file, c.content);
    auto snapshot = Snapshot(dir / c.file);
    ASSERT_TRUE(snapshot);
    const std::string sent = ReadFile(dir / c.uploadFile);
    EXPECT_EQ(snapshot->uploadFile(), dir / c.uploadFile);
    EXPECT_EQ(ReadFile(snapshot->path()), sent);
    EXPECT_EQ(snapshot->sha256(), FileSha256(dir / c.uploadFile));
    EXPECT_EQ(snapshot->inputSha256(), FileSha256(dir / c.file));
    EXPECT_EQ(snapshot->imageSum(), sent.substr(sent.size() - 4));
    EXPECT_EQ(snapshot->blockCount(), static_cast<int>(sent.size() / 1031));
    // The operator's files replaced after it was taken: the snapshot holds what it took.
    WriteFile(dir / c.uploadFile, SoundUploadFile(5, 7));
    WriteFile(dir / c.file, SoundUploadFile(5, 7));
    EXPECT_EQ(ReadFile(snapshot->path()), sent);
    const fs::path folder = fs::path(snapshot->path()).parent_path();
    EXPECT_NE(folder, dir.path);
    snapshot.reset();
    EXPECT_FALSE(fs::exists(folder)) << "the private copy is left behind";
  }
}

// Firmware of no block is refused before any port opens: its upload would only erase the modem.
// So is an entry that is no file, said as such (a named pipe without waiting for a writer).
TEST(FirmwareSnapshot, NoBlockAndNoFileAreRefusedBeforeAnyPort) {
  TempDir dir;
  WriteFile(dir / "blank.bin", std::string(4096, '\xFF'));
  WriteFile(dir / "empty.fwb", "0000");
  WriteFile(dir / "blank.hex", ":01000000FF00\r\n:00000001FF\r\n");
  fs::create_directory(dir.path / "folder.hex");
  ASSERT_EQ(::mkfifo((dir / "pipe.hex").c_str(), 0600), 0);
  const struct {
    const char* file;
    std::string says;
  } cases[] = {
      {"blank.bin", " holds no firmware: every block is blank; nothing was sent"},
      {"empty.fwb", " holds no firmware: every block is blank; nothing was sent"},
      {"blank.hex", " holds no firmware: every block is blank; nothing was sent"},
      {"folder.hex", " is a directory, not a firmware file"},
      {"pipe.hex", " is a named pipe (FIFO), not a firmware file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(FirmwareSnapshot::Take(dir / c.file, 38400, [](const std::string&) {}).refusal(), dir / c.file + c.says);
  }
}

// Data of a HEX file beyond the flash are said once among the lines shown, and the snapshot
// keeps their count for a front end that shows only its last line.
TEST(FirmwareSnapshot, DataBeyondTheFlashAreSaidOnce) {
  TempDir dir;
  WriteFile(dir / "far.hex", ":0112340000B9\r\n:020000040040BA\r\n:02001000ABCD76\r\n:00000001FF\r\n");
  std::vector<std::string> shown;
  const auto taken = FirmwareSnapshot::Take(dir / "far.hex", 38400, [&](const std::string& line) { shown.push_back(line); });
  ASSERT_TRUE(taken) << *taken.refusal();
  const std::shared_ptr<const FirmwareSnapshot>& snapshot = *taken;
  EXPECT_EQ(snapshot->bytesBeyondImage(), 2u);
  EXPECT_EQ(snapshot->blockCount(), 1);
  const std::string warning =
      "Warning: " + dir / "far.hex" + " holds 2 bytes of data beyond the 4 MiB flash, which are not uploaded";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), warning), 1) << ::testing::PrintToString(shown);
  WriteFile(dir / "fw.hex", kHex);
  EXPECT_EQ(Snapshot(dir / "fw.hex")->bytesBeyondImage(), 0u);
}

// A HEX file's snapshot says what its conversion made; a file that does not convert gives none,
// with the conversion's refusal as its one line, and leaves nothing beside it.
TEST(FirmwareSnapshot, SaysWhatTheConversionMadeOrWhyItMadeNothing) {
  TempDir dir;
  WriteFile(dir / "fw.hex", kHex);
  std::vector<std::string> shown;
  const auto taken = FirmwareSnapshot::Take(dir / "fw.hex", 38400, [&](const std::string& line) { shown.push_back(line); });
  ASSERT_TRUE(taken) << *taken.refusal();
  EXPECT_EQ((*taken)->uploadFile(), dir / "fw.FWB");
  EXPECT_THAT(shown, ::testing::Contains("Data file conversion complete, chksums: FF01"));

  const struct {
    const char* file;
    std::string content;
    std::string says;  // after the folder, for a refusal naming the file
    bool namesFile;
  } cases[] = {
      {"bad.hex", ":0100000055AA\r\n:ZZ00100001\r\n", "bad.hex line 2: 'ZZ' is not a valid hexadecimal number", true},
      {"fw.txt", "not firmware", "Unexpected file extension (TXT), choose another file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir other;
    WriteFile(other / c.file, c.content);
    EXPECT_EQ(FirmwareSnapshot::Take(other / c.file, 38400, [](const std::string&) {}).refusal(),
              c.namesFile ? other / c.says : c.says);
    EXPECT_EQ(Names(other), std::vector<std::string>{c.file});
  }
}

// A block upload file unfit for upload is refused once, naming the operator's file, not the copy.
TEST(FirmwareSnapshot, ADamagedFileIsRefusedNamingTheOperatorsFile) {
  TempDir dir;
  std::string damaged = SoundUploadFile(3);
  damaged[1031 + 100] ^= 1;
  WriteFile(dir / "bad.fwb", damaged);
  EXPECT_THAT(FirmwareSnapshot::Take(dir / "bad.fwb", 38400, [](const std::string&) {}).refusal(),
              ::testing::Optional(HasSubstr(dir / "bad.fwb")));
}

}  // namespace
}  // namespace qrv::testsupport
