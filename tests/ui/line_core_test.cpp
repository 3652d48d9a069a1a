// The production line window's core without a toolkit: the operator's choices and what Start
// refuses, then whole runs against simulated modems, tile by tile, with the report of each.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "drills/DrillSupport.h"
#include "line/Ledger.h"
#include "line/Station.h"
#include "line/Units.h"
#include "platform/Version.h"
#include "support/Loopback.h"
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
    std::string range;    // the range box afterwards
    std::string message;  // the message line: what was refused, named
  };
  const std::string number = "Ports: port must be a number from 1 to 255 or a range such as 1-4, not ";
  const Case cases[] = {
      {"1-8,12", true, "1-8,12", ""},
      {"3, 1", true, "1,3", ""},
      {"7,8", true, "7,8", ""},
      {"", true, "", ""},
      {"0", false, "1,2", number + "0"},
      {"1-x", false, "1,2", number + "1-x"},
      {"300", false, "1,2", number + "300"},
      {"1,,2", false, "1,2", "Ports: 1,,2: an empty item between commas"},
      {"1, ,2", false, "1,2", "Ports: 1,,2: an empty item between commas"},
      {"5,", false, "1,2", "Ports: 5,: an empty item after the last comma"},
      {"6-4", false, "1,2", "Ports: port range 6-4 runs backwards"},
      {"3,3", false, "1,2", "Ports: port 3 is named twice"},
  };
  for (const Case& c : cases) {
    LineWindowCore core(HooksIn(dir));
    ASSERT_TRUE(core.setRange("1-2"));
    EXPECT_EQ(core.setRange(c.text), c.taken) << c.text;
    EXPECT_EQ(core.rangeText(), c.range) << c.text;
    EXPECT_EQ(core.message(), c.message) << c.text;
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
    EXPECT_EQ(core.giveUpMinutes(), 0) << "off by default";
    core.setGiveUpMinutes(45);
    EXPECT_FALSE(core.stationMode()) << "batch by default";
    EXPECT_FALSE(core.canSetArmOnReturn()) << "for station mode only";
    core.setMode(1);
    core.setArmOnReturn(true);
  }
  LineWindowCore again(HooksIn(dir));
  EXPECT_EQ(again.giveUpMinutes(), 45);
  EXPECT_EQ(again.mode(), 1);
  EXPECT_TRUE(again.stationMode());
  EXPECT_TRUE(again.armOnReturn());
  EXPECT_TRUE(again.canSetArmOnReturn());
  EXPECT_TRUE(again.unitBoxKeepsFocus());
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

// The choices are written on a thread of their own: however fast they come, the file holds the
// last of each once the window has closed, the one made just before closing included, in the
// file's own lines.
TEST(LineCore, EveryChoiceIsInTheSettingsFileOnceTheWindowHasClosed) {
  TempDir dir;
  const LineWindowCore::Hooks hooks = HooksIn(dir);
  for (int round = 0; round < 3; ++round) {
    const bool capture = round % 2 == 0;
    const auto expected = [&] {
      return "file=" + (dir / ("fw" + std::to_string(round) + ".bin")) + "\r\nfolder=" + dir.path.string() +
             "\r\ntype=1\r\nbaud=19200\r\ncapture=" + (capture ? "1" : "0") +
             "\r\npacing=ticks\r\ngap=30\r\nports=3-5\r\nstation=\r\nreports=\r\ngiveup=2\r\nunitrequired=0\r\nmode=batch\r\narmonreturn=0\r\n";
    };
    {
      LineWindowCore core(hooks);
      core.setFile(dir / ("fw" + std::to_string(round) + ".bin"));
      core.setType(1);
      core.setBaud(19200);
      core.setPacing(1);
      core.setGap(30);
      ASSERT_TRUE(core.setRange("3-5"));
      core.setGiveUpMinutes(5);
      // The operator clicking the Capture box again and again, faster than a file is synced.
      for (int click = 0; click < 41; ++click) core.setCapture(click % 2 == 0);
      core.setCapture(capture);
      core.setGiveUpMinutes(2);  // the last, as the window closes
      if (round == 1) {
        // The session's end: the process may be ended as soon as finish() returns.
        core.finish();
        EXPECT_EQ(ReadFile(hooks.settingsFile), expected()) << "finish() left a choice unwritten";
      }
    }
    EXPECT_EQ(ReadFile(hooks.settingsFile), expected()) << "round " << round;
    LineWindowCore again(hooks);
    EXPECT_EQ(again.capture(), capture) << "round " << round;
    EXPECT_EQ(again.giveUpMinutes(), 2) << "round " << round;
  }
}

