// The production line window's core without a toolkit: the operator's choices and what Start
// refuses, then whole runs against simulated modems, tile by tile, with the report of each.
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "drills/DrillSupport.h"
#include "line/Station.h"
#include "platform/Version.h"
#include "support/ReportFields.h"
#include "ui/shared/LineWindowCore.h"

namespace qrv::testsupport {
namespace {

using namespace std::chrono_literals;
using qrv::ui::line::LineWindowCore;
using qrv::ui::line::Tile;
using qrv::ui::line::TileState;
using Json = nlohmann::json;

LineWindowCore::Hooks HooksIn(const TempDir& dir) {
  std::filesystem::create_directories(dir / "dosdevices");
  return {.deviceDirectory = dir / "dosdevices",
          .settingsFile = dir / "lineUP.txt",
          .reportsFolder = dir / "reports",
          .errorBox = [](const std::string& text) { ADD_FAILURE() << "error box: " << text; }};
}

// Polls as the window's timer does until the run has ended.
void RunToTheEnd(LineWindowCore& core, std::chrono::seconds patience = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (core.running() && std::chrono::steady_clock::now() < deadline) {
    core.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(LineWindowCore::kPollMilliseconds));
  }
  ASSERT_FALSE(core.running()) << "the run did not end";
}

const Tile& TileOf(const LineWindowCore& core, int port) {
  for (const Tile& t : core.tiles()) {
    if (t.port == port) return t;
  }
  throw std::out_of_range("no tile for com" + std::to_string(port));
}

TEST(LineCore, TheRangeBoxTakesNumbersRangesAndListsAndRefusesTheRest) {
  TempDir dir;
  struct Case {
    std::string text;
    bool taken;
    std::string range;  // the range box afterwards
  };
  const Case cases[] = {
      {"1-8,12", true, "1-8,12"}, {"3, 1", true, "1,3"},   {"7,8", true, "7,8"}, {"", true, ""},
      {"0", false, "1,2"},        {"1-x", false, "1,2"},   {"300", false, "1,2"},
  };
  for (const Case& c : cases) {
    LineWindowCore core(HooksIn(dir));
    ASSERT_TRUE(core.setRange("1-2"));
    EXPECT_EQ(core.setRange(c.text), c.taken) << c.text;
    EXPECT_EQ(core.rangeText(), c.range) << c.text;
    if (!c.taken) {
      EXPECT_THAT(core.message(), ::testing::StartsWith("Ports: ")) << c.text;
    }
  }
}

TEST(LineCore, ChoicesAreRememberedForTheNextWindow) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 1));
  {
    LineWindowCore core(HooksIn(dir));
    core.setFile(dir / "fw.bin");
    core.setType(1);
    core.setBaud(19200);
    core.setCapture(true);
    core.setPacing(1);
    core.setGap(20);
    ASSERT_TRUE(core.setRange("2-4,30"));
    // A port checked or unchecked in the list, as the window's list does it.
    core.choose(3, false);
    core.choose(9, true);
  }
  LineWindowCore again(HooksIn(dir));
  EXPECT_EQ(again.file(), dir / "fw.bin");
  EXPECT_EQ(again.fileFolder(), dir.path.string());
  EXPECT_EQ(again.type(), 1);
  EXPECT_EQ(again.baud(), 19200);
  EXPECT_TRUE(again.capture());
  EXPECT_EQ(again.pacing(), 1);
  EXPECT_EQ(again.gap(), 20);
  EXPECT_FALSE(again.canSetGap());
  EXPECT_EQ(again.rangeText(), "2,4,9,30");
  // A chosen port the system lacks is in the list, said to be without a device.
  const auto& ports = again.ports();
  const auto com30 = std::find_if(ports.begin(), ports.end(), [](const auto& p) { return p.port == 30; });
  ASSERT_NE(com30, ports.end());
  EXPECT_FALSE(com30->present);
  EXPECT_EQ(com30->label(), "com30  (no device)");
}

