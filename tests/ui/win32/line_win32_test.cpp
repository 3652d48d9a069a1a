// qrv750-line.exe under Wine, driven from this process as an operator would drive it: its
// controls laid out as the shared table says, a run over five ports from the range box and
// Enter to the report, Repeat failed, and Stop in the middle of a run; station mode, its ports
// armed by units typed into the Unit box or by their adapters plugged in, held when flashed and
// stopped alone; then closing during a
// run (the question, No and Yes) and the session's end during a run (the report written). The modems are
// qrv750-modem on pseudo-terminals linked as Wine's comN, paced at 38400 baud, started by the
// test script, which names the rest in the environment:
//   QRV_LINE_PROGRAM     the program (a Windows path), a copy of its own, so that its settings
//                        and reports folder are the test's
//   QRV_LINE_FIRMWARE    a HEX file of 32 blocks (a Windows path)
//   QRV_LINE_FIRST_PORT  N: com N and N+1 take whole uploads, N+2 answers FAILED after block 5,
//                        N+3 hangs up after block 8, N+4 has no modem, N+5 falls silent after
//                        block 2, N+6 and N+7 boot again 2 s after each upload (THANK YOU) and
//                        answer READY once more, as modems left in a station's fixtures
//   QRV_LINE_FLASH       the modems' flash files without the port number and ".bin"
//   QRV_LINE_SHOT        optional: a file made mid-run; the run goes on when the script has
//                        taken its screenshot and removed it
//   QRV_LINE_QUESTION_SHOT  optional: the same, made while the closing question is shown
//   QRV_LINE_CUE_SHOT    optional: the same, made while a silent modem's tile counts its seconds
//   QRV_LINE_SIZE_SHOTS  optional: PREFIX; the same with the file PREFIXname, at each size the
//                        window is given and at each step of the station
//   QRV_WINDOW_DPI       the screen's DPI, 96 when not given
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "WindowDriver.h"
#include "line/Station.h"
#include "platform/WideText.h"
#include "ui/shared/LineLayout.h"
#include "ui/shared/LineWindowCore.h"
#include "ui/win32/LineForm.h"
#include "ui/win32/Win32Controls.h"