// A settings file that cannot be written is said on the message line, with its cause; the choice
// holds for the window's runs and is written once the file can be.
TEST(LineCore, ASettingsFileThatCannotBeWrittenIsSaid) {
  TempDir dir;
  LineWindowCore::Hooks hooks = HooksIn(dir);
  hooks.settingsFile = dir / "gone/lineUP.txt";  // a folder not there (a share not connected)
  LineWindowCore core(hooks);
  core.setCapture(true);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool changed = false;
  while (core.message().empty() && std::chrono::steady_clock::now() < deadline) {
    changed = core.poll();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(changed) << "poll() did not say the message changed";
  EXPECT_THAT(core.message(), ::testing::StartsWith("The choices could not be saved in " + hooks.settingsFile + ": "));
  EXPECT_THAT(core.message(), ::testing::EndsWith(". They hold until the window closes."));
  EXPECT_TRUE(core.capture());
  std::filesystem::create_directories(dir / "gone");
  core.setGiveUpMinutes(5);
  while (!std::filesystem::exists(hooks.settingsFile) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  LineWindowCore again(hooks);
  EXPECT_TRUE(again.capture()) << "the choice made while the file could not be written was lost";
  EXPECT_EQ(again.giveUpMinutes(), 5);
}

// A gap is one of those offered, from the box and from lineUP.txt alike: a value between them
// is taken as the nearest, one beyond them as the largest, one in the file that is not offered
// as none; a pacing the file does not name is the default.
TEST(LineCore, TheGapIsOneOfThoseOffered) {
  TempDir dir;
  {
    // Closed before the files below are written: its own choices are written until it closes.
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
  WriteFile(dir / "blank.bin", std::string(8192, '\xFF'));
  WriteFile(dir / "cut.hex", ":0112340000B9\r\n");
  WriteFile(dir / "fw.1.0.txt", "notes");
  std::filesystem::create_directory(dir.path / "folder.bin");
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
      // An upload of no block would only erase the modem.
      {dir / "blank.bin", "1",
       "The firmware file cannot be sent: " + (dir / "blank.bin") + " holds no firmware: every block is blank; nothing was sent"},
      {dir / "cut.hex", "1", "The firmware file cannot be sent: " + (dir / "cut.hex") + " line 1: the file ends without"},
      {dir / "folder.bin", "1", (dir / "folder.bin") + " is a directory, not a firmware file"},
      {dir / "fw.1.0.txt", "1", "The firmware file cannot be sent: Unexpected file extension (TXT), choose another file"},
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
  std::filesystem::create_directories(dir.path / "locked/line");
  std::filesystem::permissions(dir.path / "locked", std::filesystem::perms::none);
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

// The names of the files in `folder`, and of those in its folders, relative to it.
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(e.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A station's name in a file name keeps what can be read and cannot lead anywhere else: no
// separator, no "..", nothing Windows refuses, no control; one that is too long is cut between
// whole characters.
TEST(LineCore, AStationNameBecomesAFileNamePartThatLeadsNowhereElse) {
  const struct {
    std::string station;
    std::string part;
  } cases[] = {
      {"bench-3_a", "bench-3_a"},
      {"Linie Süd 3", "Linie_Süd_3"},
      {"../../etc/x", "______etc_x"},
      {"..", "__"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"line\t7", "line_7"},
      {"line\xff", "line_"},  // not UTF-8: every byte that is not plain ASCII goes
      {"", "station"},
      {std::string(63, 'x') + "ü", std::string(63, 'x')},  // the two bytes of ü do not fit
      {std::string(70, 'y'), std::string(64, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.station);
    EXPECT_EQ(StationInFileName(c.station), c.part);
  }
}

// The station one core names: its own settings file and ports (its com1 is its own modem), and
// a reports folder chosen for the whole line.
LineWindowCore::Hooks StationHooks(const TempDir& station, const std::string& name) {
  const LineWindowCore::Hooks hooks = HooksIn(station);
  WriteFile(hooks.settingsFile, "ports=1\r\ncapture=1\r\nstation=" + name + "\r\n");
  return hooks;
}

// Two stations of a line writing into one shared folder, both with a modem on com1 and capture
// on, started in the same second: each keeps its report and its capture, named after it, and
// nothing goes to a station's own reports folder.
TEST(LineCore, TwoStationsSharingOneFolderKeepTheirReportsAndCapturesApart) {
  TempDir share, one, two;
  WriteFile(share / "fw.bin", RandomImage(3, 37));
  auto modem1 = StartModem(one, 1, one / "flash.bin", {"--once"}, "modem.err");
  auto modem2 = StartModem(two, 1, two / "flash.bin", {"--once"}, "modem.err");
  LineWindowCore first(StationHooks(one, "bench-1"));
  LineWindowCore second(StationHooks(two, "bench-2"));
  for (LineWindowCore* core : {&first, &second}) {
    core->setFile(share / "fw.bin");
    core->setReportsFolder(share / "line");
  }
  std::filesystem::create_directory(share.path / "line");
  ASSERT_TRUE(first.start()) << first.message();
  ASSERT_TRUE(second.start()) << second.message();
  RunToTheEnd(first);
  RunToTheEnd(second);

  const struct {
    const LineWindowCore& core;
    std::string station;
  } stations[] = {{first, "bench-1"}, {second, "bench-2"}};
  std::vector<std::string> expected;
  for (const auto& s : stations) {
    SCOPED_TRACE(s.station);
    const std::filesystem::path report = s.core.lastReport();
    EXPECT_EQ(report.parent_path(), share.path / "line");
    EXPECT_THAT(report.filename().string(), ::testing::MatchesRegex("line-" + s.station + "-[-0-9T]+Z\\.json"));
    const Json parsed = Json::parse(ReadFile(report));
    EXPECT_EQ(parsed.at("station"), s.station);
    EXPECT_EQ(parsed.at("ports")[0].at("outcome"), "complete");
    const std::string capture = ReadFile(share.path / "line" / ("Capture-" + s.station + "-com1.txt"));
    EXPECT_THAT(capture, ::testing::HasSubstr("THANK YOU"));
    expected.push_back(report.filename().string());
    expected.push_back("Capture-" + s.station + "-com1.txt");
    // Each station's ledger of the day, beside its reports.
    expected.push_back(qrv::LineLedgerName(s.station, std::chrono::system_clock::now()));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(share.path / "line"), expected) << "a file of one station lost, or one left over";
  EXPECT_FALSE(std::filesystem::exists(one.path / "reports"));
  EXPECT_FALSE(std::filesystem::exists(two.path / "reports"));
}

// A link planted as a port's capture file in the shared folder would take that capture into the
// file it names: Start says so before any port opens, and leaves the file as it was.
TEST(LineCore, ACaptureLinkInTheReportsFolderStopsTheStart) {
  TempDir share, one;
  WriteFile(share / "fw.bin", RandomImage(2, 39));
  WriteFile(share / "victim.txt", "not a capture\n");
  std::filesystem::create_directory(share.path / "line");
  const std::string planted = share / "line/Capture-bench-1-com1.txt";
  std::filesystem::create_symlink(share.path / "victim.txt", planted);
  LineWindowCore core(StationHooks(one, "bench-1"));
  core.setFile(share / "fw.bin");
  core.setReportsFolder(share / "line");
  EXPECT_FALSE(core.start());
  EXPECT_EQ(core.message(), "File access denied: " + planted +
                                ". It is a link, which is never followed here: remove it, or choose another folder");
  EXPECT_FALSE(core.running());
  EXPECT_EQ(ReadFile(share / "victim.txt"), "not a capture\n");
  EXPECT_EQ(NamesIn(share.path / "line"), std::vector<std::string>{"Capture-bench-1-com1.txt"}) << "no report made";
}

// A station named with separators and ".." writes its report and capture into the reports
// folder itself, under the safe form of its name; the report names the station as it was set.
TEST(LineCore, AnUnsafeStationNameChangesNotWhereTheFilesGo) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 38));
  auto modem = StartModem(dir, 1, dir / "flash.bin", {"--once"}, "modem.err");
  const std::string station = "../..\\x:1";
  LineWindowCore core(StationHooks(dir, station));
  core.setFile(dir / "fw.bin");
  std::filesystem::create_directories(dir.path / "share/line");
  core.setReportsFolder(dir / "share/line");
  ASSERT_TRUE(core.start()) << core.message();
  RunToTheEnd(core);
  const std::filesystem::path report = core.lastReport();
  EXPECT_EQ(report.parent_path(), dir.path / "share/line");
  EXPECT_THAT(report.filename().string(), ::testing::StartsWith("line-______x_1-"));
  EXPECT_EQ(Json::parse(ReadFile(report)).at("station"), station);
  EXPECT_EQ(NamesIn(dir.path / "share"),
            (std::vector<std::string>{"line", "line/Capture-______x_1-com1.txt",
                                      "line/" + qrv::LineLedgerName(station, std::chrono::system_clock::now()),
                                      "line/" + report.filename().string()}));
}

// A reports folder chosen that is missing (a share not connected), not a folder, behind a folder
// that may not be entered, or may not be written is said at Start, naming it, and nothing starts; a missing one is not made (the
// reports would land on the local disk where the line never sees them), and Open reports
// folder says the same.
TEST(LineCore, AReportsFolderThatCannotTakeTheReportIsSaidAtStart) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 39));
  WriteFile(dir / "plain", "a file");
  std::filesystem::create_directory(dir.path / "ro");
  const ReadOnlyFolder readOnly(dir.path / "ro");
  std::filesystem::create_directories(dir.path / "locked/line");
  std::filesystem::permissions(dir.path / "locked", std::filesystem::perms::none);
  const WithoutRootFilePower asAUser;  // the report's file is made on this thread
  const struct {
    std::string folder;
    std::string message;
    bool needsNoRootPower;
  } cases[] = {
      {dir / "gone/line", "The reports folder does not exist: " + (dir / "gone/line"), false},
      {dir / "plain", "The reports folder is not a folder: " + (dir / "plain"), false},
      {dir / "ro", "The reports folder cannot be written: " + (dir / "ro") + ": File access denied", true},
      {dir / "locked/line", "The reports folder cannot be reached: " + (dir / "locked/line") + ": Permission denied",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    if (c.needsNoRootPower && !readOnly.stopsThisThread()) {
      std::cout << "skipped " << c.folder << ": this user may write into a read-only folder\n";
      continue;
    }
    LineWindowCore core(HooksIn(dir));
    core.setFile(dir / "fw.bin");
    ASSERT_TRUE(core.setRange("1"));
    core.setReportsFolder(c.folder);
    EXPECT_FALSE(core.start());
    EXPECT_EQ(core.message(), c.message);
    EXPECT_FALSE(core.running());
    for (const Tile& tile : core.tiles()) EXPECT_EQ(tile.state, TileState::Waiting) << tile.title();
    if (c.needsNoRootPower) continue;
    bool opened = false;
    EXPECT_FALSE(core.openReportsFolder([&](const std::string&) { return opened = true; }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(core.message(), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path / "gone"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path / "ro"));
  std::filesystem::permissions(dir.path / "locked", std::filesystem::perms::owner_all);
}

// The reports folder is remembered; the default, however it is written, is kept as no choice, so
// that the program's own folder follows the program (an installed one keeps its per-user folder).
TEST(LineCore, TheReportsFolderIsRemembered) {
  TempDir dir;
  const LineWindowCore::Hooks hooks = HooksIn(dir);
  const struct {
    std::string chosen;
    std::string folder;  // where the reports go, in the next window too
    std::string kept;    // the line in lineUP.txt
  } cases[] = {
      {dir / "share", dir / "share", "reports=" + (dir / "share")},
      {hooks.reportsFolder + "/", hooks.reportsFolder, "reports="},
      {"", hooks.reportsFolder, "reports="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    {
      LineWindowCore core(hooks);
      core.setReportsFolder(dir / "elsewhere");
      core.setReportsFolder(c.chosen);
      EXPECT_EQ(core.reportsFolder(), c.folder);
    }
    std::vector<std::string> kept;
    std::istringstream lines(ReadFile(hooks.settingsFile));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("reports=")) kept.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
    }
    EXPECT_EQ(kept, std::vector<std::string>{c.kept});
    LineWindowCore again(hooks);
    EXPECT_EQ(again.reportsFolder(), c.folder);
    EXPECT_EQ(again.defaultReportsFolder(), hooks.reportsFolder);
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
  EXPECT_EQ(report.at("ports")[2].at("errors"), Json::array({"Upload failed"})) << "why com3 failed";
  const std::string first = core.lastReport();
  EXPECT_EQ(ReadFile(dir / "flash-com2.bin"), FlashOf(image));

  // Mended: com3 answers well now, and com4 gets its modem; the file is another once more.
  ReplaceFirmware(dir, 31);
  failing.reset();
  auto mended = StartModem(dir, 3, dir / "flash-com3.bin", {"--once"}, "com3-mended.err");
  auto added = StartModem(dir, 4, dir / "flash-com4.bin", {"--once"}, "com4.err");
  ASSERT_TRUE(core.canRepeat());
  ASSERT_TRUE(core.repeatFailed()) << core.message();
  // The digest of the file it names, the chosen image, not of the block upload file made of it.
  ASSERT_NE(report.at("input_sha256"), report.at("file_sha256"));
  EXPECT_EQ(core.message(), "Repeat failed sends " + (dir / "fw.bin") + " (SHA-256 " +
                                report.at("input_sha256").get<std::string>().substr(0, 16) + "...) as the last run did.");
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
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".csv", ".json", ".json"})) << "only the two reports and the ledger are left";
}

