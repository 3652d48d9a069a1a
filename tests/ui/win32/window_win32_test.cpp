// qrv750-upload.exe under Wine, driven from this process as an operator would drive it: its
// two windows laid out as the shared table says, a whole upload of a HEX file through the
// file chooser, and "Go Back to Start" and Close in the middle of a transfer. The modems are
// qrv750-modem on pseudo-terminals linked as Wine's comN, started by the test script, which
// names the ports and files in the environment:
//   QRV_WINDOW_PORT       a modem that answers at full speed
//   QRV_WINDOW_FLASH      the flash file it writes (a Windows path)
//   QRV_WINDOW_SLOW_PORT  a modem paced at 19200 baud, for the transfers that are cut short
//   QRV_WINDOW_FIRMWARE   the directory on drive C holding fw.hex (a Windows path)
//   QRV_WINDOW_DPI        the screen's DPI (LogPixels of the prefix), 96 when not given
//   QRV_WINDOW_PROGRAM    the program to drive (a Windows path), when not the one of the build
//   QRV_WINDOW_UNWRITABLE a folder holding fw.hex that this user may not write (a Windows path)
//   QRV_WINDOW_SHOTS      with it, a file is made there (box-shot, then page-shot) while the box
//                         and then the page are shown, and the test waits until it is gone
//   QRV_WINDOW_CHOOSER_SHOT  with it, this file is made while the chooser shows the firmware
//                         picked, and the whole upload waits until it is gone
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "WindowDriver.h"
#include "platform/WideText.h"
#include "ui/win32/Win32Controls.h"

namespace qrv::ui::test {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr char kComplete[] = "The 750 will re-boot. Upload is complete";

// The program needs the test script's virtual screen; elsewhere (the core's Wine stage runs
// every test program) these tests are skipped.
bool OnTheScriptsScreen() { return !Env("QRV_WINDOW_PORT").empty(); }

// Both windows as the program made them at the screen's DPI, the chooser still hidden: every
// control where the table puts it, scaled; the main window 800 x 600 outside at 96 DPI, as
// the Qt window, and as many times larger as the DPI says, with every control inside it.
TEST(Win32Window, LaidOutAsTheTableAtTheScreensDpi) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  const int dpi = Env("QRV_WINDOW_DPI").empty() ? layout::kBaseDpi : std::stoi(Env("QRV_WINDOW_DPI"));
  WindowDriver program{Env("QRV_WINDOW_PROGRAM")};  // an installed copy where the script names one
  program.start();
  ASSERT_NE(program.chooserWindow(), nullptr);
  EXPECT_EQ(Win32LayoutReport(program.mainWindow(), layout::MainWindow()),
            layout::ExpectedLayoutReport(layout::MainWindow(), dpi));
  EXPECT_EQ(Win32LayoutReport(program.chooserWindow(), layout::FileChooserWindow()),
            layout::ExpectedLayoutReport(layout::FileChooserWindow(), dpi));
  RECT outer;
  ::GetWindowRect(program.mainWindow(), &outer);
  EXPECT_EQ(outer.right - outer.left, layout::Scaled(800, dpi));
  EXPECT_EQ(outer.bottom - outer.top, layout::Scaled(600, dpi));
  RECT client;
  ::GetClientRect(program.mainWindow(), &client);
  for (const layout::ControlLayout& control : layout::MainWindow().controls) {
    if (!control.parent.empty()) continue;
    const layout::Rect r = layout::Scaled(control.place, dpi);
    EXPECT_LE(r.left + r.width, client.right) << control.name;
    EXPECT_LE(r.top + r.height, client.bottom) << control.name;
  }
  program.click(program.control("BtnClose"));
  EXPECT_EQ(program.waitForExit(10000), 0);
}

// Either window given an argument it does not take says so in a box, with the usage, and ends
// with status 2 without opening.
TEST(Win32Start, RefusesAnArgumentItDoesNotTake) {
  if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
  struct Case {
    DrivenProgram program;
    std::string arguments, said;
  };
  const Case cases[] = {
      {DrivenProgram{}, "--frobnicate", "qrv750-upload.exe: unknown option '--frobnicate'"},
      {kLineProgram, "C:\\firmware\\fw.hex", "qrv750-line.exe: unexpected argument 'C:\\firmware\\fw.hex'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.exe);
    WindowDriver program{{}, c.program};
    program.launch(c.arguments);
    ASSERT_TRUE(WaitFor([&] { return program.messageBox() != nullptr; }, 20000));
    const std::string said = program.messageBoxText();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("usage: " + std::string(c.program.exe)), std::string::npos) << said;
    program.click(::GetDlgItem(program.messageBox(), IDOK));
    EXPECT_EQ(program.waitForExit(10000), 2);
  }
}