namespace qrv::ui::test {
namespace {

using line::TileState;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program needs the test script's virtual screen and modems; elsewhere it is skipped.
bool OnTheScriptsScreen() { return !Env("QRV_LINE_PROGRAM").empty(); }

// The reports in the program's reports folder, oldest first (their names are their start).
std::vector<std::filesystem::path> Reports() {
  const std::filesystem::path folder =
      std::filesystem::path(Widen(Env("QRV_LINE_PROGRAM"))).parent_path() / L"reports";
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // A running run's report is an empty file, its name taken, until the run ends.
    std::error_code size;
    if (entry.path().extension() == L".json" && std::filesystem::file_size(entry.path(), size) > 0 && !size) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// What a tile shows, read through its windows.
struct ShownTile {
  bool exists = false;
  std::string title, state, blocks, lastText, details;
  bool gaugeShown = false;
  int percent = 0;
  COLORREF colour = 0;
  // A running port's state line, with its time left once it has one ("running, 1 min left").
  bool running() const { return state == "running" || state.starts_with("running, "); }
  // The state line and, when there is one, the line under the gauge: "complete / remove the modem".
  std::string stateLines() const { return blocks.empty() ? state : state + " / " + blocks; }
};

class LineProgram {
public:
  void start() { program_.start(); }
  WindowDriver& driver() { return program_; }
  HWND control(std::string_view name) const { return program_.control(name); }
  std::string text(std::string_view name) const { return program_.text(control(name)); }
  bool enabled(std::string_view name) const { return ::IsWindowEnabled(control(name)) != FALSE; }

  // What holds the tiles and scrolls them.
  HWND tilesWindow() const { return ::GetDlgItem(control("TileArea"), kLineTilesId); }

  ShownTile tile(int port) const {
    ShownTile shown;
    HWND tile = ::GetDlgItem(tilesWindow(), LineTileId(port));
    if (tile == nullptr) return shown;
    auto part = [tile](LineTilePart which) { return ::GetDlgItem(tile, static_cast<int>(which)); };
    auto read = [&](LineTilePart which) { return ReadWindowText(part(which)); };
    shown.exists = true;
    shown.title = read(LineTilePart::Title);
    shown.state = read(LineTilePart::State);
    shown.blocks = read(LineTilePart::Blocks);
    shown.lastText = read(LineTilePart::LastText);
    shown.details = read(LineTilePart::Details);
    shown.gaugeShown = ::IsWindowVisible(part(LineTilePart::Gauge)) != FALSE;
    shown.percent = static_cast<int>(::SendMessageW(part(LineTilePart::Gauge), PBM_GETPOS, 0, 0));
    shown.colour = static_cast<COLORREF>(::GetWindowLongPtrW(tile, GWLP_USERDATA));
    return shown;
  }

  // What the tiles of ports first..last show, for a failure's message.
  std::string tilesText(int first, int last) const {
    std::string text;
    for (int port = first; port <= last; ++port) {
      const ShownTile shown = tile(port);
      text += "\n  com" + std::to_string(port) + ": " +
              (shown.exists ? shown.state + " " + std::to_string(shown.percent) + "% | " + shown.blocks + " | " +
                                  shown.lastText + " | " + shown.details
                            : "no tile");
    }
    return text;
  }

  // The control that has the program's keyboard.
  HWND focused() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = ::GetWindowThreadProcessId(program_.mainWindow(), nullptr);
    return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
  }

  // A barcode reader's scan into the Unit box: the characters one by one, then Enter.
  void scan(const std::string& unit) const {
    HWND box = control("EdtUnit");
    for (const char c : unit) ::PostMessageW(box, WM_CHAR, static_cast<WPARAM>(c), 1);
    program_.key(box, VK_RETURN);
  }

  // Alt and the letter of the control's caption, as the operator presses it.
  void pressLetterOf(std::string_view name) const {
    const char letter = layout::Accelerator(layout::Find(layout::LineWindow(), name).caption);
    ASSERT_NE(letter, 0) << name;
    ::PostMessageW(program_.mainWindow(), WM_SYSCHAR, static_cast<WPARAM>(std::tolower(letter)), 1 << 29);
  }

  // A click on the tile of `port`.
  void clickTile(int port) const {
    HWND tile = ::GetDlgItem(tilesWindow(), LineTileId(port));
    ::PostMessageW(tile, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    ::PostMessageW(tile, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  }
  bool tileSelected(int port) const {
    return ::GetPropW(::GetDlgItem(tilesWindow(), LineTileId(port)), kLineTileSelectedProperty) != nullptr;
  }

  // The ports list's rows that are checked.
  int checkedRows() const {
    HWND list = control("LstPorts");
    const auto rows = ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    int checked = 0;
    for (LRESULT row = 0; row < rows; ++row) {
      const auto state = ::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
      if (state == INDEXTOSTATEIMAGEMASK(2)) ++checked;
    }
    return checked;
  }

  void close() {
    ::PostMessageW(program_.mainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(program_.waitForExit(20000), 0);
  }

private:
  WindowDriver program_{Env("QRV_LINE_PROGRAM"), kLineProgram};
};

COLORREF ColourOf(TileState state) {
  const layout::Rgb rgb = line::TileColour(state);
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A question's box whose default button (the one Enter presses) is No.
void ExpectNoIsTheDefault(HWND box) {
  for (const int button : {IDYES, IDNO}) {
    const auto style = ::GetWindowLongW(::GetDlgItem(box, button), GWL_STYLE) & BS_TYPEMASK;
    EXPECT_EQ(style == BS_DEFPUSHBUTTON, button == IDNO) << button;
  }
}

// QRV_LINE_SIZE_SHOTS=PREFIX: a file PREFIXname made, the test going on once the test script has
// taken its screenshot and removed it.
void Shot(const std::string& name) {
  if (const std::string prefix = Env("QRV_LINE_SIZE_SHOTS"); !prefix.empty()) {
    const std::filesystem::path file(Widen(prefix + name));
    std::ofstream(file) << name << "\n";
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(file); }, 20000));
  }
}

// Every control where the table puts it at the screen's DPI, check box and ports list among
// them, the keyboard order as the table's, the window's client area the table's size, and the
// labels' accelerators.
TEST(Win32LineWindow, LaidOutAsTheTableAtTheScreensDpi) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  const int dpi = Env("QRV_WINDOW_DPI").empty() ? layout::kBaseDpi : std::stoi(Env("QRV_WINDOW_DPI"));
  LineProgram program;
  program.start();
  HWND window = program.driver().mainWindow();
  ASSERT_NE(window, nullptr);
  RECT client;
  ::GetClientRect(window, &client);
  EXPECT_EQ(Win32LayoutReport(window, layout::LineWindow()), line::ExpectedLineLayoutReport({client.right, client.bottom}, dpi));
  EXPECT_EQ(program.driver().text(window), line::kLineWindowTitle);
  // The window is as large as the table wherever the screen has room for it.
  const layout::Rect table = layout::Scaled(layout::LineWindow().place, dpi);
  if (table.width + 100 < ::GetSystemMetrics(SM_CXSCREEN) && table.height + 100 < ::GetSystemMetrics(SM_CYSCREEN)) {
    EXPECT_EQ(client.right, table.width);
    EXPECT_EQ(client.bottom, table.height);
  }

  // A label's letter (Alt and the letter) puts the keyboard into the control it names.
  const std::pair<const char*, const char*> labels[] = {
      {"LblFile", "EdtFile"}, {"LblType", "CmbType"}, {"LblBaud", "CmbBaud"}, {"LblRange", "EdtRange"},
      {"LblPorts", "LstPorts"}, {"LblGiveUp", "CmbGiveUp"}, {"LblReportsDir", "EdtReportsDir"},
      {"LblPacing", "CmbPacing"}, {"LblGap", "CmbGap"}, {"LblUnit", "EdtUnit"}, {"LblMode", "CmbMode"}};
  for (const auto& [label, named] : labels) {
    ASSERT_NO_FATAL_FAILURE(program.pressLetterOf(label));
    EXPECT_TRUE(WaitFor([&] { return program.focused() == program.control(named); }, 5000)) << label << " -> " << named;
  }
  program.close();
}

// A barcode reader types into the Unit box, a character at a time, then Enter: each unit goes to
// the next waiting port and its tile says so, or to the tile clicked; the box is emptied for the
// next scan, and Enter there starts nothing.
TEST(Win32LineWindow, TheUnitBoxGivesEachScannedUnitToItsPortsTile) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  const int n = std::stoi(Env("QRV_LINE_FIRST_PORT"));
  LineProgram program;
  program.start();
  program.driver().type(program.control("EdtRange"), std::to_string(n) + "-" + std::to_string(n + 2));
  program.driver().key(program.control("EdtRange"), VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return program.checkedRows() == 3; }, 10000)) << program.text("LblMessage");
  const std::string com = "com";
  auto titled = [&](int port, const std::string& unit) {
    return WaitFor([&] { return program.tile(port).title.rfind(com + std::to_string(port) + "  " + unit, 0) == 0; },
                   10000);
  };
  program.scan("U-0001");
  ASSERT_TRUE(titled(n, "U-0001")) << program.tile(n).title << " / " << program.text("LblMessage");
  EXPECT_TRUE(WaitFor([&] { return program.text("EdtUnit").empty(); }, 5000)) << "emptied for the next scan";
  // A click on the last tile: the next unit is its port's, not the next in order.
  ASSERT_TRUE(program.tile(n + 2).exists);
  program.clickTile(n + 2);
  ASSERT_TRUE(WaitFor([&] { return program.tileSelected(n + 2); }, 5000));
  program.scan("U-0003");
  ASSERT_TRUE(titled(n + 2, "U-0003")) << program.tile(n + 2).title << " / " << program.text("LblMessage");
  EXPECT_TRUE(WaitFor([&] { return !program.tileSelected(n + 2); }, 5000))
      << "a unit given, the next goes in order again";
  program.scan("U-0002");
  ASSERT_TRUE(titled(n + 1, "U-0002")) << program.tile(n + 1).title << " / " << program.text("LblMessage");
  EXPECT_EQ(program.text("LblMessage"), "U-0002 is the unit on com" + std::to_string(n + 1) + ".");
  // Nothing waits now: refused, kept in the box, and said; no run started by any Enter.
  program.scan("U-0004");
  EXPECT_TRUE(WaitFor([&] { return program.text("LblMessage").rfind("No port waits for a unit", 0) == 0; }, 5000))
      << program.text("LblMessage");
  EXPECT_EQ(program.text("EdtUnit"), "U-0004");
  EXPECT_TRUE(program.enabled("BtnStart"));
  EXPECT_FALSE(program.enabled("BtnStop"));
  EXPECT_TRUE(Reports().empty());
  Shot("units");
  program.driver().type(program.control("EdtUnit"), "");
  program.close();
}

// The folder typed into the reports box: one that is not there is said at Start; one that is
// takes the run's report, named after the station, and is remembered; an emptied box is the
// default again, as the other cases want it.
TEST(Win32LineWindow, TheFolderTypedIntoTheReportsBoxTakesTheRunsReport) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  const int n = std::stoi(Env("QRV_LINE_FIRST_PORT"));
  const std::filesystem::path programDir = std::filesystem::path(Widen(Env("QRV_LINE_PROGRAM"))).parent_path();
  const std::filesystem::path shared = programDir / L"line share";
  std::filesystem::create_directory(shared);
  const std::string sharedName = Narrow(shared.wstring());
  LineProgram program;
  program.start();
  EXPECT_EQ(std::filesystem::path(Widen(program.text("EdtReportsDir"))), programDir / L"reports");
  program.driver().type(program.control("EdtFile"), Env("QRV_LINE_FIRMWARE"));
  program.driver().type(program.control("EdtRange"), std::to_string(n));

  const std::string gone = Narrow((programDir / L"gone").wstring());
  program.driver().type(program.control("EdtReportsDir"), gone);
  program.driver().click(program.control("BtnStart"));
  EXPECT_TRUE(WaitFor([&] { return program.text("LblMessage") == "The reports folder does not exist: " + gone; }, 10000))
      << program.text("LblMessage");
  EXPECT_FALSE(program.tile(n).exists);
  EXPECT_FALSE(std::filesystem::exists(programDir / L"gone"));

  program.driver().type(program.control("EdtReportsDir"), sharedName);
  program.driver().click(program.control("BtnStart"));
  std::vector<std::filesystem::path> written;
  ASSERT_TRUE(WaitFor(
      [&] {
        written.clear();
        // The report, and the station's ledger of the day beside it.
        for (const auto& entry : std::filesystem::directory_iterator(shared)) {
          if (entry.path().extension() == L".json") written.push_back(entry.path());
          else if (entry.path().filename().wstring().rfind(L"ledger-", 0) != 0) written.push_back(entry.path());
        }
        return written.size() == 1 && written[0].extension() == L".json" &&
               std::filesystem::file_size(written[0]) > 0 && program.enabled("BtnStart");
      },
      60000))
      << program.text("LblMessage") << program.tilesText(n, n);
  const nlohmann::json report = nlohmann::json::parse(ReadAll(Narrow(written[0].wstring())));
  const std::string name = Narrow(written[0].filename().wstring());
  EXPECT_EQ(name.rfind("line-" + StationInFileName(report.at("station").get<std::string>()) + "-", 0), 0u) << name;
  EXPECT_EQ(report.at("ports")[0].at("outcome"), "complete");
  EXPECT_NE(program.text("LblMessage").find(sharedName), std::string::npos) << program.text("LblMessage");
  EXPECT_TRUE(Reports().empty()) << "a report in the default folder";
  program.close();

  LineProgram next;
  next.start();
  EXPECT_EQ(next.text("EdtReportsDir"), sharedName);
  // Emptied, and taken at Start (which refuses, no port chosen): the default once more.
  next.driver().type(next.control("EdtReportsDir"), "");
  next.driver().type(next.control("EdtRange"), "");
  next.driver().click(next.control("BtnStart"));
  EXPECT_TRUE(WaitFor([&] { return next.text("LblMessage") == "Choose at least one port."; }, 10000))
      << next.text("LblMessage");
  EXPECT_EQ(std::filesystem::path(Widen(next.text("EdtReportsDir"))), programDir / L"reports");
  next.close();
  LineProgram last;
  last.start();
  EXPECT_EQ(std::filesystem::path(Widen(last.text("EdtReportsDir"))), programDir / L"reports");
  last.close();
}