// "Give up after" takes only its choices; a time it was not offered (set by hand) is off.
TEST(LineCore, TheGiveUpTimeIsOneOfItsChoicesElseOff) {
  TempDir dir;
  const LineWindowCore::Hooks hooks = HooksIn(dir);
  const auto& choices = qrv::ui::line::GiveUpChoices();
  ASSERT_FALSE(choices.empty());
  EXPECT_EQ(choices.front(), 0);
  EXPECT_EQ(qrv::ui::line::GiveUpText(0), "off");
  EXPECT_EQ(qrv::ui::line::GiveUpText(30), "30 min");
  const struct {
    const char* line;
    int minutes;
  } cases[] = {{"giveup=30", 30}, {"giveup=2", 2}, {"giveup=5", 5}, {"giveup=7", 0},
               {"giveup=-10", 0}, {"giveup=x", 0},  {"giveup=", 0}};
  for (const auto& c : cases) {
    WriteFile(hooks.settingsFile, std::string(c.line) + "\r\n");
    LineWindowCore core(hooks);
    EXPECT_EQ(core.giveUpMinutes(), c.minutes) << c.line;
    core.setGiveUpMinutes(11);
    EXPECT_EQ(core.giveUpMinutes(), 0) << "11 is not offered";
  }
}

// The give-up time, remembered, ends a run's ports still running then as "timed out", in the
// tile's words as in the report; a modem that completed in time stays complete.
TEST(LineCore, GivingUpEndsThePortsStillRunningAsTimedOut) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(6, 8));
  auto good = StartModem(dir, 1, dir / "flash-com1.bin", {"--once"}, "com1.err");
  auto silent = StartModem(dir, 2, dir / "flash-com2.bin", {"--silent-after", "1"}, "com2.err");
  LineWindowCore::Hooks hooks = HooksIn(dir);
  // Ten "minutes" of a second each: time for the good modem to complete, even under a
  // sanitizer.
  hooks.giveUpMinute = 1s;
  {
    LineWindowCore chose(hooks);
    chose.setGiveUpMinutes(10);
  }
  LineWindowCore core(hooks);
  ASSERT_EQ(core.giveUpMinutes(), 10);
  core.setFile(dir / "fw.bin");
  ASSERT_TRUE(core.setRange("1,2"));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(core.start()) << core.message();
  RunToTheEnd(core, 30s);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s) << "given up before its time";
  EXPECT_EQ(TileOf(core, 1).stateText(), "complete");
  EXPECT_EQ(TileOf(core, 2).state, TileState::TimedOut);
  EXPECT_EQ(TileOf(core, 2).stateLine(), "timed out");
  const Json report = Json::parse(ReadFile(core.lastReport()));
  EXPECT_EQ(report.at("ports")[0].at("outcome"), "complete");
  EXPECT_EQ(report.at("ports")[1].at("outcome"), TileOf(core, 2).stateText());
}

// The time left in words: whole minutes rounded up, "< 1 min" under a minute, none for nothing.
TEST(LineCore, TheTimeLeftIsSaidInWholeMinutesNeverTooFew) {
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{0, ""},           {-3, ""},           {1, "< 1 min left"},   {59, "< 1 min left"},
               {60, "1 min left"}, {61, "2 min left"}, {3600, "60 min left"}, {3601, "61 min left"}};
  for (const auto& c : cases) EXPECT_EQ(qrv::ui::line::TimeLeftText(c.seconds), c.text) << c.seconds;
}

// A port's time left, poll by poll: the line time of its blocks at the baud rate (1037 bytes of
// block and SEND, 10 bits a byte) until a second poll has seen its count grow, then its own
// pace from the first poll with a block sent to the last that saw the count grow, whole
// seconds rounded up.
TEST(LineCore, APortsTimeLeftComesFromItsOwnPaceOnceItHasOne) {
  struct Poll {
    int ms;  // the poll's time from the port's start
    int sent;
    int count;
    int left;  // the seconds left it says
    const char* what;
  };
  const struct {
    int baud;
    std::vector<Poll> polls;
  } cases[] = {
      {38400,
       {{0, 0, 12, 4, "no block yet: 12 x 0.27 s"},
        {2000, 1, 12, 3, "the first block, after the erase: still the line time"},
        {2200, 1, 12, 3, "no pace from one block"},
        {2500, 3, 12, 3, "250 ms a block from the first block on, not 2.5 s / 3"},
        {3700, 4, 12, 5, "slowed to 567 ms a block: the time left rises"},
        {9000, 4, 12, 5, "a wait for the next block changes nothing"},
        {9100, 5, 12, 13, "but counts once that block has come: 1775 ms a block"},
        {9200, 12, 12, 0, "nothing left"}}},
      {19200,
       {{0, 5, 20, 9, "first seen with 5 sent: 15 x 0.54 s"},
        {1500, 8, 20, 6, "exactly 500 ms a block: 6 s, not 7"},
        {1600, 21, 20, 0, "more than the count: nothing left"}}},
      {38400, {{0, 2, 3, 1, "one block's line time, rounded up"}, {100, 3, 3, 0, "ended"}}},
      {1200, {{0, 0, 1, 9, "slower than the desktop window's 5 s at 1200"}}},
  };
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  for (const auto& c : cases) {
    qrv::ui::line::PortPace pace(c.baud);
    for (const Poll& p : c.polls) {
      EXPECT_EQ(pace.secondsLeft(p.sent, p.count, start + std::chrono::milliseconds(p.ms)), p.left)
          << c.baud << " baud, " << p.ms << " ms: " << p.what;
    }
  }
}

// Each running tile says how long its blocks still to send take at the port's own pace, the
// time falling to nothing at its end; the summary says the longest of the ports still running.
// Com2's modem takes its blocks at half com1's pace, which the line's baud rate does not say:
// it lags, and its time left says so.
TEST(LineCore, TheTimeLeftFallsToNothingOnEachTileAndInTheSummary) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(12, 5));
  auto quick = StartModem(dir, 1, dir / "flash-com1.bin", {"--once", "--baud", "38400"}, "com1.err");
  auto slow = StartModem(dir, 2, dir / "flash-com2.bin", {"--once", "--baud", "19200"}, "com2.err");
  LineWindowCore core(HooksIn(dir));
  core.setFile(dir / "fw.bin");
  ASSERT_EQ(core.baud(), 38400);
  ASSERT_TRUE(core.setRange("1,2"));
  ASSERT_TRUE(core.start()) << core.message();
  std::map<int, std::vector<int>> left;  // each port's time left, poll by poll, while it runs
  // Each port's time left at the first poll that saw half its blocks sent, and when that was.
  std::map<int, std::pair<int, std::chrono::steady_clock::time_point>> half;
  std::map<int, std::chrono::steady_clock::time_point> ended;  // the first poll that saw it end
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (core.running() && std::chrono::steady_clock::now() < deadline) {
    core.poll();
    const auto now = std::chrono::steady_clock::now();
    int longest = 0;
    for (const Tile& tile : core.tiles()) {
      if (tile.state != TileState::Running) {
        EXPECT_EQ(tile.secondsLeft, 0) << "com" << tile.port << " " << tile.stateText();
        if (left.contains(tile.port)) ended.try_emplace(tile.port, now);
        continue;
      }
      left[tile.port].push_back(tile.secondsLeft);
      if (tile.percent >= 50) half.try_emplace(tile.port, tile.secondsLeft, now);
      longest = std::max(longest, tile.secondsLeft);
      if (tile.secondsLeft > 0 && tile.silentSeconds == 0) {
        EXPECT_THAT(tile.stateLine(), ::testing::MatchesRegex("running, (< 1|[0-9]+) min left")) << tile.stateLine();
      }
    }
    EXPECT_EQ(core.secondsLeft(), longest);
    if (longest > 0) {
      EXPECT_THAT(core.summary(), ::testing::EndsWith(", " + qrv::ui::line::TimeLeftText(longest))) << core.summary();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(LineWindowCore::kPollMilliseconds));
  }
  ASSERT_FALSE(core.running()) << "the run did not end";
  // Before a port has a pace, at most twelve blocks at 38400 baud: 12 x 1037 x 10 / 38400 s, what
  // the line can take at best (the desktop window's 12 x 1.77 / 2 would be 11).
  const int whole = 4;
  for (int port : {1, 2}) {
    const std::vector<int>& seen = left[port];
    ASSERT_FALSE(seen.empty()) << "com" << port << " was never seen running";
    EXPECT_LE(seen.front(), whole) << "com" << port;
    EXPECT_GT(seen.front(), seen.back()) << "com" << port << ": the time left did not fall";
    // Halfway, at its pace, the time left is about what the port then took to its end: not the
    // three times as long of the desktop window's estimate (6 x 0.885 s for com1's 1.6 s). A
    // port's pace may change, so the time left may rise, as com2's does from the line time.
    ASSERT_TRUE(half.contains(port) && ended.contains(port)) << "com" << port;
    const double took = std::chrono::duration<double>(ended[port] - half[port].second).count();
    EXPECT_LE(half[port].first, 2 * took + 1.5) << "com" << port << ": it took " << took << " s";
    EXPECT_EQ(TileOf(core, port).secondsLeft, 0);
    EXPECT_EQ(TileOf(core, port).stateLine(), "complete");
  }
  EXPECT_GT(half[2].first, half[1].first) << "com2's own pace is half com1's";
  EXPECT_EQ(core.secondsLeft(), 0);
  EXPECT_EQ(core.summary(), "2 complete") << "an ended run has no time left";
}