// A gap is one of those offered, from the box and from lineUP.txt alike: a value between them
// is taken as the nearest, one beyond them as the largest, one in the file that is not offered
// as none; a pacing the file does not name is the default.
TEST(LineCore, TheGapIsOneOfThoseOffered) {
  TempDir dir;
  LineWindowCore core(HooksIn(dir));
  EXPECT_EQ(core.pacing(), 0);
  EXPECT_EQ(core.gap(), 0);
  EXPECT_TRUE(core.canSetGap());
  const struct {
    int asked, taken;
  } cases[] = {{0, 0}, {7, 5}, {8, 10}, {20, 20}, {50, 50}, {51, 50}, {1000, 50}, {-3, 0}};
  for (const auto& c : cases) {
    core.setGap(c.asked);
    EXPECT_EQ(core.gap(), c.taken) << c.asked;
  }
  const struct {
    const char *pacing, *gap;
    int pacingTaken, gapTaken;
  } files[] = {{"ticks", "10", 1, 10}, {"request", "12", 0, 0}, {"fast", "x", 0, 0}, {"", "50", 0, 50}};
  for (const auto& f : files) {
    WriteFile(dir / "lineUP.txt", std::string("pacing=") + f.pacing + "\r\ngap=" + f.gap + "\r\n");
    LineWindowCore read(HooksIn(dir));
    EXPECT_EQ(read.pacing(), f.pacingTaken) << f.pacing;
    EXPECT_EQ(read.gap(), f.gapTaken) << f.gap;
  }
}

// Windows starting together read their settings and keep them: none rewrites the file at
// start-up (a rewrite would put a new file in its place), and each finds the ports kept.
TEST(LineCore, WindowsStartingTogetherKeepTheirSettings) {
  TempDir dir;
  const LineWindowCore::Hooks hooks = HooksIn(dir);
  const std::string kept = "file=/fw/a.fwb\r\nfolder=/fw\r\ntype=1\r\nbaud=19200\r\ncapture=0\r\nports=3,4\r\n";
  WriteFile(hooks.settingsFile, kept);
  // A rewrite in place keeps the inode but not the time; one renamed over it changes both.
  std::filesystem::last_write_time(hooks.settingsFile, std::filesystem::file_time_type::clock::now() - 1h);
  const auto identity = [&] {
    struct stat st {};
    ::stat(hooks.settingsFile.c_str(), &st);
    return std::make_pair(st.st_ino, std::filesystem::last_write_time(hooks.settingsFile));
  };
  const auto before = identity();
  std::vector<std::string> ranges(4);
  std::vector<std::thread> windows;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    windows.emplace_back([&, i] {
      LineWindowCore core(hooks);
      ranges[i] = core.rangeText();
    });
  }
  for (auto& w : windows) w.join();
  for (const std::string& range : ranges) EXPECT_EQ(range, "3,4");
  EXPECT_EQ(ReadFile(hooks.settingsFile), kept);
  EXPECT_EQ(identity(), before) << "a window rewrote its settings at start-up";
}

// Reading the ports again follows links coming and going and changes no choice; it says whether
// the list changed, so that a window repaints only then.
TEST(LineCore, ReadingThePortsAgainFollowsTheSystemAndKeepsTheChoice) {
  TempDir dir;
  const LineWindowCore::Hooks hooks = HooksIn(dir);
  const auto link = [&](int port) { return dir.path / "dosdevices" / ("com" + std::to_string(port)); };
  std::filesystem::create_symlink("/dev/null", link(3));
  LineWindowCore core(hooks);
  const auto find = [&](int port) -> const qrv::ui::line::PortChoice* {
    for (const auto& p : core.ports()) {
      if (p.port == port) return &p;
    }
    return nullptr;
  };
  core.choose(3, true);
  EXPECT_FALSE(core.refreshPorts()) << "nothing changed";

  std::filesystem::create_symlink("/dev/null", link(5));
  EXPECT_TRUE(core.refreshPorts());
  ASSERT_NE(find(5), nullptr);
  EXPECT_FALSE(find(5)->chosen);
  EXPECT_TRUE(find(3)->chosen);

  std::filesystem::remove(link(3));
  std::filesystem::remove(link(5));
  EXPECT_TRUE(core.refreshPorts());
  EXPECT_EQ(find(5), nullptr) << "a port not chosen leaves with its device";
  ASSERT_NE(find(3), nullptr) << "a chosen port stays, without its device";
  EXPECT_TRUE(find(3)->chosen);
  EXPECT_FALSE(find(3)->present);
  EXPECT_EQ(core.rangeText(), "3");
  EXPECT_FALSE(core.refreshPorts());
}

