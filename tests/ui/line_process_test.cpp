// qrv750-line as a process of its own on a virtual X screen (Xvfb), started as a session
// starts it, its run begun with Enter as an operator would, and then ended from outside in the
// middle of the run: by a stop signal (a logout's SIGTERM, SIGHUP, Ctrl-C, one given twice)
// or by its window destroyed without a close request (xdotool windowclose). Each time every
// port is stopped, the run's report is written whole with the running ports "interrupted",
// nothing else is left in the reports folder, and the process ends.
#include <signal.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <thread>

#include "drills/DrillSupport.h"

namespace qrv::testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs until pred holds or the patience has passed; true when it holds.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A virtual screen of its own: Xvfb takes a free display number and says which (-displayfd),
// so that tests run side by side never share one.
class VirtualScreen {
public:
  VirtualScreen()
      : server_("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1400x1000x24", "-nolisten", "tcp"}, "/dev/null") {
    if (const auto number = server_.readLine(10s); number && !number->empty()) name_ = ":" + *number;
  }
  bool up() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

private:
  ChildProcess server_;
  std::string name_;
};

// xdotool on the screen; its first line of output.
std::string Xdotool(const TempDir& dir, const std::vector<std::string>& args) {
  ChildProcess tool("/usr/bin/xdotool", args, dir / "xdotool.err");
  const std::string out = tool.readAll(20s);
  tool.waitExit(5s);
  return out.substr(0, out.find('\n'));
}

enum class EndedBy { Signals, WindowDestroyed };

struct Case {
  const char* name;
  EndedBy by;
  std::vector<int> signals;  // sent one right after the other
  int status;                // the process's exit status
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LineProcess : public ::testing::TestWithParam<Case> {};

TEST_P(LineProcess, EndedFromOutsideMidRunWritesTheWholeReport) {
  const Case& c = GetParam();
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  TempDir dir;
  VirtualScreen screen;
  ASSERT_TRUE(screen.up()) << "Xvfb did not start";
  // A copy of the program of its own: its choices and reports folder are the test's.
  fs::create_directories(dir.path / "program");
  fs::create_directories(dir.path / "dosdevices");
  fs::copy_file(BinPath("qrv750-line"), dir.path / "program" / "qrv750-line");
  // 32 blocks at a real line's pace: some ten seconds, far from done when the end comes.
  WriteFile(dir / "fw.bin", RandomImage(32, 31));
  auto modems = StartModems(dir, 3, 1, {"--baud", "38400"});
  WriteFile(dir / "program/lineUP.txt", "file=" + (dir / "fw.bin") + "\r\nfolder=" + dir.path.string() +
                                            "\r\ntype=0\r\nbaud=38400\r\ncapture=0\r\nports=1-3");

  const ScopedEnv display("DISPLAY", screen.name());
  ChildProcess line(dir / "program/qrv750-line",
                    {"-platform", "xcb", "--dosdevices", dir / "dosdevices"}, dir / "line.err");
  const std::string window =
      Xdotool(dir, {"search", "--sync", "--onlyvisible", "--name", "QRV-750 Production Line Upload"});
  ASSERT_FALSE(window.empty()) << ReadFile(dir / "xdotool.err") << ReadFile(dir / "line.err");
  // Enter in the window starts the run with the remembered file and ports.
  Xdotool(dir, {"windowfocus", "--sync", window});
  Xdotool(dir, {"key", "Return"});
  const fs::path reports = dir.path / "program" / "reports";
  auto files = [&] {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(reports, error), end; !error && it != end; it.increment(error)) {
      found.push_back(it->path());
    }
    return found;
  };
  // The run's report is begun as it starts; the ports then open and talk for a while.
  ASSERT_TRUE(WaitUntil([&] { return !files().empty(); }, 30s)) << ReadFile(dir / "line.err");
  std::this_thread::sleep_for(1500ms);

  if (c.by == EndedBy::Signals) {
    for (int s : c.signals) line.signal(s);
  } else {
    Xdotool(dir, {"windowclose", window});
  }
  EXPECT_EQ(line.waitExit(30s), c.status) << ReadFile(dir / "line.err");

  // The report and the station's ledger of the day, each port's line in it.
  std::vector<fs::path> left = files();
  // The report first.
  std::sort(left.begin(), left.end(), [](const fs::path& a, const fs::path& b) {
    return (a.extension() == ".json") > (b.extension() == ".json");
  });
  ASSERT_EQ(left.size(), 2u) << "only the report and the ledger, nothing half-written beside them";
  EXPECT_EQ(left[0].extension(), ".json") << left[0];
  EXPECT_THAT(left[1].filename().string(), ::testing::MatchesRegex("ledger-.*\\.csv")) << left[1];
  const std::string ledger = ReadFile(left[1].string());
  EXPECT_EQ(std::count(ledger.begin(), ledger.end(), '\n'), 4) << ledger;
  EXPECT_NE(ledger.find(left[0].filename().string()), std::string::npos) << "the lines name the report";
  const nlohmann::json report = nlohmann::json::parse(ReadFile(left[0].string()));
  ASSERT_EQ(report.at("ports").size(), 3u);
  for (const nlohmann::json& port : report.at("ports")) {
    EXPECT_EQ(port.at("outcome"), "interrupted") << port.at("port");
  }
}

// An empty value (an unset variable in a launcher) is refused before any window, not taken as
// the program's own folder.
TEST(LineOptions, AnEmptyDosdevicesIsRefused) {
  TempDir dir;
  ChildProcess line(BinPath("qrv750-line"), {"--dosdevices", ""}, dir / "line.err");
  EXPECT_EQ(line.readAll(10s), "");
  EXPECT_EQ(line.waitExit(10s), 2);
  EXPECT_EQ(ReadFile(dir / "line.err").substr(0, 45), "qrv750-line: --dosdevices needs a directory\nu");
}

INSTANTIATE_TEST_SUITE_P(Drills, LineProcess,
                         ::testing::Values(Case{"Sigterm", EndedBy::Signals, {SIGTERM}, 130},
                                           Case{"Sighup", EndedBy::Signals, {SIGHUP}, 130},
                                           // The second while the first is stopping the ports.
                                           Case{"SigintThenSigterm", EndedBy::Signals, {SIGINT, SIGTERM}, 130},
                                           Case{"WindowDestroyed", EndedBy::WindowDestroyed, {}, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qrv::testsupport