// While its port is being opened (a device server that does not answer the connect) a tile
// says "opening", not "running"; a port another program holds says so at once; a modem gone
// silent gets its cue once it has said nothing for more than kNoReplySeconds, the seconds
// counting on.
TEST(LineCore, AWaitingPortSaysWhatItWaitsFor) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(20, 9));
  auto silent = StartModem(dir, 1, dir / "flash-com1.bin", {"--silent-after", "2"}, "com1.err");
  auto held = StartModem(dir, 3, dir / "flash-com3.bin", {}, "com3.err");
  // Another program's hold on com3, as a terminal program's lock would be.
  const int holder = ::open((dir / "dosdevices/com3").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  LineWindowCore core(HooksIn(dir));
  core.setFile(dir / "fw.bin");
  // Com40 is a network port whose connect goes unanswered until its time limit.
  SilentListener silentServer;
  ASSERT_GT(silentServer.port(), 0);
  std::filesystem::create_symlink("tcp://127.0.0.1:" + std::to_string(silentServer.port()), dir / "dosdevices/com40");
  ASSERT_TRUE(core.setRange("1,3,40"));
  ASSERT_TRUE(core.start()) << core.message();
  core.poll();
  std::this_thread::sleep_for(300ms);
  core.poll();
  EXPECT_EQ(TileOf(core, 40).state, TileState::Opening);
  EXPECT_EQ(TileOf(core, 40).stateLine(), "opening");

  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto lastMoved = std::chrono::steady_clock::now();
  std::string blocks;
  while (TileOf(core, 1).silentSeconds == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    core.poll();
    const Tile& tile = TileOf(core, 1);
    if (tile.blocks != blocks) {
      blocks = tile.blocks;
      lastMoved = std::chrono::steady_clock::now();
    }
    if (tile.silentSeconds == 0 && tile.state == TileState::Running) {
      EXPECT_THAT(tile.stateLine(), ::testing::StartsWith("running"));
    }
  }
  const Tile cued = TileOf(core, 1);
  ASSERT_GT(cued.silentSeconds, 0) << "no cue for a silent modem";
  EXPECT_EQ(cued.blocks, "block 2 of 20");
  EXPECT_EQ(cued.state, TileState::Running);
  EXPECT_GE(cued.silentSeconds, LineWindowCore::kNoReplySeconds);
  EXPECT_GE(std::chrono::steady_clock::now() - lastMoved,
            std::chrono::seconds(LineWindowCore::kNoReplySeconds) - 300ms)
      << "the cue came before the modem had been silent for long";
  EXPECT_EQ(cued.stateLine(), "! no reply for " + std::to_string(cued.silentSeconds) + " s");
  std::this_thread::sleep_for(1200ms);
  core.poll();
  EXPECT_GT(TileOf(core, 1).silentSeconds, cued.silentSeconds) << "the seconds do not count";

  while (TileOf(core, 3).state == TileState::Opening && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    core.poll();
  }
  EXPECT_EQ(TileOf(core, 3).state, TileState::NotOpened);
  EXPECT_EQ(TileOf(core, 3).lastText, "Com 3 is held by another program");
  core.stop();
  RunToTheEnd(core, 30s);
  ::close(holder);
  EXPECT_EQ(TileOf(core, 1).silentSeconds, 0) << "an ended port waits for nothing";
  EXPECT_EQ(TileOf(core, 1).stateLine(), "interrupted");
  const Json report = Json::parse(ReadFile(core.lastReport()));
  EXPECT_THAT(report.at("ports")[1].at("errors")[0].get<std::string>(),
              ::testing::StartsWith("Com 3 is held by another program\nCom 3 is "));
}

// Stop ends every port, a silent one included; the tiles say "interrupted", as the report does,
// and the report is written.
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
  EXPECT_EQ(TileOf(core, 1).stateText(), "interrupted");
  EXPECT_EQ(TileOf(core, 2).stateText(), "interrupted");
  EXPECT_EQ(core.summary(), "2 interrupted");
  const Json report = Json::parse(ReadFile(core.lastReport()));
  for (const Json& port : report.at("ports")) {
    EXPECT_EQ(port.at("outcome"), TileOf(core, port.at("port").get<int>()).stateText());
  }
  EXPECT_TRUE(core.canRepeat());
}

// Data of a HEX file beyond the 4 MiB flash are said once, on the message line of the run.
TEST(LineCore, DataBeyondTheFlashAreSaidWhenTheRunStarts) {
  TempDir dir;
  WriteFile(dir / "far.hex", ":0112340000B9\r\n:020000040040BA\r\n:02001000ABCD76\r\n:00000001FF\r\n");
  auto modem = StartModem(dir, 1, dir / "flash-com1.bin", {}, "com1.err");
  LineWindowCore core(HooksIn(dir));
  core.setFile(dir / "far.hex");
  ASSERT_TRUE(core.setRange("1"));
  ASSERT_TRUE(core.start()) << core.message();
  EXPECT_EQ(core.message(), "Uploading to 1 port. Warning: " + (dir / "far.hex") +
                                " holds 2 bytes of data beyond the 4 MiB flash, which are not uploaded.");
  RunToTheEnd(core);
  EXPECT_EQ(TileOf(core, 1).stateText(), "complete");
}


using qrv::LedgerColumn;
using qrv::LedgerLine;

// The questions the core asked, answered as the test says.
struct Questions {
  std::vector<std::string> asked;
  bool answer = false;
  std::function<bool(const std::string&)> hook() {
    return [this](const std::string& text) {
      asked.push_back(text);
      return answer;
    };
  }
};

std::vector<LedgerLine> LedgerLinesOf(const std::filesystem::path& ledger) {
  std::vector<LedgerLine> lines;
  qrv::LedgerReader reader(ledger.string());
  LedgerLine line;
  std::string fault;
  for (auto read = reader.next(line, fault); read != qrv::LedgerReader::Read::End; read = reader.next(line, fault)) {
    EXPECT_EQ(read, qrv::LedgerReader::Read::Line) << fault;
    lines.push_back(line);
  }
  return lines;
}

// The one ledger in the reports folder.
std::filesystem::path LedgerIn(const std::filesystem::path& reports) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(reports)) {
    if (e.path().filename().string().starts_with("ledger-")) found.push_back(e.path());
  }
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? std::filesystem::path() : found.front();
}