// The steps from the rows shown to the ports now, applied in order, give the ports now; a row
// whose port stays is never taken out (it keeps its selection), only relabelled when its device
// changed.
TEST(LineCore, RowEditsKeepTheRowsThatStay) {
  using qrv::ui::line::PortChoice;
  using qrv::ui::line::RowEdit;
  const auto ports = [](std::vector<std::pair<int, std::string>> list) {
    std::vector<PortChoice> made;
    for (auto& [port, device] : list) made.push_back({.port = port, .device = device, .present = device != "-"});
    return made;
  };
  struct Case {
    const char* what;
    std::vector<PortChoice> shown, now;
    std::size_t relabels;
  };
  const Case cases[] = {
      {"same", ports({{1, "a"}, {3, "b"}}), ports({{1, "a"}, {3, "b"}}), 0},
      {"from nothing", {}, ports({{1, "a"}, {3, "b"}}), 0},
      {"to nothing", ports({{1, "a"}, {3, "b"}}), {}, 0},
      {"one before, one after", ports({{3, "b"}, {5, "c"}}), ports({{1, "a"}, {3, "b"}, {5, "c"}, {9, "d"}}), 0},
      {"middle goes, one comes", ports({{1, "a"}, {3, "b"}, {5, "c"}}), ports({{1, "a"}, {4, "x"}, {5, "c"}}), 0},
      {"device changes, one gone", ports({{1, "a"}, {3, "b"}, {5, "c"}}), ports({{3, "-"}, {5, "z"}}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PortChoice> rows = c.shown;
    std::size_t removed = 0;
    std::size_t relabelled = 0;
    for (const RowEdit& e : qrv::ui::line::RowEdits(c.shown, c.now)) {
      if (e.kind == RowEdit::Remove) {
        ASSERT_LT(e.row, rows.size());
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(e.row));
        ++removed;
      } else if (e.kind == RowEdit::Insert) {
        ASSERT_LE(e.row, rows.size());
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(e.row), c.now.at(e.choice));
      } else {
        ASSERT_LT(e.row, rows.size());
        EXPECT_EQ(rows[e.row].port, c.now.at(e.choice).port);
        rows[e.row] = c.now.at(e.choice);
        ++relabelled;
      }
    }
    EXPECT_EQ(rows, c.now);
    const auto stays = std::count_if(c.shown.begin(), c.shown.end(), [&](const PortChoice& s) {
      return std::any_of(c.now.begin(), c.now.end(), [&](const PortChoice& n) { return n.port == s.port; });
    });
    EXPECT_EQ(removed, c.shown.size() - static_cast<std::size_t>(stays));
    EXPECT_EQ(relabelled, c.relabels);
  }
}