TEST(Win32LineWindow, FivePortsFromTheRangeBoxStartedWithEnterToTheReportThenRepeatFailedAndStop) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  const int n = std::stoi(Env("QRV_LINE_FIRST_PORT"));
  const std::string firmware = Env("QRV_LINE_FIRMWARE");
  ASSERT_TRUE(Reports().empty()) << "a report from before";
  LineProgram program;
  program.start();

  // The file typed, the ports as a range and Enter in the range box: five rows checked, the
  // range shown as the window reads it back, no run started.
  program.driver().type(program.control("EdtFile"), firmware);
  program.driver().type(program.control("EdtRange"), std::to_string(n) + " - " + std::to_string(n + 4));
  program.driver().key(program.control("EdtRange"), VK_RETURN);
  const std::string range = std::to_string(n) + "-" + std::to_string(n + 4);
  ASSERT_TRUE(WaitFor([&] { return program.text("EdtRange") == range && program.checkedRows() == 5; }, 10000))
      << program.text("EdtRange") << " / " << program.text("LblMessage");
  EXPECT_EQ(program.text("LblSummary"), "No run yet");

  // Enter in the file box: Start. The window makes the tiles before it greys Start, and this
  // process may look in between, so the tiles and the buttons are waited for together.
  program.driver().key(program.control("EdtFile"), VK_RETURN);
  ASSERT_TRUE(WaitFor(
      [&] { return program.tile(n).exists && !program.enabled("BtnStart") && program.enabled("BtnStop"); }, 30000))
      << program.text("LblMessage") << " / Start " << program.enabled("BtnStart") << ", Stop "
      << program.enabled("BtnStop");

  // Mid-run: the failed, lost and unopened ports show their ends while the others still run.
  ASSERT_TRUE(WaitFor(
      [&] {
        return program.tile(n).running() && program.tile(n).gaugeShown && program.tile(n).percent > 0 &&
               program.tile(n + 2).state == "failed" && program.tile(n + 3).state == "connection lost" &&
               program.tile(n + 4).state == "not opened";
      },
      60000))
      << program.text("LblSummary");
  EXPECT_EQ(program.tile(n).colour, ColourOf(TileState::Running));
  EXPECT_EQ(program.text("LblSummary").substr(0, 9), "2 running");
  // The time left of the blocks still to send, on the tile and, the longest, in the summary.
  if (const ShownTile mid = program.tile(n); mid.percent <= 90) {  // a second of blocks and more to go
    EXPECT_TRUE(mid.state.ends_with(" min left")) << mid.state;
    EXPECT_TRUE(program.text("LblSummary").ends_with(" min left")) << program.text("LblSummary");
  }
  if (const std::string shot = Env("QRV_LINE_SHOT"); !shot.empty()) {
    std::ofstream(std::filesystem::path(Widen(shot))) << "mid-run\n";
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(std::filesystem::path(Widen(shot))); }, 20000));
  }

  ASSERT_TRUE(WaitFor([&] { return program.enabled("BtnStart"); }, 120000)) << program.text("LblSummary");
  EXPECT_EQ(program.text("LblSummary"), "2 complete, 1 failed, 1 connection lost, 1 not opened");
  EXPECT_FALSE(program.enabled("BtnStop"));
  EXPECT_TRUE(program.enabled("BtnRepeat"));
  struct Expected {
    int port;
    TileState state;
    std::string blocks;
    const char* outcome;  // in the report
  };
  const Expected expected[] = {
      {n, TileState::Complete, "block 32 of 32", "complete"},
      {n + 1, TileState::Complete, "block 32 of 32", "complete"},
      {n + 2, TileState::Failed, "block 5 of 32", "failed"},
      {n + 3, TileState::ConnectionLost, "block 8 of 32", "connection lost"},
      {n + 4, TileState::NotOpened, "", "not opened"},
  };
  for (const Expected& e : expected) {
    const ShownTile tile = program.tile(e.port);
    SCOPED_TRACE("com" + std::to_string(e.port));
    EXPECT_EQ(tile.title.substr(0, tile.title.find(' ')), "com" + std::to_string(e.port));
    EXPECT_EQ(tile.state, line::TileStateText(e.state));
    EXPECT_EQ(tile.colour, ColourOf(e.state));
    EXPECT_EQ(tile.blocks, e.blocks);
    EXPECT_EQ(tile.gaugeShown, !e.blocks.empty());
    if (e.state == TileState::Complete) {
      EXPECT_EQ(tile.percent, 100);
    }
    EXPECT_FALSE(tile.lastText.empty());
    EXPECT_EQ(tile.lastText.find("Click on <"), std::string::npos) << "the desktop window's instruction";
    EXPECT_NE(tile.details.find(" s"), std::string::npos) << tile.details;
  }

  // The report: one file in the program's reports folder, named in the message line.
  std::vector<std::filesystem::path> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(program.text("LblMessage").find(Narrow(reports[0].filename().wstring())), std::string::npos)
      << program.text("LblMessage");
  const nlohmann::json report = nlohmann::json::parse(ReadAll(Narrow(reports[0].wstring())));
  EXPECT_EQ(report.at("file"), firmware);
  ASSERT_EQ(report.at("ports").size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const nlohmann::json& port = report.at("ports")[i];
    EXPECT_EQ(port.at("port"), expected[i].port);
    EXPECT_EQ(port.at("outcome"), expected[i].outcome) << expected[i].port;
  }
  // The modems that completed hold the image the window converted once for all.
  const std::string image = ReadAll(firmware.substr(0, firmware.rfind('.')) + ".BIN");
  ASSERT_FALSE(image.empty());
  for (int port : {n, n + 1}) {
    EXPECT_TRUE(WaitFor([&] { return ReadAll(Env("QRV_LINE_FLASH") + std::to_string(port) + ".bin") == image; }, 10000))
        << "the flash of com" << port << " differs from the image";
  }

  // Repeat failed: the three ports that did not complete, again, in a report of their own; the
  // complete ones keep their tiles. The failing modem fails again, the one that hung up is gone.
  program.driver().click(program.control("BtnRepeat"));
  ASSERT_TRUE(WaitFor([&] { return Reports().size() == 2 && program.enabled("BtnStart"); }, 60000))
      << program.text("LblSummary");
  EXPECT_EQ(program.text("LblSummary"), "2 complete, 1 failed, 2 not opened");
  EXPECT_EQ(program.tile(n).state, "complete");
  EXPECT_EQ(program.tile(n + 3).state, "not opened");
  const nlohmann::json again = nlohmann::json::parse(ReadAll(Narrow(Reports()[1].wstring())));
  ASSERT_EQ(again.at("ports").size(), 3u);
  EXPECT_EQ(again.at("ports")[0].at("port"), n + 2);

  // Start pressed on the two good ports, which have just completed: the window asks first, No
  // the default button, and No starts nothing; Yes starts them. Then Stop in the middle: both
  // interrupted, the report written.
  const std::string two = std::to_string(n) + "," + std::to_string(n + 1);
  program.driver().type(program.control("EdtRange"), two);
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    program.driver().click(program.control("BtnStart"));
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = program.driver().messageBox()) != nullptr; }, 10000));
    EXPECT_NE(program.driver().messageBoxText().find("Flash the 2 modems just completed again?"), std::string::npos)
        << program.driver().messageBoxText();
    ExpectNoIsTheDefault(box);
    program.driver().click(::GetDlgItem(box, answer));
    if (answer == IDYES) break;
    ASSERT_TRUE(WaitFor([&] { return program.text("LblMessage").rfind("Nothing started: ", 0) == 0; }, 10000))
        << program.text("LblMessage");
    EXPECT_EQ(Reports().size(), 2u);
    EXPECT_EQ(program.tile(n).state, "complete");
  }
  ASSERT_TRUE(WaitFor([&] { return program.tile(n).running() && program.tile(n).percent > 0; }, 30000))
      << program.text("LblMessage");
  EXPECT_FALSE(program.tile(n + 2).exists);
  program.driver().click(program.control("BtnStop"));
  ASSERT_TRUE(WaitFor([&] { return Reports().size() == 3 && program.enabled("BtnStart"); }, 30000))
      << program.text("LblSummary");
  EXPECT_EQ(program.text("LblSummary"), "2 interrupted");
  EXPECT_LT(program.tile(n).percent, 100);

  // The choices are remembered for the next start.
  program.close();
  LineProgram next;
  next.start();
  EXPECT_EQ(next.text("EdtFile"), firmware);
  EXPECT_EQ(next.text("EdtRange"), two);
  EXPECT_EQ(next.checkedRows(), 2);
  next.close();
}