// Each Enter gives its number to the next waiting port in number order, or to the selected
// tile's port (replacing what it had); a slip (the same label twice, a control key, nothing
// waiting) changes nothing and says why.
TEST(LineCoreUnits, EachEnterGivesItsUnitToTheNextWaitingPortOrToTheSelectedTile) {
  TempDir dir;
  LineWindowCore core(HooksIn(dir));
  ASSERT_TRUE(core.setRange("2,5,7"));
  const struct {
    int select;  // a click on that tile first; 0 none
    std::string typed;
    bool taken;
    std::map<int, std::string> units;  // ports 2, 5, 7 afterwards
    std::string message;
  } steps[] = {
      {0, "U-0001", true, {{2, "U-0001"}, {5, ""}, {7, ""}}, "U-0001 is the unit on com2."},
      {0, "  U-0002\t", true, {{2, "U-0001"}, {5, "U-0002"}, {7, ""}}, "U-0002 is the unit on com5."},
      {0, "U-0001", false, {{2, "U-0001"}, {5, "U-0002"}, {7, ""}},
       "U-0001 is on com2 already; select com2's tile and press Enter in the empty Unit box to take it away first."},
      {0, "U\x1b" "0003", false, {{2, "U-0001"}, {5, "U-0002"}, {7, ""}},
       "A unit number is printable text. Scan the modem's label again, or type its number."},
      {0, "", false, {{2, "U-0001"}, {5, "U-0002"}, {7, ""}},
       "A unit number cannot be empty. Scan the modem's label again, or type its number."},
      {2, "U-0009", true, {{2, "U-0009"}, {5, "U-0002"}, {7, ""}}, "U-0009 is the unit on com2."},
      {0, "U-0003", true, {{2, "U-0009"}, {5, "U-0002"}, {7, "U-0003"}}, "U-0003 is the unit on com7."},
      {0, "U-0004", false, {{2, "U-0009"}, {5, "U-0002"}, {7, "U-0003"}},
       "No port waits for a unit: U-0004 went nowhere. Select a tile to give it its unit."},
      {5, "", true, {{2, "U-0009"}, {5, ""}, {7, "U-0003"}}, "com5 has no unit now."},
      {0, "U-0004", true, {{2, "U-0009"}, {5, "U-0004"}, {7, "U-0003"}}, "U-0004 is the unit on com5."},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed);
    if (step.select != 0) {
      core.selectTile(step.select);
      EXPECT_EQ(core.selectedTile(), step.select);
      EXPECT_TRUE(TileOf(core, step.select).selected);
    }
    EXPECT_EQ(core.giveUnit(step.typed), step.taken);
    EXPECT_EQ(core.message(), step.message);
    for (const auto& [port, unit] : step.units) {
      EXPECT_EQ(core.unitOf(port), unit) << port;
      // Before Start the chosen ports have tiles, each showing its unit.
      EXPECT_EQ(TileOf(core, port).unit, unit) << port;
      EXPECT_EQ(TileOf(core, port).state, TileState::Waiting);
    }
    if (step.taken) {
      EXPECT_EQ(core.selectedTile(), 0) << "a unit given, the next goes in order again";
    }
  }
  EXPECT_EQ(TileOf(core, 2).heading(), "com2  U-0009  " + TileOf(core, 2).device);
  // A click on the selected tile takes the selection away; a port without a tile has none.
  core.selectTile(7);
  core.selectTile(7);
  EXPECT_EQ(core.selectedTile(), 0);
  core.selectTile(9);
  EXPECT_EQ(core.selectedTile(), 0);
  const std::string tooLong(qrv::kMostUnitBytes + 1, '7');
  EXPECT_FALSE(core.giveUnit(tooLong));
  EXPECT_EQ(core.message(), "A unit number has at most 64 bytes; this one has 65. Scan the modem's label again, or type its number.");
}

// "Unit required" is remembered, and Start refuses the ports without a unit, naming them.
TEST(LineCoreUnits, UnitRequiredRefusesToStartAPortWithoutOne) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 40));
  {
    LineWindowCore core(HooksIn(dir));
    EXPECT_FALSE(core.unitRequired());
    core.setUnitRequired(true);
  }
  EXPECT_THAT(ReadFile(dir / "lineUP.txt"), ::testing::HasSubstr("\r\nunitrequired=1"));
  LineWindowCore core(HooksIn(dir));
  EXPECT_TRUE(core.unitRequired());
  core.setFile(dir / "fw.bin");
  ASSERT_TRUE(core.setRange("1-3"));
  ASSERT_TRUE(core.giveUnit("U-0001"));
  core.selectTile(3);
  ASSERT_TRUE(core.giveUnit("U-0003"));
  EXPECT_EQ(core.unitOf(1), "U-0001");
  EXPECT_EQ(core.unitOf(2), "");
  core.selectTile(3);
  ASSERT_TRUE(core.giveUnit(""));
  EXPECT_FALSE(core.start());
  EXPECT_EQ(core.message(),
            "Unit required: no unit for com2, com3. Scan each modem's label into the Unit box (Enter), or select "
            "its tile first.");
  EXPECT_FALSE(core.running());
  EXPECT_FALSE(std::filesystem::exists(dir / "reports") && !std::filesystem::is_empty(dir / "reports"))
      << "no report, no ledger";
}

// A run's units reach its report and the ledger, one line per port as it ends, naming the
// report the run has; a port that completed gives its unit back, one that failed keeps it; Start
// after the batch asks before the same modems are flashed again, No the default.
TEST(LineCoreUnits, TheLedgerNamesEachPortsUnitAndReportAndTheBatchIsNotFlashedTwiceUnasked) {
  TempDir dir;
  const std::string image = RandomImage(4, 41);
  WriteFile(dir / "fw.bin", image);
  auto good1 = StartModem(dir, 1, dir / "flash-com1.bin", {}, "com1.err");
  auto good2 = StartModem(dir, 2, dir / "flash-com2.bin", {}, "com2.err");
  auto failing = StartModem(dir, 3, dir / "flash-com3.bin", {"--fail-at", "2"}, "com3.err");
  Questions questions;
  LineWindowCore::Hooks hooks = HooksIn(dir);
  hooks.question = questions.hook();
  WriteFile(hooks.settingsFile, "station=Bench 3\r\n");
  LineWindowCore core(hooks);
  core.setFile(dir / "fw.bin");
  ASSERT_TRUE(core.setRange("1-4"));
  for (const char* unit : {"U-0001", "U-0002", "U-0003"}) ASSERT_TRUE(core.giveUnit(unit));
  ASSERT_TRUE(core.start()) << core.message();
  EXPECT_EQ(TileOf(core, 1).unit, "U-0001");
  // A running port keeps its unit.
  core.selectTile(1);
  EXPECT_FALSE(core.giveUnit("U-0099"));
  EXPECT_EQ(core.message(), "com1 is uploading; its unit stays until its run ends.");
  core.selectTile(1);
  RunToTheEnd(core);
  EXPECT_TRUE(questions.asked.empty());
  ASSERT_EQ(core.summary(), "2 complete, 1 failed, 1 not opened");

  const Json report = Json::parse(ReadFile(core.lastReport()));
  std::map<int, Json> units;
  for (const Json& p : report.at("ports")) units[p.at("port").get<int>()] = p.at("unit");
  EXPECT_EQ(units, (std::map<int, Json>{{1, "U-0001"}, {2, "U-0002"}, {3, "U-0003"}, {4, nullptr}}));

  const std::filesystem::path ledger = LedgerIn(dir / "reports");
  EXPECT_TRUE(ledger.filename().string().starts_with("ledger-Bench_3-")) << ledger;
  const std::vector<LedgerLine> lines = LedgerLinesOf(ledger);
  ASSERT_EQ(lines.size(), 4u);
  std::map<std::string, std::string> outcomeOf;
  for (const LedgerLine& line : lines) {
    outcomeOf[line[LedgerColumn::Port]] = line[LedgerColumn::Unit] + " " + line[LedgerColumn::Outcome];
    EXPECT_EQ(line[LedgerColumn::Report], std::filesystem::path(core.lastReport()).filename().string());
    EXPECT_EQ(line[LedgerColumn::Station], "Bench 3");
    EXPECT_EQ(line[LedgerColumn::Program], std::string("qrv750-line ") + kVersion);
    EXPECT_EQ(line[LedgerColumn::FileSha256], report.at("file_sha256"));
  }
  EXPECT_EQ(outcomeOf, (std::map<std::string, std::string>{
                           {"1", "U-0001 complete"}, {"2", "U-0002 complete"}, {"3", "U-0003 failed"}, {"4", " not opened"}}));
  EXPECT_EQ(core.unitOf(1), "") << "com1's modem got its firmware";
  EXPECT_EQ(TileOf(core, 1).unit, "U-0001") << "its tile still says which";
  EXPECT_EQ(core.unitOf(3), "U-0003") << "the same modem tries again";

  // Start again: the two modems just completed are asked about; No starts nothing.
  EXPECT_FALSE(core.start());
  EXPECT_EQ(questions.asked, std::vector<std::string>{"Flash the 2 modems just completed again?"});
  EXPECT_FALSE(core.running());
  EXPECT_EQ(core.message(),
            "Nothing started: com1, com2 completed and got no new unit since. Give each new modem its unit, or say "
            "Yes to flash them again.");
  EXPECT_EQ(LedgerLinesOf(ledger).size(), 4u);
  // Repeat failed asks nothing: com3 did not complete.
  questions.asked.clear();
  ASSERT_TRUE(core.repeatFailed()) << core.message();
  RunToTheEnd(core);
  EXPECT_TRUE(questions.asked.empty());
  const std::vector<LedgerLine> repeated = LedgerLinesOf(ledger);
  ASSERT_EQ(repeated.size(), 6u);
  // com3 and com4 end in either order.
  std::map<std::string, std::string> unitOfRepeated;
  for (std::size_t i = 4; i < 6; ++i) unitOfRepeated[repeated[i][LedgerColumn::Port]] = repeated[i][LedgerColumn::Unit];
  EXPECT_EQ(unitOfRepeated, (std::map<std::string, std::string>{{"3", "U-0003"}, {"4", ""}}));
  // Yes: they are flashed again, carrying their units; a new unit on com2 is a new modem, not asked about.
  core.selectTile(2);
  ASSERT_TRUE(core.giveUnit("U-0012"));
  EXPECT_EQ(TileOf(core, 2).state, TileState::Waiting) << "a new modem waits";
  ASSERT_TRUE(core.setRange("1-2"));
  questions.answer = true;
  ASSERT_TRUE(core.start()) << core.message();
  EXPECT_EQ(questions.asked, std::vector<std::string>{"Flash the modem just completed again?"});
  RunToTheEnd(core);
  const std::vector<LedgerLine> after = LedgerLinesOf(ledger);
  ASSERT_EQ(after.size(), 8u);
  // com1 and com2 end in either order.
  std::map<std::string, std::string> unitOfAfter;
  for (std::size_t i = 6; i < 8; ++i) unitOfAfter[after[i][LedgerColumn::Port]] = after[i][LedgerColumn::Unit];
  EXPECT_EQ(unitOfAfter, (std::map<std::string, std::string>{{"1", "U-0001"}, {"2", "U-0012"}}));
  EXPECT_NE(after[6][LedgerColumn::Report], lines[0][LedgerColumn::Report]);
  EXPECT_EQ(after[6][LedgerColumn::Report], std::filesystem::path(core.lastReport()).filename().string());
}

