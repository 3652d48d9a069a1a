// The window's shared pieces on Windows (under Wine in the test run): the file chooser's lists
// and folders with names of any script, and the ports that the port list and Help show.
// scripts/test-windows announces COM<QRV_SERIALCOMM_PORT> in SERIALCOMM as a driver would.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/EventPump.h"
#include "platform/WideText.h"
#include "serial/PortsPresent.h"
#include "support/TempFiles.h"
#include "ui/shared/ChooserDirsWin32.h"
#include "ui/shared/ChooserLists.h"
#include "ui/shared/LinePorts.h"
#include "ui/shared/MainWindowCore.h"
#include "ui/shared/PortHelp.h"

using namespace qrv;
using namespace qrv::ui;
using ::testing::Contains;
using ::testing::HasSubstr;
using testsupport::TempDir;

namespace {

// Written as universal character names, so the source file itself stays ASCII. The tests take
// these narrow strings as UTF-8, which Widen must turn into UTF-16 for the W calls.
const std::string kCyrillic = "\u041f\u0440\u043e\u0448\u0438\u0432\u043a\u0430";
const std::string kGreek = "\u03a5\u03bb\u03b9\u03ba\u03cc";
const std::string kCjk = "\u56fa\u4ef6";

TEST(ChooserWin32, ListsAndEntersFoldersOfAnyScript) {
  TempDir dir;
  const std::string base = dir.path.string() + "\\";
  for (const std::string& name : {kCyrillic, kGreek, kCjk}) {
    ASSERT_TRUE(::CreateDirectoryW(Widen(base + name).c_str(), nullptr));
    HANDLE h = ::CreateFileW(Widen(base + name + "\\fw-" + name + ".hex").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
  }
  const DirectoryEntries top = ReadDirectory(base);
  // The temporary folder holds just the three made above, so a "." or ".." among the directories
  // would fail the count.
  EXPECT_EQ(top.directories.size(), 3u);
  for (const std::string& name : {kCyrillic, kGreek, kCjk}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(top.directories, Contains(name));
    EXPECT_EQ(ReadDirectory(base + name).files, std::vector<std::string>{"fw-" + name + ".hex"});
    int error = 0;
    // The current directory belongs to the whole process, and Windows will not remove a folder
    // while it is one; it is put back before the next turn and before the temporary folder goes.
    const std::string before = CurrentDirectory();
    ASSERT_TRUE(EnterDirectory(base + name, error)) << error;
    EXPECT_EQ(CurrentDirectory(), base + name);
    EXPECT_TRUE(MatchesMask("fw-" + name + ".hex", "*.hex"));
    ASSERT_TRUE(EnterDirectory(before, error));
  }
  int error = 0;
  // Only the last part of the path is missing, so the system's code is file not found (2), not
  // path not found (3).
  EXPECT_FALSE(EnterDirectory(base + "gone", error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // Sorted the system's way: Latin, then Greek, Cyrillic and CJK.
  EXPECT_LT(CompareCaseBlind("a", kGreek), 0);
  // Only the first letter differs, U+03A5 against its small form U+03C5; a comparison folding just
  // A to Z would not give 0.
  EXPECT_EQ(CompareCaseBlind(kGreek, "\u03c5\u03bb\u03b9\u03ba\u03cc"), 0);  // case-blind beyond ASCII
}

// Help read from a folder named in Cyrillic, its "@ports" line in Windows' words.
TEST(HelpWin32, TheTopicIsShownFromAFolderOfAnyNameWithThePortsOfWindows) {
  TempDir dir;
  const std::string folder = dir.path.string() + "\\" + kCyrillic;
  ASSERT_TRUE(::CreateDirectoryW(Widen(folder).c_str(), nullptr));
  const std::string help = folder + "\\RUVadozi.HLP";
  const std::string text = "@topic 1 Getting ready\r\nConnect the modem.\r\n@ports\r\n@topic 3 Next\r\n";
  HANDLE h = ::CreateFileW(Widen(help).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(h);
  std::vector<std::string> boxes;
  MainWindowCore core({[&](const std::string& t) { boxes.push_back(t); },
                       [](MainWindowCore::TextHook) { return std::make_unique<QueuedEventPump>(); }, [] {}, nullptr,
                       nullptr, help, {}});
  core.sequencer().controls().HelpContext = 1;
  std::optional<HelpTopic> shown;
  core.Dispatch([&] { shown = core.HelpTopicToShow(); });
  ASSERT_TRUE(shown) << (boxes.empty() ? "" : boxes.front());
  std::string lines;
  for (const std::string& line : shown->lines) lines += line + "\n";
  EXPECT_THAT(lines, HasSubstr("Connect the modem.\nWhich port is Com N: the serial port that Windows calls COMn, "
                               "so Com 5 is COM5."));
  EXPECT_THAT(lines, HasSubstr("Device Manager"));
  EXPECT_THAT(lines, ::testing::Not(HasSubstr("@ports")));
  EXPECT_TRUE(boxes.empty());
}

// A desktop user is sent to Device Manager for a port that does not exist, not to a command.
TEST(PortsWin32, TheWindowSaysWhereWindowsListsThePorts) {
  std::vector<std::string> boxes;
  MainWindowCore core({[&](const std::string& t) { boxes.push_back(t); },
                       [](MainWindowCore::TextHook) { return std::make_unique<QueuedEventPump>(); }, [] {}, nullptr,
                       nullptr, "RUVadozi.HLP", {}});
  core.Serial1().setPort(200);
  core.Dispatch([&] { core.Serial1().OpenPort(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes.front(), "Com 200 does not exist on this computer (see Device Manager, Ports (COM & LPT))");
  EXPECT_FALSE(core.Serial1().IsOpen());
}

TEST(ChooserWin32, TheDrivesIncludeDriveC) {
  bool c = false;
  // The root is compared whole and in capitals, the label only by its beginning, since more may
  // follow the drive letter.
  for (const DriveEntry& d : Drives()) c = c || (d.root == "C:\\" && d.label.starts_with("c:"));
  EXPECT_TRUE(c);
}

// A port above 19 that a driver announced follows 1 to 19 in the list, with its device's name
// in Help.
TEST(PortsWin32, APortAbove19ThatTheSystemHasJoinsTheListAndHelp) {
  const char* value = std::getenv("QRV_SERIALCOMM_PORT");
  if (value == nullptr) GTEST_SKIP() << "QRV_SERIALCOMM_PORT names no port (run through scripts/test-windows)";
  const std::string port = value;
  const std::vector<std::string> items = PortListItems({});
  // Fatal, because items[18] and begin() + 19 below need at least that many entries. Counting from
  // 0, items[18] is the nineteenth.
  ASSERT_GT(items.size(), 19u);
  EXPECT_EQ(items[18], "19");
  // Searched from the twentieth entry on, so a port found only among 1 to 19 does not pass.
  EXPECT_THAT(std::vector<std::string>(items.begin() + 19, items.end()), Contains(port));
  std::string help;
  for (const std::string& line : PortHelpLines({})) help += line + "\n";
  EXPECT_THAT(help, HasSubstr("- Com " + port + ": \\Device\\VCP0\n"));
  EXPECT_THAT(help, HasSubstr("Device Manager"));
  EXPECT_THAT(help, ::testing::Not(HasSubstr("/dev/tty")));
  EXPECT_THAT(help, ::testing::Not(HasSubstr("dosdevices")));
}

// A station's look at its ports' devices (Arm on device return): the port the system has is
// there, one it lacks is not, each in the order asked.
TEST(PortsWin32, PortsPresentNowSaysWhichDevicesAreThere) {
  const char* announced = std::getenv("QRV_SERIALCOMM_PORT");
  const char* missing = std::getenv("QRV_MISSING_PORT");
  if (announced == nullptr || missing == nullptr) {
    GTEST_SKIP() << "QRV_SERIALCOMM_PORT or QRV_MISSING_PORT names no port (run through scripts/test-windows)";
  }
  const int there = std::atoi(announced);
  const int gone = std::atoi(missing);
  EXPECT_EQ(line::PortsPresentNow({}, {gone, there, gone}), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(line::PortsPresentNow({}, {}).empty());
}

}  // namespace