// The report written last, its ports' outcomes.
std::vector<std::string> LastOutcomes() {
  std::vector<std::string> outcomes;
  const std::vector<std::filesystem::path> reports = Reports();
  if (reports.empty()) return outcomes;
  const nlohmann::json report = nlohmann::json::parse(ReadAll(Narrow(reports.back().wstring())));
  for (const nlohmann::json& port : report.at("ports")) outcomes.push_back(port.at("outcome"));
  return outcomes;
}

// The report written last, each port's outcome, texts and errors: what a failure's message
// needs when a run ended unlooked-for.
std::string LastReportText() {
  const std::vector<std::filesystem::path> reports = Reports();
  if (reports.empty()) return "\n  no report";
  std::string text = "\n  " + Narrow(reports.back().filename().wstring()) + ":";
  const nlohmann::json report = nlohmann::json::parse(ReadAll(Narrow(reports.back().wstring())));
  for (const nlohmann::json& port : report.at("ports")) {
    text += "\n    com" + port.at("port").dump() + " " + port.at("outcome").get<std::string>() + " " +
            port.at("texts").dump() + " " + port.at("errors").dump();
  }
  return text;
}

// "Give up after" is remembered; a port without a device says "not opened" at once; a modem
// gone silent gets its cue, the seconds counting; the message line names what the range box
// refuses and breaks a word too long for it; Stop ends both in the report's words.
TEST(Win32LineWindow, AWaitingPortSaysWhatItWaitsFor) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  const int n = std::stoi(Env("QRV_LINE_FIRST_PORT"));
  {
    LineProgram chooser;
    chooser.start();
    EXPECT_EQ(chooser.text("CmbGiveUp"), "off");
    // The box offers the core's choices, the short ones for a silent modem included.
    HWND giveUp = chooser.control("CmbGiveUp");
    ASSERT_EQ(::SendMessageW(giveUp, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(line::GiveUpChoices().size()));
    for (std::size_t i = 0; i < line::GiveUpChoices().size(); ++i) {
      std::wstring item(64, L'\0');
      item.resize(static_cast<std::size_t>(::SendMessageW(giveUp, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
      EXPECT_EQ(Narrow(item), line::GiveUpText(line::GiveUpChoices()[i])) << i;
    }
    for (const char* minutes : {"2 min", "5 min"}) {
      chooser.driver().pick(giveUp, minutes);
      EXPECT_TRUE(WaitFor([&] { return chooser.text("CmbGiveUp") == minutes; }, 5000)) << minutes;
    }
    chooser.driver().pick(giveUp, "120 min");
    chooser.close();
  }
  LineProgram program;
  program.start();
  EXPECT_EQ(program.text("CmbGiveUp"), "120 min") << "not remembered";
  program.driver().type(program.control("EdtFile"), Env("QRV_LINE_FIRMWARE"));
  program.driver().type(program.control("EdtRange"), std::to_string(n + 4) + "," + std::to_string(n + 5));
  program.driver().click(program.control("BtnStart"));
  EXPECT_TRUE(WaitFor([&] { return program.tile(n + 4).state == "not opened"; }, 8000)) << program.tilesText(n + 4, n + 5);

  int silent = 0;
  const auto cue = [&] { return std::sscanf(program.tile(n + 5).state.c_str(), "! no reply for %d s", &silent) == 1; };
  ASSERT_TRUE(WaitFor(cue, (line::LineWindowCore::kNoReplySeconds + 30) * 1000)) << program.tilesText(n + 4, n + 5);
  EXPECT_GE(silent, line::LineWindowCore::kNoReplySeconds);
  const int first = silent;
  EXPECT_TRUE(WaitFor([&] { return cue() && silent > first; }, 5000)) << program.tilesText(n + 4, n + 5);
  EXPECT_EQ(program.tile(n + 5).blocks, "block 2 of 32");

  std::string refused;
  for (int port = 1; port < 20; ++port) refused += std::to_string(port) + ",";
  refused += ",20";
  program.driver().type(program.control("EdtRange"), refused);
  program.driver().key(program.control("EdtRange"), VK_RETURN);
  const std::string message = "Ports: " + refused + ": an empty item between commas";
  EXPECT_TRUE(WaitFor([&] { return program.text("LblMessage") == message; }, 5000)) << program.text("LblMessage");
  // Wider than the line: it breaks within the list rather than cut it at the edge.
  const auto style = ::GetWindowLongPtrW(program.control("LblMessage"), GWL_STYLE);
  EXPECT_EQ(style & SS_TYPEMASK, SS_LEFT);
  EXPECT_NE(style & SS_EDITCONTROL, 0);
  if (const std::string shot = Env("QRV_LINE_CUE_SHOT"); !shot.empty()) {
    std::ofstream(std::filesystem::path(Widen(shot))) << "silent\n";
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(std::filesystem::path(Widen(shot))); }, 20000));
  }

  program.driver().click(program.control("BtnStop"));
  ASSERT_TRUE(WaitFor([&] { return program.enabled("BtnStart"); }, 30000)) << program.text("LblSummary");
  EXPECT_EQ(program.tile(n + 5).state, "interrupted");
  EXPECT_EQ(LastOutcomes(), (std::vector<std::string>{"not opened", "interrupted"}));
  program.driver().pick(program.control("CmbGiveUp"), "off");
  program.close();
}