class Win32Upload : public ::testing::Test {
protected:
  void SetUp() override {
    if (!OnTheScriptsScreen()) GTEST_SKIP() << "no virtual screen: run through scripts/test-window-windows";
    program.start();
  }

  // Opening panel: the port, then "Start Upload"; the port opens.
  void openPort(const std::string& port) {
    ASSERT_TRUE(portOpens(port)) << program.text(program.control("Label12")) << " / " << program.messageBoxText();
  }
  bool portOpens(const std::string& port) {
    program.pick(program.control("CommPortBox"), port);
    program.click(program.control("Btn2Upload"));
    return WaitFor([&] { return program.visible(program.control("BtnChooseFile")); }, 10000);
  }

  // "Choose File" and the chooser: a name typed into the file-name box, or picked as an
  // operator does it, then OK; the file is prepared until "Start Upload" shows.
  void chooseFile(const std::function<void()>& inChooser) {
    program.click(program.control("BtnChooseFile"));
    ASSERT_TRUE(WaitFor([&] { return program.visible(program.chooserWindow()); }, 10000));
    inChooser();
    ASSERT_TRUE(WaitFor([&] { return program.visible(program.chooserControl("BtnOK")); }, 5000))
        << program.text(program.chooserControl("FileNameBox"));
    program.click(program.chooserControl("BtnOK"));
    ASSERT_TRUE(WaitFor([&] { return !program.visible(program.chooserWindow()); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return program.visible(program.control("BtnStartRun")); }, 60000))
        << program.text(program.control("Label12")) << " / " << program.text(program.control("Label8")) << " / "
        << program.messageBoxText();
  }

  void startRunAndWaitForBlocks(int blocks) {
    program.click(program.control("BtnStartRun"));
    ASSERT_TRUE(WaitFor([&] { return program.visible(program.control("Gauge")) && program.gaugePosition() >= blocks; },
                        60000))
        << program.text(program.control("Label2"));
  }

  WindowDriver program{Env("QRV_WINDOW_PROGRAM")};  // an installed copy where the script names one
};

TEST_F(Win32Upload, WholeUploadOfAHexFileAsAnOperatorDrivesIt) {
  const std::string firmware = Env("QRV_WINDOW_FIRMWARE");  // C:\firmware
  openPort(Env("QRV_WINDOW_PORT"));
  chooseFile([&] {
    // From the root of drive C into the firmware's directory, the HEX type, the file.
    HWND directories = program.chooserControl("DirectoryListBox1");
    program.pick(directories, "C:\\", true);
    const std::string folder = firmware.substr(firmware.find_last_of('\\') + 1);
    ASSERT_TRUE(WaitFor([&] { return ::SendMessageW(directories, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(Widen("  " + folder).c_str())) >= 0; },
                        5000));
    program.pick(directories, "  " + folder, true);
    ASSERT_TRUE(WaitFor([&] { return program.text(program.chooserControl("CurDirLbl")) == firmware; }, 5000))
        << program.text(program.chooserControl("CurDirLbl"));
    program.pick(program.chooserControl("FilterComboBox1"), "Intel HEX (.hex)");
    ASSERT_TRUE(WaitFor([&] { return program.text(program.chooserControl("FileNameBox")) == "*.hex"; }, 5000));
    program.pick(program.chooserControl("FileListBox1"), "fw.hex");
    ASSERT_TRUE(WaitFor([&] { return program.text(program.chooserControl("FileNameBox")) == "fw.hex"; }, 5000));
    if (const std::string shot = Env("QRV_WINDOW_CHOOSER_SHOT"); !shot.empty()) {
      std::ofstream(shot).put('1');
      WaitFor([&] { return ::GetFileAttributesW(Widen(shot).c_str()) == INVALID_FILE_ATTRIBUTES; }, 30000);
    }
  });
  // The accepted directory is remembered for the next run.
  EXPECT_EQ(ReadAll("C:\\RUVadozi.set"), "C:\\FIRMWARE\r\n");

  program.click(program.control("BtnStartRun"));
  ASSERT_TRUE(WaitFor([&] { return program.text(program.control("Label10")) == kComplete; }, 120000))
      << program.text(program.control("Label2")) << " / " << program.text(program.control("Label10"));
  EXPECT_TRUE(program.visible(program.control("BtnRepeatUpload")));
  const std::string image = ReadAll(firmware + "\\fw.BIN");
  ASSERT_FALSE(image.empty());
  EXPECT_TRUE(WaitFor([&] { return ReadAll(Env("QRV_WINDOW_FLASH")) == image; }, 10000))
      << "the flash the modem received differs from the image";

  program.click(program.control("BtnClose"));
  EXPECT_EQ(program.waitForExit(10000), 0);
}