TEST(LineCore, StartIsRefusedWithOneLineAndNothingRuns) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 1));
  WriteFile(dir / "junk.fwb", "not blocks");
  struct Case {
    std::string file;
    std::string range;
    std::string message;
  };
  const Case cases[] = {
      {"", "1", "Choose a firmware file first."},
      {dir / "gone.bin", "1", "File not found: " + (dir / "gone.bin")},
      {dir / "fw.bin", "", "Choose at least one port."},
      {dir / "fw.bin", "1-33", "Choose at most 32 ports; 33 are chosen."},
      {dir / "junk.fwb", "1", "The firmware file cannot be sent: "},
  };
  for (const Case& c : cases) {
    LineWindowCore core(HooksIn(dir));
    if (!c.file.empty()) core.setFile(c.file);
    ASSERT_TRUE(core.setRange(c.range));
    EXPECT_FALSE(core.start()) << c.message;
    EXPECT_THAT(core.message(), ::testing::StartsWith(c.message));
    EXPECT_FALSE(core.running());
    EXPECT_FALSE(std::filesystem::exists(dir / "reports") && !std::filesystem::is_empty(dir / "reports"));
  }
}

// Firmware in a folder the operator may not write: Start refuses it with the text that the main
// window's box and fwbtool give, naming the folder and the remedy.
TEST(LineCore, FirmwareInAFolderThatMayNotBeWrittenIsRefusedNamingTheFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.path / "ro");
  WriteFile(dir / "ro/fw.bin", RandomImage(2, 1));
  const ReadOnlyFolder readOnly(dir.path / "ro");
  const WithoutRootFilePower asAUser;  // Start converts on this thread
  if (!readOnly.stopsThisThread())
    GTEST_SKIP() << "this user may write into a read-only folder (root whose file power could not be dropped)";
  LineWindowCore core(HooksIn(dir));
  core.setFile(dir / "ro/fw.bin");
  ASSERT_TRUE(core.setRange("1"));
  EXPECT_FALSE(core.start());
  EXPECT_EQ(core.message(), "The firmware file cannot be sent: File access denied: " + (dir / "ro/fw.FWB") +
                                ". Preparing the firmware writes beside it, and its folder " + (dir / "ro") +
                                " may not be written: copy the firmware to a folder you may write and choose it there");
  EXPECT_FALSE(core.running());
}

// Another firmware put in the file's place, as a second operator would.
void ReplaceFirmware(const TempDir& dir, unsigned seed) {
  WriteFile(dir / "other.bin", RandomImage(6, seed));
  std::filesystem::rename(dir / "other.bin", dir / "fw.bin");
  WriteFile(dir / "fw.FWB", "not a block upload file\n");
}

// station= in lineUP.txt, set by hand, names the station in the reports; empty or not printable,
// the host name does. The window keeps the line as it was whenever it rewrites the file.
TEST(LineCore, TheStationSetInTheSettingsFileIsNamedInTheReport) {
  const struct {
    std::string station;
    std::string named;  // in the report
  } cases[] = {{"Linie Süd 3", "Linie Süd 3"}, {"", HostName()}, {"line\t7", HostName()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.station);
    TempDir dir;
    WriteFile(dir / "fw.bin", RandomImage(2, 36));
    const LineWindowCore::Hooks hooks = HooksIn(dir);
    // Port 9 has no modem: the run ends "not opened" at once, and is reported.
    WriteFile(hooks.settingsFile, "file=" + (dir / "fw.bin") + "\r\nports=9\r\nstation=" + c.station + "\r\n");
    LineWindowCore core(hooks);
    core.setType(1);
    core.setBaud(19200);
    EXPECT_THAT(ReadFile(hooks.settingsFile), ::testing::HasSubstr("\r\nstation=" + c.station));
    ASSERT_TRUE(core.start()) << core.message();
    RunToTheEnd(core);
    const Json report = Json::parse(ReadFile(core.lastReport()));
    ExpectReportAsDocumented(report);
    EXPECT_EQ(report.at("station"), c.named);
    EXPECT_EQ(report.at("upload_type"), "BULK");
    EXPECT_EQ(report.at("baud"), 19200);
    EXPECT_EQ(report.at("ports_asked"), "9");
  }
}