// A backslash is a name's character here: a reports folder named with one takes the report and
// the ledger, and each ledger line names the report by its own file name, as fwbtool ledger
// looks it up.
TEST(LineCoreUnits, TheLedgerNamesTheReportByItsFileNameInAFolderNamedWithABackslash) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 43));
  auto modem = StartModem(dir, 1, dir / "flash.bin", {"--once"}, "modem.err");
  LineWindowCore core(HooksIn(dir));
  core.setFile(dir / "fw.bin");
  const std::filesystem::path folder = dir.path / "line\\reports";
  std::filesystem::create_directory(folder);
  core.setReportsFolder(folder.string());
  ASSERT_TRUE(core.setRange("1"));
  ASSERT_TRUE(core.start()) << core.message();
  RunToTheEnd(core);
  ASSERT_EQ(core.summary(), "1 complete");
  const std::filesystem::path report = core.lastReport();
  EXPECT_EQ(report.parent_path(), folder);
  EXPECT_EQ(core.message(), "Report written: " + report.string());
  const std::vector<LedgerLine> lines = LedgerLinesOf(LedgerIn(folder));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][LedgerColumn::Report], report.filename().string());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "reports"));
}

// A unit any station sharing the reports folder has complete with this very firmware is asked
// about before any port opens, No the default: No opens nothing, Yes flashes it.
TEST(LineCoreUnits, AUnitTheLedgersHaveCompleteWithThisFirmwareIsAskedAboutBeforeAnyPortOpens) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(3, 42));
  auto modem = StartModem(dir, 1, dir / "flash-com1.bin", {}, "com1.err");
  Questions questions;
  LineWindowCore::Hooks hooks = HooksIn(dir);
  hooks.question = questions.hook();
  WriteFile(hooks.settingsFile, "station=Bench 4\r\n");
  LineWindowCore core(hooks);
  core.setFile(dir / "fw.bin");
  ASSERT_TRUE(core.setRange("1"));
  ASSERT_TRUE(core.giveUnit("U-0001"));
  ASSERT_TRUE(core.start()) << core.message();
  RunToTheEnd(core);
  ASSERT_EQ(core.summary(), "1 complete");
  // The bench beside, sharing the folder, flashed U-0002 with it later.
  LedgerLine other = LedgerLinesOf(LedgerIn(dir / "reports")).front();
  other[LedgerColumn::Station] = "Bench 3";
  other[LedgerColumn::Unit] = "U-0002";
  other[LedgerColumn::Ended] = "2027-01-04T10:02:33Z";
  qrv::AppendToLedger(dir / "reports/ledger-Bench-3-2027-01-04.csv", other);

  // Given again by a new Enter (not the "just completed" question): the ledger's answer counts.
  for (const char* unit : {"U-0001", "U-0002"}) {
    SCOPED_TRACE(unit);
    questions.asked.clear();
    questions.answer = false;
    core.selectTile(1);
    ASSERT_TRUE(core.giveUnit(unit));
    const auto reportsBefore = NamesIn(dir / "reports");
    EXPECT_FALSE(core.start());
    ASSERT_EQ(questions.asked.size(), 1u);
    if (std::string(unit) == "U-0002") {
      EXPECT_EQ(questions.asked[0],
                "U-0002 was flashed with this firmware at 2027-01-04 10:02 UTC on Bench 3. Flash it again?");
    } else {
      EXPECT_THAT(questions.asked[0], ::testing::StartsWith("U-0001 was flashed with this firmware at "));
      EXPECT_THAT(questions.asked[0], ::testing::EndsWith(" UTC on Bench 4. Flash it again?"));
    }
    EXPECT_FALSE(core.running());
    EXPECT_THAT(core.message(), ::testing::StartsWith("Nothing started: " + std::string(unit) + " was flashed"));
    EXPECT_EQ(NamesIn(dir / "reports"), reportsBefore) << "no report, no ledger line";
    EXPECT_EQ(TileOf(core, 1).state, TileState::Waiting) << "the port never opened";
    questions.answer = true;
    ASSERT_TRUE(core.start()) << core.message();
    RunToTheEnd(core);
    EXPECT_EQ(core.summary(), "1 complete");
    EXPECT_EQ(Json::parse(ReadFile(core.lastReport())).at("ports")[0].at("unit"), unit);
  }
}

// Polls as the window's timer does until `done` holds; false when it did not within the patience.
bool PollUntil(LineWindowCore& core, const std::function<bool()>& done, std::chrono::seconds patience = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    core.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(LineWindowCore::kPollMilliseconds));
  }
  return true;
}

// Polls for a while, as the window does while nothing is to happen.
void PollFor(LineWindowCore& core, std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    core.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(LineWindowCore::kPollMilliseconds));
  }
}

// Until the modem says it booted again after its THANK YOU, ready to answer READY.
bool BootedAgain(ChildProcess& modem) {
  std::optional<std::string> line;
  while ((line = modem.readLine(30s)) && line->find("booted again") == std::string::npos) {
  }
  return line.has_value();
}

std::vector<std::string> ReportsIn(const std::filesystem::path& folder) {
  std::vector<std::string> reports;
  for (const std::string& name : NamesIn(folder)) {
    if (name.ends_with(".json")) reports.push_back(name);
  }
  return reports;
}

using qrv::ui::line::StationCue;

// A station's firmware, its settings file, its modems on ports 2 to 4 that boot again after
// their THANK YOU as a flashed modem left in its fixture does, and its core made when asked.
struct StationSetup {
  TempDir dir;
  Questions questions;
  std::vector<std::string> errorBoxes;
  std::map<int, std::unique_ptr<ChildProcess>> modems;

  explicit StationSetup(const std::string& settings = "") {
    WriteFile(dir / "fw.bin", RandomImage(3, 43));
    WriteFile(dir / "lineUP.txt", "station=Bench 5\r\nmode=station\r\nports=2-3\r\nfile=" + (dir / "fw.bin") +
                                      "\r\n" + settings);
  }
  void modem(int port, std::vector<std::string> faults = {"--boot-again", "0"}) {
    const std::string name = "com" + std::to_string(port);
    modems[port] = StartModem(dir, port, dir / ("flash-" + name + ".bin"), std::move(faults), name + ".err");
  }
  LineWindowCore::Hooks hooks() {
    LineWindowCore::Hooks h = HooksIn(dir);
    h.question = questions.hook();
    h.errorBox = [this](const std::string& text) { errorBoxes.push_back(text); };
    return h;
  }
  std::filesystem::path reports() const { return dir / "reports"; }
  std::vector<LedgerLine> ledger() const {
    const std::filesystem::path path = reports() / qrv::LineLedgerName("Bench 5", std::chrono::system_clock::now());
    return std::filesystem::exists(path) ? LedgerLinesOf(path) : std::vector<LedgerLine>{};
  }
};