// The station's ledger of the day in the program's reports folder, its lines after the header.
std::vector<std::string> LedgerLines() {
  const std::filesystem::path folder =
      std::filesystem::path(Widen(Env("QRV_LINE_PROGRAM"))).parent_path() / L"reports";
  std::vector<std::string> lines;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().wstring().rfind(L"ledger-", 0) != 0) continue;
    std::istringstream in(ReadAll(Narrow(entry.path().wstring())));
    bool header = true;
    for (std::string line; std::getline(in, line); header = false) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!header && !line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

// The ledger's line of that unit; empty when it has none.
std::string LedgerLineOf(const std::string& unit) {
  for (const std::string& line : LedgerLines()) {
    if (line.find("," + unit + ",") != std::string::npos) return line;
  }
  return {};
}

// Station mode over two modems that boot again after each upload: Start makes both tiles wait
// for a unit and the Unit box keeps the keyboard; a unit scanned arms its port, which uploads and
// is then held ("remove the modem") however often its modem boots and answers READY again; the
// unit scanned again is asked about, No by default; a held port takes a new unit and runs again; Stop this port stops one port alone; each run has
// its report and ledger line as it ends; the summary counts the station's day, also in the next
// window.
TEST(Win32LineWindow, AStationFlashesEachUnitScannedAndHoldsItsPort) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  const int n = std::stoi(Env("QRV_LINE_FIRST_PORT")) + 6;
  const std::string firmware = Env("QRV_LINE_FIRMWARE");
  const std::size_t reportsBefore = Reports().size();
  LineProgram program;
  program.start();
  EXPECT_FALSE(program.enabled("ChkArmOnReturn")) << "for station mode only";
  program.driver().pick(program.control("CmbMode"), "station");
  ASSERT_TRUE(WaitFor([&] { return program.enabled("ChkArmOnReturn"); }, 5000));
  EXPECT_TRUE(WaitFor([&] { return program.focused() == program.control("EdtUnit"); }, 5000))
      << "the Unit box has the keyboard in station mode";
  program.driver().type(program.control("EdtFile"), firmware);
  program.driver().type(program.control("EdtRange"), std::to_string(n) + "," + std::to_string(n + 1));
  program.driver().click(program.control("BtnStart"));
  const auto stateIs = [&](int port, const std::string& state, int timeoutMs) {
    return WaitFor([&] { return program.tile(port).stateLines() == state; }, timeoutMs);
  };
  ASSERT_TRUE(stateIs(n, "waiting for a unit", 20000) && stateIs(n + 1, "waiting for a unit", 5000))
      << program.text("LblMessage") << program.tilesText(n, n + 1);
  EXPECT_TRUE(WaitFor([&] { return !program.enabled("BtnStart") && program.enabled("BtnStop"); }, 5000));
  EXPECT_FALSE(program.enabled("CmbMode")) << "the mode stays while the station goes";
  EXPECT_FALSE(program.enabled("BtnStopPort")) << "no port uploading";
  EXPECT_TRUE(WaitFor([&] { return program.focused() == program.control("EdtUnit"); }, 5000))
      << "the Unit box has the keyboard after Start";
  // The day so far: the station's ledger has the runs of the cases before this one.
  int complete = 0;
  int failed = 0;
  ASSERT_EQ(std::sscanf(program.text("LblSummary").c_str(), "Today: %d complete, %d failed", &complete, &failed), 2)
      << program.text("LblSummary");
  const auto today = [](int complete, int failed) {
    return "Today: " + std::to_string(complete) + " complete, " + std::to_string(failed) + " failed";
  };
  EXPECT_EQ(Reports().size(), reportsBefore) << "a waiting port has no report";
  Shot("station-waiting");

  // The first unit: the first waiting port runs, the other waits on.
  program.scan("S-0001");
  ASSERT_TRUE(WaitFor([&] { return program.tile(n).running() && program.tile(n).percent > 0; }, 30000))
      << program.text("LblMessage") << program.tilesText(n, n + 1);
  EXPECT_EQ(program.tile(n).title.rfind("com" + std::to_string(n) + "  S-0001", 0), 0u) << program.tile(n).title;
  EXPECT_EQ(program.tile(n + 1).state, "waiting for a unit");
  EXPECT_TRUE(program.text("EdtUnit").empty()) << "emptied for the next scan";
  Shot("station-running");
  ASSERT_TRUE(stateIs(n, "complete / remove the modem", 60000)) << program.text("LblMessage") << program.tilesText(n, n + 1);
  EXPECT_EQ(program.tile(n).colour, ColourOf(TileState::Complete));
  EXPECT_TRUE(program.enabled("BtnStop")) << "the station goes on";
  const std::string image = ReadAll(firmware.substr(0, firmware.rfind('.')) + ".BIN");
  ASSERT_FALSE(image.empty());
  EXPECT_TRUE(WaitFor([&] { return ReadAll(Env("QRV_LINE_FLASH") + std::to_string(n) + ".bin") == image; }, 10000))
      << "the flash of com" << n << " differs from the image";
  EXPECT_TRUE(WaitFor([&] { return Reports().size() == reportsBefore + 1; }, 10000)) << "the run's report as it ends";
  EXPECT_NE(LedgerLineOf("S-0001").find(",complete,"), std::string::npos) << LedgerLineOf("S-0001");
  // The modem boots again 2 s after THANK YOU and would answer READY: the port stays held.
  ::Sleep(6000);
  EXPECT_EQ(program.tile(n).stateLines(), "complete / remove the modem") << program.tilesText(n, n + 1);
  EXPECT_EQ(Reports().size(), reportsBefore + 1);
  EXPECT_EQ(program.text("LblSummary"), today(complete + 1, failed));
  Shot("station-held");

  // The unit just flashed scanned again, for the other port: the question, No the default, and
  // No leaves the port waiting; the Unit box has the keyboard again, the unit refused selected
  // in it so that the next scan replaces it.
  program.clickTile(n + 1);
  ASSERT_TRUE(WaitFor([&] { return program.tileSelected(n + 1); }, 5000));
  EXPECT_TRUE(WaitFor([&] { return program.focused() == program.control("EdtUnit"); }, 5000))
      << "the Unit box has the keyboard after a click on a tile";
  program.scan("S-0001");
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = program.driver().messageBox()) != nullptr; }, 10000))
      << program.text("LblMessage");
  EXPECT_NE(program.driver().messageBoxText().find("S-0001 was flashed with this firmware"), std::string::npos)
      << program.driver().messageBoxText();
  ExpectNoIsTheDefault(box);
  program.driver().click(::GetDlgItem(box, IDNO));
  ASSERT_TRUE(WaitFor([&] { return program.driver().messageBox() == nullptr; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return program.focused() == program.control("EdtUnit"); }, 5000))
      << "the Unit box has the keyboard after the question";
  EXPECT_EQ(program.text("EdtUnit"), "S-0001");
  DWORD from = 0;
  DWORD to = 0;
  ::SendMessageW(program.control("EdtUnit"), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 6u);
  ::Sleep(500);
  EXPECT_EQ(program.tile(n + 1).state, "waiting for a unit") << program.tilesText(n, n + 1);
  EXPECT_EQ(Reports().size(), reportsBefore + 1);

  // A unit for the tile clicked; that port stopped alone while it uploads: held, interrupted.
  if (!program.tileSelected(n + 1)) program.clickTile(n + 1);
  ASSERT_TRUE(WaitFor([&] { return program.tileSelected(n + 1); }, 5000));
  program.scan("S-0002");
  ASSERT_TRUE(WaitFor([&] { return program.tile(n + 1).running() && program.tile(n + 1).percent > 0; }, 30000))
      << program.text("LblMessage") << program.tilesText(n, n + 1);
  EXPECT_EQ(program.tile(n + 1).title.rfind("com" + std::to_string(n + 1) + "  S-0002", 0), 0u)
      << program.tile(n + 1).title << ": the scan replaced the unit refused";
  program.clickTile(n + 1);
  ASSERT_TRUE(WaitFor([&] { return program.enabled("BtnStopPort"); }, 5000)) << "the selected tile's port uploads";
  // Its letter, as the Unit box keeps the keyboard.
  program.pressLetterOf("BtnStopPort");
  ASSERT_TRUE(stateIs(n + 1, "interrupted / remove the modem", 20000)) << program.tilesText(n, n + 1);
  EXPECT_EQ(program.tile(n).stateLines(), "complete / remove the modem") << "the other port is untouched";
  EXPECT_TRUE(program.enabled("BtnStop")) << "the station goes on";
  EXPECT_TRUE(WaitFor([&] { return program.focused() == program.control("EdtUnit"); }, 5000))
      << "the Unit box has the keyboard after a click on a button";
  EXPECT_TRUE(WaitFor([&] { return Reports().size() == reportsBefore + 2; }, 10000));
  EXPECT_NE(LedgerLineOf("S-0002").find(",interrupted,"), std::string::npos) << LedgerLineOf("S-0002");
  EXPECT_EQ(program.text("LblSummary"), today(complete + 1, failed + 1));

  // A new unit on the held port whose modem booted again: it runs again and is held again.
  program.clickTile(n);
  ASSERT_TRUE(WaitFor([&] { return program.tileSelected(n); }, 5000));
  program.scan("S-0003");
  ASSERT_TRUE(WaitFor([&] { return program.tile(n).running(); }, 30000)) << program.tilesText(n, n + 1);
  ASSERT_TRUE(stateIs(n, "complete / remove the modem", 60000)) << program.tilesText(n, n + 1);
  EXPECT_EQ(program.tile(n).title.rfind("com" + std::to_string(n) + "  S-0003", 0), 0u) << program.tile(n).title;
  EXPECT_TRUE(WaitFor([&] { return Reports().size() == reportsBefore + 3; }, 10000));
  EXPECT_NE(LedgerLineOf("S-0003").find(",complete,"), std::string::npos) << LedgerLineOf("S-0003");

  // Stop: the station ends; the mode may be changed again.
  program.driver().click(program.control("BtnStop"));
  ASSERT_TRUE(WaitFor([&] { return program.enabled("BtnStart") && program.enabled("CmbMode"); }, 30000))
      << program.text("LblSummary");
  EXPECT_EQ(Reports().size(), reportsBefore + 3) << "Stop with no port uploading writes no report";
  program.close();

  // The next window: station mode remembered, the Unit box with the keyboard, the day counted.
  LineProgram next;
  next.start();
  EXPECT_EQ(next.text("CmbMode"), "station");
  EXPECT_TRUE(WaitFor([&] { return next.focused() == next.control("EdtUnit"); }, 5000));
  EXPECT_EQ(next.text("LblSummary"), today(complete + 2, failed + 1));
  // Batch again, for the cases after this one.
  next.driver().pick(next.control("CmbMode"), "batch");
  EXPECT_TRUE(WaitFor([&] { return !next.enabled("ChkArmOnReturn"); }, 5000));
  next.close();
}

