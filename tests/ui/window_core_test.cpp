// The main window's toolkit-free core with the program entry's files: the boxes of the capture
// file and of the comms settings are the window's own, so a tick that falls due while one is
// open starts no step, as for the port's and the run's boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/TempFiles.h"
#include "ui/shared/MainWindowCore.h"
#include "ui/shared/ProgramSetUp.h"

namespace qrv::ui {
namespace {

namespace fs = std::filesystem;

TEST(WindowCore, BoxesOfTheCaptureFileAndTheCommsSettingsHoldTheTicks) {
  const struct {
    const char* what;
    const char* blockedFile;  // made a directory, so that it cannot be written
    std::function<void(ProgramSetUp&, MainWindowCore&)> fail;
  } cases[] = {
      {"capture file", "Capture.txt", [](ProgramSetUp&, MainWindowCore& core) { core.BtnCaptureFileClick(); }},
      {"comms settings", "commsUP.txt",
       [](ProgramSetUp& setUp, MainWindowCore&) { setUp.comms().SaveCommsSettings("3", "38400"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    fs::create_directories(dir.path / c.blockedFile);
    std::vector<std::string> boxes;
    std::vector<std::optional<int>> ticksDuringBox;
    MainWindowCore* window = nullptr;
    auto box = [&](const std::string& text) {
      boxes.push_back(text);
      // A modal box runs the event loop, and Timer1 falls due meanwhile.
      ticksDuringBox.push_back(window->Timer1Timer());
    };
    ProgramSetUp setUp(box, WritableFiles{dir.path.string() + "/", false});
    MainWindowCore core(MainWindowCore::Hooks{
        box, [](MainWindowCore::TextHook) { return std::make_unique<QueuedEventPump>(); }, [] {},
        &setUp.capture(), &setUp.comms(), "RUVadozi.HLP", (dir.path / "dosdevices").string() + "/"});
    window = &core;
    setUp.follow(core);
    ASSERT_TRUE(core.Timer1Timer().has_value());  // no box open: the tick runs

    c.fail(setUp, core);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ticksDuringBox, std::vector<std::optional<int>>{std::nullopt}) << "a tick ran while the box was open";
    EXPECT_TRUE(core.Timer1Timer().has_value());
  }
}

}  // namespace
}  // namespace qrv::ui