// Two good modems, one that answers FAILED and a port without a device: each tile says how its
// port ended, in colour and words, and the report says the same. Repeat failed, once the
// failing modem is mended, runs only the two that did not complete. The firmware replaced as
// soon as Start has been pressed, and again before Repeat failed, reaches no modem: every port
// of the run and of its repeat sends the firmware that was there at Start, and the reports name it.
TEST(LineCore, EachTileSaysHowItsPortEndedAndRepeatFailedRunsTheRestAgain) {
  TempDir dir;
  const std::string image = RandomImage(6, 3);
  WriteFile(dir / "fw.bin", image);
  auto good1 = StartModem(dir, 1, dir / "flash-com1.bin", {"--once"}, "com1.err");
  auto good2 = StartModem(dir, 2, dir / "flash-com2.bin", {"--once"}, "com2.err");
  auto failing = StartModem(dir, 3, dir / "flash-com3.bin", {"--fail-at", "2"}, "com3.err");
  LineWindowCore core(HooksIn(dir));
  core.setFile(dir / "fw.bin");
  ASSERT_TRUE(core.setRange("1-4"));
  ASSERT_TRUE(core.start()) << core.message();
  ReplaceFirmware(dir, 30);
  EXPECT_TRUE(core.running());
  EXPECT_FALSE(core.canStart());
  RunToTheEnd(core);

  const struct {
    int port;
    TileState state;
    const char* words;
  } expected[] = {{1, TileState::Complete, "complete"},
                  {2, TileState::Complete, "complete"},
                  {3, TileState::Failed, "failed"},
                  {4, TileState::NotOpened, "not opened"}};
  for (const auto& e : expected) {
    const Tile& tile = TileOf(core, e.port);
    EXPECT_EQ(tile.state, e.state) << tile.title();
    EXPECT_EQ(tile.stateText(), e.words) << tile.title();
    EXPECT_EQ(tile.colour(), qrv::ui::line::TileColour(e.state)) << tile.title();
  }
  EXPECT_EQ(TileOf(core, 1).blocks, "block 6 of 6");
  EXPECT_EQ(TileOf(core, 1).percent, 100);
  EXPECT_FALSE(TileOf(core, 4).lastText.empty());
  EXPECT_EQ(core.summary(), "2 complete, 1 failed, 1 not opened");
  EXPECT_EQ(ReadFile(dir / "flash-com1.bin"), FlashOf(image));

  ASSERT_FALSE(core.lastReport().empty());
  EXPECT_EQ(core.message(), "Report written: " + core.lastReport());
  const Json report = Json::parse(ReadFile(core.lastReport()));
  ExpectReportAsDocumented(report);
  EXPECT_EQ(report.at("program"), std::string("qrv750-line ") + kVersion);
  EXPECT_EQ(report.at("ports_asked"), "1-4");
  EXPECT_EQ(report.at("upload_type"), "M+C");
  EXPECT_EQ(report.at("baud"), 38400);
  std::map<int, std::string> outcomes;
  for (const Json& p : report.at("ports")) outcomes[p.at("port").get<int>()] = p.at("outcome").get<std::string>();
  EXPECT_EQ(outcomes, (std::map<int, std::string>{{1, "complete"}, {2, "complete"}, {3, "failed"}, {4, "not opened"}}));
  const std::string first = core.lastReport();
  EXPECT_EQ(ReadFile(dir / "flash-com2.bin"), FlashOf(image));

  // Mended: com3 answers well now, and com4 gets its modem; the file is another once more.
  ReplaceFirmware(dir, 31);
  failing.reset();
  auto mended = StartModem(dir, 3, dir / "flash-com3.bin", {"--once"}, "com3-mended.err");
  auto added = StartModem(dir, 4, dir / "flash-com4.bin", {"--once"}, "com4.err");
  ASSERT_TRUE(core.canRepeat());
  ASSERT_TRUE(core.repeatFailed()) << core.message();
  EXPECT_EQ(core.message(), "Repeat failed sends " + (dir / "fw.bin") + " (SHA-256 " +
                                report.at("file_sha256").get<std::string>().substr(0, 16) + "...) as the last run did.");
  EXPECT_EQ(TileOf(core, 1).state, TileState::Complete);  // not run again
  RunToTheEnd(core);
  EXPECT_EQ(core.summary(), "4 complete");
  EXPECT_FALSE(core.canRepeat());
  EXPECT_NE(core.lastReport(), first);
  const Json again = Json::parse(ReadFile(core.lastReport()));
  ExpectReportAsDocumented(again);
  EXPECT_EQ(again.at("ports_asked"), "3,4") << "what Repeat failed asked for";
  ASSERT_EQ(again.at("ports").size(), 2u);
  EXPECT_EQ(again.at("ports")[0].at("port"), 3);
  EXPECT_EQ(again.at("ports")[1].at("port"), 4);
  EXPECT_EQ(again.at("file_sha256"), report.at("file_sha256"));
  EXPECT_EQ(again.at("input_sha256"), report.at("input_sha256"));
  EXPECT_EQ(ReadFile(dir / "flash-com3.bin"), FlashOf(image));
  EXPECT_EQ(ReadFile(dir / "flash-com4.bin"), FlashOf(image));
}

