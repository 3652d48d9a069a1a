// A run's plan, as fwbtool and the line window build it: the report's facts and every port's
// options made from it, and what it refuses before anything opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/CaptureFile.h"
#include "line/RunPlan.h"
#include "support/TempFiles.h"
#include "support/TestSupport.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

RunPlan PlanOf(std::vector<int> ports) {
  RunPlan plan;
  plan.program = "fwbtool";
  plan.file = "/fw/modem.hex";
  plan.ports = std::move(ports);
  plan.type = 1;
  plan.baud = 19200;
  plan.pacing = {Pace::Request, 10};
  plan.deviceDir = "/dev/links/";
  plan.station = "Bench 3";
  return plan;
}

// The facts name the run as the plan gives it; the station is the name given.
TEST(RunPlan, TheFactsAreThePlans) {
  const auto started = std::chrono::system_clock::time_point(std::chrono::seconds(1798000000));
  const RunFacts facts = FactsOf(PlanOf({3, 1, 7}), started);
  EXPECT_EQ(facts.program, "fwbtool");
  EXPECT_EQ(facts.station, "Bench 3");
  EXPECT_EQ(facts.portsAsked, (std::vector<int>{3, 1, 7}));
  EXPECT_EQ(facts.file, "/fw/modem.hex");
  EXPECT_EQ(facts.type, 1);
  EXPECT_EQ(facts.baud, 19200);
  EXPECT_EQ(facts.started, started);
  EXPECT_TRUE(facts.fileSha256.empty()) << "the firmware's facts come with its snapshot";
}

// Every port gets the plan's line and sends the run's one copy; its capture file is the desktop
// window's Capture.txt only for one port without a folder of its own, else one file a port (with
// the station's name where stations share the folder); a folder of the run's own gets the line
// that names the run; the give-up time counts from the start.
TEST(RunPlan, EveryPortsOptionsComeFromThePlan) {
  struct Case {
    const char* what;
    std::vector<int> ports;
    bool capture;
    std::string captureDir;
    bool stationInNames;
    std::vector<std::string> captureFiles;
    bool titled;
  };
  const Case cases[] = {
      {"one port", {4}, true, "", false, {"Capture.txt"}, false},
      {"one port, a folder", {4}, true, "/caps", false, {"Capture-com4.txt"}, true},
      {"several ports", {4, 2}, true, "", false, {"Capture-com4.txt", "Capture-com2.txt"}, false},
      {"several ports, a folder", {4, 2}, true, "/caps/", false, {"Capture-com4.txt", "Capture-com2.txt"}, true},
      {"a shared folder", {4, 2}, true, "/caps", true, {"Capture-Bench_3-com4.txt", "Capture-Bench_3-com2.txt"}, true},
      {"no capture", {4, 2}, false, "", false, {"Capture-com4.txt", "Capture-com2.txt"}, false},
  };
  const auto started = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunPlan plan = PlanOf(c.ports);
    plan.capture = c.capture;
    plan.captureDir = c.captureDir;
    plan.stationInCaptureNames = c.stationInNames;
    plan.giveUpAfter = 90s;
    const RunFacts facts = FactsOf(plan, std::chrono::system_clock::now());
    const std::vector<PortUpload::Options> options = OptionsFor(plan, facts, "/tmp/run/modem.FWB", started);
    ASSERT_EQ(options.size(), c.ports.size());
    for (std::size_t i = 0; i < options.size(); ++i) {
      const PortUpload::Options& o = options[i];
      EXPECT_EQ(o.port, c.ports[i]);
      EXPECT_EQ(o.baud, "19200");
      EXPECT_EQ(o.type, 1);
      EXPECT_EQ(o.file, "/tmp/run/modem.FWB") << "every port sends the run's copy";
      EXPECT_EQ(o.deviceDir, "/dev/links/");
      EXPECT_EQ(o.capture, c.capture);
      EXPECT_EQ(o.captureDir, c.captureDir);
      EXPECT_EQ(o.captureFileName, c.captureFiles[i]);
      EXPECT_EQ(o.captureTitle, c.titled ? CaptureTitleOf(facts) : "");
      EXPECT_EQ(o.pacing.pace, Pace::Request);
      EXPECT_EQ(o.pacing.gapMs, 10);
      EXPECT_EQ(o.giveUpAt, started + 90s);
    }
  }
  RunPlan endless = PlanOf({1});
  EXPECT_FALSE(OptionsFor(endless, FactsOf(endless, {}), "x.FWB", started).front().giveUpAt);
}

// What a plan refuses before anything opens, and the text that says it.
TEST(RunPlan, RefusesFirmwareAndCaptureFilesItCannotUse) {
  TempDir dir;
  WriteFile(dir / "fw.hex", ":00000001FF\n");
  std::filesystem::create_directory(dir.path / "folder.hex");
  std::filesystem::create_directory(dir.path / "caps");
  std::filesystem::create_symlink(dir.path / "elsewhere", dir.path / "caps/Capture-com2.txt");
  std::filesystem::create_symlink(dir.path / "elsewhere", dir.path / "caps/Capture-Bench_3-com5.txt");
  struct Case {
    const char* what;
    std::string file;
    std::vector<int> ports;
    bool capture;
    bool stationInNames;
    std::optional<std::string> firmware;  // what FirmwareRefusal says (a part of it)
    std::optional<std::string> captures;  // what CaptureRefusal says (a part of it)
  };
  const std::string linked = dir / "caps/Capture-com2.txt";
  const Case cases[] = {
      {"all is well", dir / "fw.hex", {1, 3}, true, false, std::nullopt, std::nullopt},
      {"no file there", dir / "gone.hex", {1}, false, false, "File not found: " + (dir / "gone.hex"), std::nullopt},
      {"a folder", dir / "folder.hex", {1}, false, false, dir / "folder.hex", std::nullopt},
      {"a link as a port's capture", dir / "fw.hex", {1, 2}, true, false, std::nullopt, linked},
      {"the link not captured to", dir / "fw.hex", {1, 2}, false, false, std::nullopt, std::nullopt},
      {"a link as a station's capture", dir / "fw.hex", {5}, true, true, std::nullopt, "Capture-Bench_3-com5.txt"},
      {"another station's link", dir / "fw.hex", {5}, true, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunPlan plan = PlanOf(c.ports);
    plan.file = c.file;
    plan.capture = c.capture;
    plan.captureDir = dir / "caps";
    plan.stationInCaptureNames = c.stationInNames;
    const std::optional<std::string> firmware = FirmwareRefusal(plan);
    const std::optional<std::string> captures = CaptureRefusal(plan);
    ASSERT_EQ(firmware.has_value(), c.firmware.has_value()) << firmware.value_or("");
    if (c.firmware) {
      EXPECT_THAT(*firmware, HasSubstr(*c.firmware));
    }
    ASSERT_EQ(captures.has_value(), c.captures.has_value()) << captures.value_or("");
    if (c.captures) {
      EXPECT_THAT(*captures, HasSubstr(*c.captures));
      EXPECT_THAT(*captures, HasSubstr("It is a link"));
    }
  }
}

}  // namespace
}  // namespace qrv::testsupport