// A USB adapter's driver announces its COM port in SERIALCOMM while the adapter is plugged in,
// and takes it away when it is pulled out: this port's adapter, plugged in and pulled out. The
// port's link to its modem stays, so that a port plugged in is one that talks.
class Adapter {
public:
  explicit Adapter(int port)
      : device_(L"\\Device\\QrvStationAdapter" + std::to_wstring(port)), port_(L"COM" + std::to_wstring(port)) {}
  ~Adapter() { pullOut(); }
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  void plugIn() const {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto bytes = static_cast<DWORD>((port_.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetValueExW(key, device_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port_.c_str()), bytes),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  void pullOut() const {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return;
    ::RegDeleteValueW(key, device_.c_str());
    ::RegCloseKey(key);
  }

private:
  std::wstring device_;
  std::wstring port_;
};

// Arm on device return: a station's port whose adapter is plugged in uploads, with no unit
// scanned, and is held while the adapter stays, its modem booting and answering READY again;
// pulled out, the tile waits for the next modem, and plugged in again the port uploads again;
// the window closes without a question while no port uploads.
TEST(Win32LineWindow, AStationFlashesEachModemPluggedInWithArmOnDeviceReturn) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  const int n = std::stoi(Env("QRV_LINE_FIRST_PORT")) + 7;
  const Adapter adapter(n);
  const std::size_t reportsBefore = Reports().size();
  LineProgram program;
  program.start();
  program.driver().pick(program.control("CmbMode"), "station");
  ASSERT_TRUE(WaitFor([&] { return program.enabled("ChkArmOnReturn"); }, 5000));
  program.pressLetterOf("ChkArmOnReturn");
  ASSERT_TRUE(WaitFor([&] { return ::SendMessageW(program.control("ChkArmOnReturn"), BM_GETCHECK, 0, 0) == BST_CHECKED; },
                      5000));
  EXPECT_TRUE(WaitFor([&] { return program.focused() == program.control("EdtUnit"); }, 5000))
      << "the Unit box has the keyboard after Arm on device return";
  program.driver().type(program.control("EdtFile"), Env("QRV_LINE_FIRMWARE"));
  program.driver().type(program.control("EdtRange"), std::to_string(n));
  program.driver().click(program.control("BtnStart"));
  const auto stateIs = [&](const std::string& state, int timeoutMs) {
    return WaitFor([&] { return program.tile(n).stateLines() == state; }, timeoutMs);
  };
  ASSERT_TRUE(stateIs("waiting for a modem", 20000)) << program.text("LblMessage") << program.tilesText(n, n);

  for (const int time : {1, 2}) {
    SCOPED_TRACE("plugged in, time " + std::to_string(time));
    adapter.plugIn();
    ASSERT_TRUE(WaitFor([&] { return program.tile(n).running(); }, 30000)) << program.tilesText(n, n);
    ASSERT_TRUE(stateIs("complete / remove the modem", 60000)) << program.tilesText(n, n);
    EXPECT_TRUE(WaitFor([&] { return Reports().size() == reportsBefore + time; }, 10000));
    // The modem boots again 2 s after THANK YOU and would answer READY: the port stays held.
    ::Sleep(5000);
    EXPECT_EQ(program.tile(n).stateLines(), "complete / remove the modem") << program.tilesText(n, n);
    EXPECT_EQ(Reports().size(), reportsBefore + time);
    adapter.pullOut();
    EXPECT_TRUE(stateIs("waiting for a modem", 10000)) << program.tilesText(n, n);
  }
  // Closed while the station waits, no port uploading: nothing to lose, no question.
  program.close();
  EXPECT_EQ(Reports().size(), reportsBefore + 2);

  // Batch again, for the cases after this one.
  LineProgram next;
  next.start();
  EXPECT_EQ(next.text("CmbMode"), "station");
  next.pressLetterOf("ChkArmOnReturn");
  next.driver().pick(next.control("CmbMode"), "batch");
  EXPECT_TRUE(WaitFor([&] { return !next.enabled("ChkArmOnReturn"); }, 5000));
  EXPECT_EQ(::SendMessageW(next.control("ChkArmOnReturn"), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  next.close();
}

// A run over the two good ports, on its way: the program started, the file and ports given,
// Start pressed, both ports past their first block.
class Win32LineRun : public ::testing::Test {
protected:
  void SetUp() override {
    if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
    n = std::stoi(Env("QRV_LINE_FIRST_PORT"));
    program.start();
    window = program.driver().mainWindow();
    program.driver().type(program.control("EdtFile"), Env("QRV_LINE_FIRMWARE"));
    program.driver().type(program.control("EdtRange"), std::to_string(n) + "," + std::to_string(n + 1));
    const auto underWay = [&] {
      return program.tile(n).running() && program.tile(n).percent > 0 &&
             program.tile(n + 1).running() && program.tile(n + 1).percent > 0;
    };
    // The case before left both modems in the middle of an upload. On rare runs under Wine one
    // port of the next run then ends in its handshake ("connection lost"); what the run said is
    // printed and it is started once more, since closing and the session's end are what these
    // cases are about.
    for (int attempt = 1;; ++attempt) {
      program.driver().click(program.control("BtnStart"));
      if (WaitFor(underWay, 30000)) break;
      const std::string said = program.text("LblMessage") + program.tilesText(n, n + 1) + LastReportText();
      ASSERT_LT(attempt, 2) << said;
      std::cout << "[ NOTE     ] the run did not get under way on both ports; started again: " << said << std::endl;
      ASSERT_TRUE(WaitFor([&] { return program.enabled("BtnStart"); }, 60000)) << program.text("LblSummary");
    }
    reportsBefore = Reports().size();
  }

  // The run goes on untouched: the gauge moves on, no report yet.
  void expectRunGoesOn() {
    const int before = program.tile(n).percent;
    EXPECT_TRUE(WaitFor([&] { return program.tile(n).percent > before; }, 20000)) << program.text("LblSummary");
    EXPECT_TRUE(program.tile(n).running()) << program.tile(n).state;
    EXPECT_EQ(Reports().size(), reportsBefore);
  }

  // The program ended, and the run's report is there with both ports interrupted.
  void expectEndAndReport() {
    EXPECT_EQ(program.driver().waitForExit(20000), 0);
    ASSERT_EQ(Reports().size(), reportsBefore + 1);
    EXPECT_EQ(LastOutcomes(), (std::vector<std::string>{"interrupted", "interrupted"}));
  }

  int n = 0;
  LineProgram program;
  HWND window = nullptr;
  std::size_t reportsBefore = 0;
};

// Closing during a run (WM_CLOSE: the close box, Alt+F4) asks first, No the default: No leaves
// the run going and writes nothing; Yes stops both ports, writes the report and ends the program.
TEST_F(Win32LineRun, CloseAsksFirst) {
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = program.driver().messageBox()) != nullptr; }, 10000));
    EXPECT_NE(program.driver().messageBoxText().find("2 ports are still uploading. Stop them and close?"),
              std::string::npos)
        << program.driver().messageBoxText();
    ExpectNoIsTheDefault(box);
    // With screenshots, the script takes the question's picture while this file exists.
    if (const std::string shot = Env("QRV_LINE_QUESTION_SHOT"); !shot.empty() && answer == IDNO) {
      std::ofstream(std::filesystem::path(Widen(shot))) << "question\n";
      EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(std::filesystem::path(Widen(shot))); }, 20000));
    }
    program.driver().click(::GetDlgItem(box, answer));
    if (answer == IDYES) break;
    ASSERT_TRUE(WaitFor([&] { return program.driver().messageBox() == nullptr; }, 10000));
    EXPECT_TRUE(program.driver().visible(window));
    expectRunGoesOn();
  }
  expectEndAndReport();
}