bool Held(const Tile& tile) { return tile.held(); }

// A tile's state line and, when there is one, the line under its gauge: "complete / remove the modem".
std::string StateLines(const Tile& tile) {
  const std::string below = tile.blocksLine();
  return below.empty() ? tile.stateLine() : tile.stateLine() + " / " + below;
}

// A station's port waits for a unit; given one, it uploads, its report and ledger line written
// as it ends, and is then held: the modem left in its fixture boots and answers READY again,
// which starts nothing. The next unit arms it again. The summary counts the day.
TEST(LineCoreStation, AUnitArmsAPortWhichIsThenHeldWhateverItsModemAnswers) {
  StationSetup s;
  s.modem(2);
  s.modem(3);
  LineWindowCore core(s.hooks());
  ASSERT_TRUE(core.stationMode());
  EXPECT_EQ(core.summary(), "Today: 0 complete, 0 failed");
  ASSERT_TRUE(core.start()) << core.message();
  EXPECT_TRUE(core.running());
  EXPECT_FALSE(core.canStart());
  for (int port : {2, 3}) {
    EXPECT_EQ(TileOf(core, port).state, TileState::Waiting);
    EXPECT_EQ(TileOf(core, port).stateLine(), "waiting for a unit");
  }
  // Its modem answers READY to whoever asks: the station does not, without a unit.
  PollFor(core, 1s);
  EXPECT_EQ(TileOf(core, 2).state, TileState::Waiting);
  EXPECT_TRUE(ReportsIn(s.reports()).empty());

  ASSERT_TRUE(core.giveUnit("U-0001")) << core.message();
  EXPECT_EQ(core.message(), "com2 uploads to U-0001.");
  EXPECT_EQ(TileOf(core, 2).state, TileState::Opening);
  EXPECT_EQ(TileOf(core, 3).stateLine(), "waiting for a unit");
  EXPECT_EQ(core.summary().substr(0, 38), "Today: 0 complete, 0 failed, 1 running");
  // The poll that shows the port ended finds its report and its ledger line written.
  ASSERT_TRUE(PollUntil(core, [&] { return TileOf(core, 2).state != TileState::Opening &&
                                           TileOf(core, 2).state != TileState::Running; }));
  EXPECT_EQ(TileOf(core, 2).state, TileState::Complete) << TileOf(core, 2).lastText;
  EXPECT_TRUE(Held(TileOf(core, 2)));
  EXPECT_EQ(StateLines(TileOf(core, 2)), "complete / remove the modem");
  EXPECT_EQ(TileOf(core, 2).unit, "U-0001");
  ASSERT_EQ(ReportsIn(s.reports()).size(), 1u);
  EXPECT_EQ(s.reports() / ReportsIn(s.reports())[0], core.lastReport());
  const Json report = Json::parse(ReadFile(core.lastReport()));
  ASSERT_EQ(report.at("ports").size(), 1u) << "a station's run is one port's";
  EXPECT_EQ(report.at("ports")[0].at("unit"), "U-0001");
  std::vector<LedgerLine> lines = s.ledger();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][LedgerColumn::Unit], "U-0001");
  EXPECT_EQ(lines[0][LedgerColumn::Report], std::filesystem::path(core.lastReport()).filename().string());
  EXPECT_TRUE(core.running()) << "the station goes on";
  EXPECT_EQ(core.summary(), "Today: 1 complete, 0 failed");

  // The flashed modem boots and answers READY again: nothing starts.
  ASSERT_TRUE(BootedAgain(*s.modems[2]));
  PollFor(core, 1500ms);
  EXPECT_EQ(StateLines(TileOf(core, 2)), "complete / remove the modem");
  EXPECT_EQ(s.ledger().size(), 1u);
  EXPECT_EQ(ReportsIn(s.reports()).size(), 1u);

  // A tile selected takes the next unit; with none waiting, the held port takes the one after.
  core.selectTile(3);
  ASSERT_TRUE(core.giveUnit("U-0003")) << core.message();
  ASSERT_TRUE(core.giveUnit("U-0002")) << core.message();
  EXPECT_EQ(TileOf(core, 2).unit, "U-0002");
  EXPECT_FALSE(Held(TileOf(core, 2)));
  ASSERT_TRUE(PollUntil(core, [&] { return Held(TileOf(core, 2)) && Held(TileOf(core, 3)); }));
  EXPECT_EQ(TileOf(core, 2).state, TileState::Complete);
  EXPECT_EQ(TileOf(core, 3).state, TileState::Complete);
  EXPECT_EQ(core.summary(), "Today: 3 complete, 0 failed");
  lines = s.ledger();
  ASSERT_EQ(lines.size(), 3u);
  std::set<std::string> reportsNamed;
  for (const LedgerLine& line : lines) reportsNamed.insert(line[LedgerColumn::Report]);
  EXPECT_EQ(reportsNamed.size(), 3u) << "each run its own report";
  EXPECT_EQ(ReportsIn(s.reports()).size(), 3u);

  core.stop();
  EXPECT_FALSE(core.running()) << "nothing uploading: the station stops at once";
  EXPECT_TRUE(core.canStart());
  EXPECT_TRUE(s.questions.asked.empty());
  EXPECT_TRUE(s.errorBoxes.empty()) << s.errorBoxes.front();
}

// A held port's modem is the one just flashed, perhaps still in its fixture: the next unit goes
// to a waiting port, and only when none waits to the port held longest, round the fixture.
TEST(LineCoreStation, TheNextUnitGoesToAWaitingPortBeforeAHeldOne) {
  StationSetup s("ports=2-4\r\n");
  for (int port : {2, 3, 4}) s.modem(port);
  LineWindowCore core(s.hooks());
  ASSERT_TRUE(core.start()) << core.message();
  const auto scan = [&](const std::string& unit, int port) {
    SCOPED_TRACE(unit);
    ASSERT_TRUE(core.giveUnit(unit)) << core.message();
    EXPECT_EQ(core.message(), "com" + std::to_string(port) + " uploads to " + unit + ".");
    ASSERT_TRUE(PollUntil(core, [&] { return Held(TileOf(core, port)); })) << TileOf(core, port).stateLine();
    EXPECT_EQ(TileOf(core, port).unit, unit);
  };
  // The first round: each waiting port in number order, com2 held before com3 is flashed.
  scan("U-0001", 2);
  scan("U-0002", 3);
  scan("U-0003", 4);
  // The second: none waits, so the port held longest each time.
  scan("U-0004", 2);
  scan("U-0005", 3);
  scan("U-0006", 4);
  std::vector<std::string> units;
  for (const LedgerLine& line : s.ledger()) units.push_back(line[LedgerColumn::Port] + " " + line[LedgerColumn::Unit]);
  EXPECT_EQ(units, (std::vector<std::string>{"2 U-0001", "3 U-0002", "4 U-0003", "2 U-0004", "3 U-0005", "4 U-0006"}));
}