// Two windows sharing one reports folder, started in the same second: each run gets a report of
// its own, whole, and neither takes the other's name.
TEST(LineCore, TwoWindowsStartedTogetherWriteTwoWholeReports) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(3, 5));
  auto modems = StartModems(dir, 2, 1, {});
  LineWindowCore::Hooks hooks = HooksIn(dir);
  LineWindowCore first(hooks);
  hooks.settingsFile = dir / "lineUP-second.txt";
  LineWindowCore second(hooks);
  for (auto [core, range] : {std::pair{&first, "1"}, std::pair{&second, "2"}}) {
    core->setFile(dir / "fw.bin");
    ASSERT_TRUE(core->setRange(range));
  }
  ASSERT_TRUE(first.start()) << first.message();
  ASSERT_TRUE(second.start()) << second.message();
  RunToTheEnd(first);
  RunToTheEnd(second);
  ASSERT_NE(first.lastReport(), second.lastReport());
  int port = 1;
  for (const std::string& path : {first.lastReport(), second.lastReport()}) {
    const Json report = Json::parse(ReadFile(path));
    ASSERT_EQ(report.at("ports").size(), 1u) << path;
    EXPECT_EQ(report.at("ports")[0].at("port"), port++) << path;
    EXPECT_EQ(report.at("ports")[0].at("outcome"), "complete") << path;
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "reports")) names.push_back(e.path().extension().string());
  EXPECT_EQ(names, (std::vector<std::string>{".json", ".json"})) << "only the two reports are left";
}

// Stop ends every port, a silent one included; the ports end "stopped" and the report is written.
TEST(LineCore, StopEndsEveryPortAndTheReportIsWritten) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(40, 4));
  auto paced = StartModem(dir, 1, dir / "flash-com1.bin", {"--baud", "19200"}, "com1.err");
  auto silent = StartModem(dir, 2, dir / "flash-com2.bin", {"--silent-after", "1"}, "com2.err");
  LineWindowCore core(HooksIn(dir));
  core.setFile(dir / "fw.bin");
  ASSERT_TRUE(core.setRange("1,2"));
  ASSERT_TRUE(core.start()) << core.message();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (TileOf(core, 1).blocks.empty() && std::chrono::steady_clock::now() < deadline) {
    core.poll();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(TileOf(core, 1).blocks.empty()) << "no block went";
  core.stop();
  RunToTheEnd(core, 10s);
  EXPECT_EQ(TileOf(core, 1).stateText(), "stopped");
  EXPECT_EQ(TileOf(core, 2).stateText(), "stopped");
  EXPECT_EQ(core.summary(), "2 stopped");
  const Json report = Json::parse(ReadFile(core.lastReport()));
  EXPECT_EQ(report.at("ports")[0].at("outcome"), "interrupted");
  EXPECT_TRUE(core.canRepeat());
}

}  // namespace
}  // namespace qrv::testsupport