// The session's end during a run: WM_QUERYENDSESSION lets it end and stops nothing (the end may
// still be cancelled: WM_ENDSESSION with FALSE); WM_ENDSESSION with TRUE has stopped both ports
// and written the report by the time it returns, for the system may end the process then.
TEST_F(Win32LineRun, SessionEndWritesTheReport) {
  auto send = [this](UINT message, WPARAM wParam) {
    DWORD_PTR result = 0;
    EXPECT_NE(::SendMessageTimeoutW(window, message, wParam, 0, SMTO_NORMAL, 20000, &result), 0);
    return result;
  };
  EXPECT_EQ(send(WM_QUERYENDSESSION, 0), static_cast<DWORD_PTR>(TRUE));
  send(WM_ENDSESSION, FALSE);
  expectRunGoesOn();

  EXPECT_EQ(send(WM_QUERYENDSESSION, 0), static_cast<DWORD_PTR>(TRUE));
  send(WM_ENDSESSION, TRUE);
  EXPECT_EQ(Reports().size(), reportsBefore + 1) << "the report is there when WM_ENDSESSION returns";
  expectEndAndReport();
}

// The window on the screens a bench has, resized from this process as the system sizes it on
// them, and made larger and smaller as an operator would. Ports FIRST+10 on have no modem: each
// tile ends "not opened".
class Win32LineWindowSize : public ::testing::Test {
protected:
  void SetUp() override {
    if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
    first = std::stoi(Env("QRV_LINE_FIRST_PORT")) + 10;
    program.start();
    window = program.driver().mainWindow();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    if (window != nullptr) program.close();
  }