// A unit the ledgers have complete with the station's firmware is asked about as it is given,
// No the default: No leaves the port waiting, without it; Yes flashes it. The day's counts,
// failures included, are read from the ledger by a new window.
TEST(LineCoreStation, AUnitFlashedAlreadyIsAskedAboutAndTheDaySurvivesANewWindow) {
  StationSetup s("ports=2-4\r\n");
  s.modem(2);
  s.modem(3);
  s.modem(4, {"--fail-at", "1"});
  {
    LineWindowCore core(s.hooks());
    ASSERT_TRUE(core.start()) << core.message();
    ASSERT_TRUE(core.giveUnit("U-0001"));
    core.selectTile(4);
    ASSERT_TRUE(core.giveUnit("U-0004"));
    ASSERT_TRUE(PollUntil(core, [&] { return Held(TileOf(core, 2)) && Held(TileOf(core, 4)); }));
    EXPECT_EQ(TileOf(core, 4).state, TileState::Failed);
    EXPECT_EQ(StateLines(TileOf(core, 4)), "failed / remove the modem");
    EXPECT_EQ(core.summary(), "Today: 1 complete, 1 failed");

    // U-0001 again, on com3: asked, No.
    core.selectTile(3);
    EXPECT_FALSE(core.giveUnit("U-0001"));
    ASSERT_EQ(s.questions.asked.size(), 1u);
    EXPECT_THAT(s.questions.asked[0], ::testing::StartsWith("U-0001 was flashed with this firmware at "));
    EXPECT_THAT(s.questions.asked[0], ::testing::EndsWith(" UTC on Bench 5. Flash it again?"));
    EXPECT_THAT(core.message(), ::testing::StartsWith("Not started: U-0001 was flashed with this firmware"));
    EXPECT_THAT(core.message(), ::testing::EndsWith("(com3 waits)."));
    EXPECT_EQ(TileOf(core, 3).state, TileState::Waiting);
    EXPECT_EQ(TileOf(core, 3).unit, "");
    EXPECT_EQ(core.unitOf(3), "");
    PollFor(core, 500ms);
    EXPECT_EQ(TileOf(core, 3).stateLine(), "waiting for a unit");
    EXPECT_EQ(s.ledger().size(), 2u);
    // A unit that failed is no flash: not asked about.
    s.questions.asked.clear();
    core.selectTile(3);
    ASSERT_TRUE(core.giveUnit("U-0004"));
    EXPECT_TRUE(s.questions.asked.empty());
    ASSERT_TRUE(PollUntil(core, [&] { return Held(TileOf(core, 3)); }));
    // Yes flashes it.
    s.questions.answer = true;
    ASSERT_TRUE(core.giveUnit("U-0001"));
    EXPECT_EQ(s.questions.asked.size(), 1u);
    ASSERT_TRUE(PollUntil(core, [&] { return Held(TileOf(core, 2)); }));
    EXPECT_EQ(core.summary(), "Today: 3 complete, 1 failed");
  }
  LineWindowCore again(s.hooks());
  EXPECT_EQ(again.summary(), "Today: 3 complete, 1 failed") << "read from the station's ledger of the day";
  EXPECT_EQ(again.dayComplete(), 3);
  EXPECT_EQ(again.dayFailed(), 1);
  // In batch mode the summary is the run's again.
  again.setMode(0);
  EXPECT_EQ(again.summary(), "No run yet");
}

// With Arm on device return, the device going away and coming back (an adapter that goes with
// its modem: here the link removed and made again) arms the port; a device there at the start,
// or one that stays, does not. With Unit required it then waits for its unit.
TEST(LineCoreStation, TheDeviceComingBackArmsThePort) {
  StationSetup s("armonreturn=1\r\nports=2\r\n");
  s.modem(2);
  const std::filesystem::path link = s.dir / "dosdevices/com2";
  const std::filesystem::path target = std::filesystem::read_symlink(link);
  LineWindowCore core(s.hooks());
  EXPECT_TRUE(core.armOnReturn());
  ASSERT_TRUE(core.start()) << core.message();
  EXPECT_EQ(TileOf(core, 2).stateLine(), "waiting for a modem");
  PollFor(core, 800ms);
  EXPECT_EQ(TileOf(core, 2).state, TileState::Waiting) << "a device there from the start is no new modem";

  const auto goAndComeBack = [&] {
    // Gone for longer than the station's looks at its devices take to see it.
    std::filesystem::remove(link);
    PollFor(core, std::chrono::milliseconds(3 * LineWindowCore::kDeviceLookMilliseconds));
    EXPECT_EQ(TileOf(core, 2).stateLine(), "waiting for a modem");
    std::filesystem::create_symlink(target, link);
  };
  goAndComeBack();
  ASSERT_TRUE(PollUntil(core, [&] { return Held(TileOf(core, 2)); }));
  EXPECT_EQ(StateLines(TileOf(core, 2)), "complete / remove the modem");
  ASSERT_TRUE(BootedAgain(*s.modems[2]));
  PollFor(core, 1s);
  EXPECT_TRUE(Held(TileOf(core, 2))) << "READY again is not a new modem";
  EXPECT_EQ(s.ledger().size(), 1u);

  // Unit required: the device's return arms it, the unit starts it.
  core.setUnitRequired(true);
  goAndComeBack();
  ASSERT_TRUE(PollUntil(core, [&] { return TileOf(core, 2).stateLine() == "waiting for a unit"; }, 10s))
      << TileOf(core, 2).stateLine();
  PollFor(core, 500ms);
  EXPECT_EQ(TileOf(core, 2).state, TileState::Waiting);
  ASSERT_TRUE(core.giveUnit("U-0007"));
  ASSERT_TRUE(PollUntil(core, [&] { return Held(TileOf(core, 2)); }));
  const std::vector<LedgerLine> lines = s.ledger();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][LedgerColumn::Unit], "");
  EXPECT_EQ(lines[1][LedgerColumn::Unit], "U-0007");
  EXPECT_EQ(lines[1][LedgerColumn::Outcome], "complete");
}

// One port stopped alone in either mode: a silent modem need not hold the others. Stop stops
// the station, its running port's report and ledger line written.
TEST(LineCoreStation, APortIsStoppedAloneAndStopEndsTheStation) {
  StationSetup s("ports=2-3\r\n");
  s.modem(2, {"--no-ready"});
  s.modem(3, {"--no-ready"});
  LineWindowCore core(s.hooks());
  ASSERT_TRUE(core.start()) << core.message();
  EXPECT_FALSE(core.canStopPort()) << "nothing selected";
  ASSERT_TRUE(core.giveUnit("U-0002"));
  ASSERT_TRUE(core.giveUnit("U-0003"));
  ASSERT_TRUE(PollUntil(core, [&] { return TileOf(core, 3).state == TileState::Running; }));
  core.selectTile(2);
  EXPECT_TRUE(core.canStopPort());
  ASSERT_TRUE(core.stopSelectedPort());
  ASSERT_TRUE(PollUntil(core, [&] { return Held(TileOf(core, 2)); }, 20s));
  EXPECT_EQ(StateLines(TileOf(core, 2)), "interrupted / remove the modem");
  EXPECT_EQ(TileOf(core, 3).state, TileState::Running) << "the other port goes on";
  EXPECT_FALSE(core.canStopPort());
  EXPECT_FALSE(core.stopPort(2));
  EXPECT_EQ(s.ledger().size(), 1u);
  EXPECT_THAT(core.summary(), ::testing::StartsWith("Today: 0 complete, 1 failed, 1 running"));

  core.stop();
  EXPECT_TRUE(core.running()) << "until its port has ended";
  RunToTheEnd(core, 20s);
  EXPECT_EQ(TileOf(core, 3).state, TileState::Interrupted);
  EXPECT_EQ(s.ledger().size(), 2u);
  EXPECT_EQ(ReportsIn(s.reports()).size(), 2u);
  EXPECT_EQ(core.message(), "Report written: " + core.lastReport());
}

TEST(LineCoreStation, ABatchPortIsStoppedAloneAndTheBatchGoesOn) {
  StationSetup s("mode=batch\r\nports=2-3\r\n");
  s.modem(2, {"--no-ready"});
  s.modem(3);
  LineWindowCore core(s.hooks());
  ASSERT_FALSE(core.stationMode());
  ASSERT_TRUE(core.start()) << core.message();
  ASSERT_TRUE(PollUntil(core, [&] { return TileOf(core, 2).state == TileState::Running; }));
  core.selectTile(2);
  ASSERT_TRUE(core.stopSelectedPort());
  RunToTheEnd(core);
  EXPECT_EQ(TileOf(core, 2).state, TileState::Interrupted);
  EXPECT_EQ(TileOf(core, 3).state, TileState::Complete);
  EXPECT_FALSE(Held(TileOf(core, 3))) << "a batch holds nothing";
  EXPECT_EQ(core.summary(), "1 complete, 1 interrupted");
}

// A ledger that cannot take the ports' lines (added on their own threads) is said once a run, on
// the message line and in one box; the ports go on and the report is written.
TEST(LineCoreStation, ALedgerThatCannotBeWrittenIsSaidOnceARun) {
  StationSetup s("mode=batch\r\nports=2-3\r\n");
  s.modem(2);
  s.modem(3);
  LineWindowCore core(s.hooks());
  ASSERT_TRUE(core.start()) << core.message();
  // Before any port ends: the day's ledger replaced by a file that is no ledger.
  const std::filesystem::path ledger = s.reports() / qrv::LineLedgerName("Bench 5", std::chrono::system_clock::now());
  WriteFile(ledger, "no ledger\n");
  RunToTheEnd(core);
  EXPECT_EQ(core.summary(), "2 complete");
  ASSERT_EQ(s.errorBoxes.size(), 1u);
  EXPECT_THAT(s.errorBoxes[0], ::testing::StartsWith("The ledger line of com"));
  EXPECT_THAT(s.errorBoxes[0], ::testing::HasSubstr(" could not be written: "));
  EXPECT_EQ(core.message(), "Report written: " + core.lastReport());
  EXPECT_EQ(ReadFile(ledger), "no ledger\n");
}

}  // namespace
}  // namespace qrv::testsupport