TEST_F(Win32Upload, GoBackToStartInTheMiddleOfATransfer) {
  const std::string file = Env("QRV_WINDOW_FIRMWARE") + "\\fw.hex";
  openPort(Env("QRV_WINDOW_SLOW_PORT"));
  chooseFile([&] { program.type(program.chooserControl("FileNameBox"), file); });
  startRunAndWaitForBlocks(3);

  program.click(program.control("BtnBackToStart"));
  ASSERT_TRUE(WaitFor([&] { return program.visible(program.control("OpeningBox")); }, 5000));
  EXPECT_FALSE(program.visible(program.control("MainBox")));
  const int stoppedAt = program.gaugePosition();
  // The port was closed: it opens again at once for the next run. On rare runs under Wine the
  // port closed in the middle of a write is refused for a moment; what the program said is
  // printed, its box answered, and the port opened once more from the start.
  if (!portOpens(Env("QRV_WINDOW_SLOW_PORT"))) {
    std::cout << "[ NOTE     ] the port did not open again at once: " << program.text(program.control("Label12"))
              << " / " << program.messageBoxText() << std::endl;
    if (HWND box = program.messageBox()) program.click(::GetDlgItem(box, IDOK));
    ASSERT_TRUE(WaitFor([&] { return program.visible(program.control("BtnBackToStart")); }, 10000));
    program.click(program.control("BtnBackToStart"));
    ASSERT_TRUE(WaitFor([&] { return program.visible(program.control("OpeningBox")); }, 5000));
    openPort(Env("QRV_WINDOW_SLOW_PORT"));
  }
  EXPECT_EQ(program.gaugePosition(), stoppedAt);  // no block went out in between

  program.click(program.control("BtnClose"));
  EXPECT_EQ(program.waitForExit(10000), 0);
}

TEST_F(Win32Upload, CloseInTheMiddleOfATransferEndsTheProgramAtOnce) {
  const std::string file = Env("QRV_WINDOW_FIRMWARE") + "\\fw.hex";
  openPort(Env("QRV_WINDOW_SLOW_PORT"));
  chooseFile([&] { program.type(program.chooserControl("FileNameBox"), file); });
  startRunAndWaitForBlocks(3);

  program.click(program.control("BtnClose"));
  EXPECT_EQ(program.waitForExit(3000), 0);
}

// HEX firmware in a folder that may not be written: the box names the folder and the remedy, and
// once it is dismissed the page says that preparing stopped, with Go Back to Start only.
TEST_F(Win32Upload, FirmwareInAFolderThatMayNotBeWrittenStopsPreparing) {
  const std::string folder = Env("QRV_WINDOW_UNWRITABLE");
  if (folder.empty()) GTEST_SKIP() << "no unwritable folder: run through scripts/test-window-windows";
  // The screen is shot from outside while a flag file exists.
  auto shot = [](const std::string& name) {
    if (Env("QRV_WINDOW_SHOTS").empty()) return;
    const std::string flag = Env("QRV_WINDOW_SHOTS") + "\\" + name;
    std::ofstream(flag).put('1');
    WaitFor([&] { return ::GetFileAttributesW(Widen(flag).c_str()) == INVALID_FILE_ATTRIBUTES; }, 30000);
  };
  openPort(Env("QRV_WINDOW_PORT"));
  program.click(program.control("BtnChooseFile"));
  ASSERT_TRUE(WaitFor([&] { return program.visible(program.chooserWindow()); }, 10000));
  program.type(program.chooserControl("FileNameBox"), folder + "\\fw.hex");
  program.click(program.chooserControl("BtnOK"));
  ASSERT_TRUE(WaitFor([&] { return program.messageBox() != nullptr; }, 30000))
      << program.text(program.control("Label12")) << " / " << program.text(program.control("Label8"));
  ASSERT_TRUE(WaitFor([&] { return program.messageBoxText().find("File access denied") != std::string::npos; }, 5000));
  EXPECT_NE(program.messageBoxText().find("File access denied: " + folder +
                                          "\\fw.BIN. Preparing the firmware writes beside it, and its folder " + folder +
                                          " may not be written: copy the firmware to a folder you may write and "
                                          "choose it there"),
            std::string::npos)
      << program.messageBoxText();
  shot("box-shot");
  program.key(program.messageBox(), VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return program.messageBox() == nullptr; }, 5000)) << program.messageBoxText();
  ASSERT_TRUE(WaitFor([&] {
    return program.text(program.control("Label12")) == "Preparing input file stopped, choose another file";
  }, 5000)) << program.text(program.control("Label12"));
  EXPECT_TRUE(program.visible(program.control("BtnBackToStart")));
  EXPECT_FALSE(program.visible(program.control("BtnStartRun")));
  EXPECT_FALSE(program.visible(program.control("BtnChooseFile")));
  EXPECT_EQ(program.messageBox(), nullptr) << "a second box: " << program.messageBoxText();
  shot("page-shot");

  program.click(program.control("BtnClose"));
  EXPECT_EQ(program.waitForExit(10000), 0);
}

}  // namespace
}  // namespace qrv::ui::test