  // The tiles of ports first..last, each ended.
  void run(int first, int last) {
    program.driver().type(program.control("EdtFile"), Env("QRV_LINE_FIRMWARE"));
    program.driver().type(program.control("EdtRange"), std::to_string(first) + "-" + std::to_string(last));
    program.driver().key(program.control("EdtRange"), VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return program.checkedRows() == last - first + 1; }, 10000)) << program.text("LblMessage");
    program.driver().click(program.control("BtnStart"));
    ASSERT_TRUE(WaitFor([&] { return program.tile(last).exists; }, 20000)) << program.text("LblMessage");
    ASSERT_TRUE(WaitFor([&] { return program.enabled("BtnStart"); }, 60000)) << program.text("LblSummary");
  }
  // The window's outer size for that client area, set as the system sets it.
  void resizeClient(line::Size client) {
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    const SIZE outer = OuterSize(style, exStyle, client.width, client.height, dpi);
    SIZE asked = outer;
    for (int attempt = 0; attempt < 3; ++attempt) {
      ::SetWindowPos(window, nullptr, 0, 0, asked.cx, asked.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      ::Sleep(300);  // the tiles laid out and painted
      RECT got;
      ::GetWindowRect(window, &got);
      if (got.right - got.left == outer.cx && got.bottom - got.top == outer.cy) return;
      // Wine scales what a process that is not DPI aware sets, not what it reads: what is asked
      // is corrected by what came of it (a size below the smallest stays the smallest).
      asked = {::MulDiv(asked.cx, outer.cx, got.right - got.left), ::MulDiv(asked.cy, outer.cy, got.bottom - got.top)};
    }
  }
  line::Size clientSize() const {
    RECT client;
    ::GetClientRect(window, &client);
    return {client.right, client.bottom};
  }
  static RECT OnScreen(HWND control, bool clientArea) {
    RECT r;
    if (clientArea) {
      ::GetClientRect(control, &r);
      ::MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&r), 2);
    } else {
      ::GetWindowRect(control, &r);
    }
    return r;
  }
  static bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
  }
  bool scrolls() const {
    return (::GetWindowLongPtrW(program.tilesWindow(), GWL_STYLE) & WS_VSCROLL) != 0;
  }
  // A tile's port and state shown whole: inside what the tiles' window and the window's client
  // area show, a line high and as wide as a readable tile leaves them.
  void expectReadable(int port) const {
    HWND tile = ::GetDlgItem(program.tilesWindow(), LineTileId(port));
    ASSERT_NE(tile, nullptr) << port;
    const RECT shown = OnScreen(program.tilesWindow(), true);
    const RECT client = OnScreen(window, true);
    for (const LineTilePart which : {LineTilePart::Title, LineTilePart::State}) {
      HWND part = ::GetDlgItem(tile, static_cast<int>(which));
      const RECT r = OnScreen(part, false);
      const std::string where = "com" + std::to_string(port) + " part " + std::to_string(static_cast<int>(which)) +
                                " \"" + ReadWindowText(part) + "\" at " + std::to_string(r.left) + "," +
                                std::to_string(r.top) + " to " + std::to_string(r.right) + "," + std::to_string(r.bottom);
      EXPECT_TRUE(::IsWindowVisible(part)) << where;
      EXPECT_TRUE(Inside(r, shown)) << where;
      EXPECT_TRUE(Inside(r, client)) << where;
      EXPECT_GE(r.bottom - r.top, layout::Scaled(line::TileFontPixels({0, 0, line::kReadableTile.width, line::kReadableTile.height}) + 5, dpi)) << where;
      EXPECT_GE(r.right - r.left, layout::Scaled(line::kReadableTile.width - 8, dpi)) << where;
    }
    EXPECT_EQ(program.tile(port).title.rfind("com" + std::to_string(port) + " ", 0), 0u) << program.tile(port).title;
    EXPECT_EQ(program.tile(port).state, "not opened");
  }
  // The left column as the table places it, for the window's size.
  void expectLeftColumnWhole() const {
    EXPECT_EQ(Win32LayoutReport(window, layout::LineWindow()), line::ExpectedLineLayoutReport(clientSize(), dpi));
    const RECT client = OnScreen(window, true);
    for (const char* name : {"BtnStart", "BtnStop", "BtnRepeat", "BtnReports", "LblMessage", "LstPorts"}) {
      EXPECT_TRUE(::IsWindowVisible(program.control(name))) << name;
      EXPECT_TRUE(Inside(OnScreen(program.control(name), false), client)) << name;
    }
  }
  const int dpi = Env("QRV_WINDOW_DPI").empty() ? layout::kBaseDpi : std::stoi(Env("QRV_WINDOW_DPI"));
  // Set once the test is known to run on the script's screen, which gives the ports.
  int first = 0;
  LineProgram program;
  HWND window = nullptr;
};

// At the sizes the window opens with on 1024x768 and 1366x768 with a task bar of 40, 8 and 32
// tiles: every tile's port and state whole in sight, no scroll bar, the left column whole.
TEST_F(Win32LineWindowSize, EveryTileReadableOnTheScreensOfABench) {
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  const SIZE frame = OuterSize(style, exStyle, 0, 0, dpi);
  const struct {
    const char* screen;
    line::Size workArea;
    int ports;
  } cases[] = {
      {"1024x768", {1024, 728}, 8},
      {"1366x768", {1366, 728}, 8},
      {"1366x768", {1366, 728}, 32},
      {"1024x768", {1024, 728}, 32},
  };
  int shownPorts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " with " + std::to_string(c.ports) + " ports");
    const line::Size workArea{layout::Scaled(c.workArea.width, dpi), layout::Scaled(c.workArea.height, dpi)};
    // A screen of that size at this DPI that is larger than the virtual one cannot be tried here.
    if (workArea.width > ::GetSystemMetrics(SM_CXSCREEN) || workArea.height > ::GetSystemMetrics(SM_CYSCREEN)) {
      std::cout << c.screen << " at " << dpi << " DPI is larger than this screen: not tried\n";
      continue;
    }
    const line::Size client = line::StartClientSize(workArea, {frame.cx, frame.cy}, dpi);
    EXPECT_LE(client.width + frame.cx, workArea.width);
    EXPECT_LE(client.height + frame.cy, workArea.height);
    resizeClient(client);
    ASSERT_EQ(clientSize(), client);
    if (shownPorts != c.ports) {
      ASSERT_NO_FATAL_FAILURE(run(first, first + c.ports - 1));
      shownPorts = c.ports;
    }
    expectLeftColumnWhole();
    EXPECT_FALSE(scrolls());
    for (int port = first; port < first + c.ports; ++port) expectReadable(port);
    Shot(std::string(c.screen) + "-" + std::to_string(c.ports));
  }
}

// Made larger, the tiles grow; made smaller than the left column, the window stays at its
// smallest with the left column whole, and the 32 tiles scroll, the last one whole at the end.
TEST_F(Win32LineWindowSize, ResizedTheTilesFollowAndTheLeftColumnStays) {
  ASSERT_NO_FATAL_FAILURE(run(first, first + 31));
  const int last = first + 31;
  auto tileSize = [&] {
    const RECT r = OnScreen(::GetDlgItem(program.tilesWindow(), LineTileId(last)), false);
    return SIZE{r.right - r.left, r.bottom - r.top};
  };
  resizeClient(line::StartClientSize({layout::Scaled(1024, dpi), layout::Scaled(728, dpi)}, {0, 0}, dpi));
  ASSERT_FALSE(scrolls());
  const SIZE before = tileSize();
  // As large as the virtual screen: the system keeps a window within it. The tiles may take
  // another number of columns, each larger.
  resizeClient({::GetSystemMetrics(SM_CXSCREEN) - 40, ::GetSystemMetrics(SM_CYSCREEN) - 80});
  const SIZE after = tileSize();
  EXPECT_GT(after.cx * after.cy, before.cx * before.cy)
      << before.cx << "x" << before.cy << " then " << after.cx << "x" << after.cy;
  expectLeftColumnWhole();
  Shot("larger-32");

  resizeClient({layout::Scaled(300, dpi), layout::Scaled(300, dpi)});
  EXPECT_EQ(clientSize(), line::MinimumClientSize(dpi));
  expectLeftColumnWhole();
  EXPECT_TRUE(scrolls());
  ::SendMessageW(program.tilesWindow(), WM_VSCROLL, SB_BOTTOM, 0);
  ::Sleep(300);
  expectReadable(last);
  Shot("smallest-32");
}

}  // namespace
}  // namespace qrv::ui::test
