// Handlers posted from another thread run on the window's thread from the Qt event loop, and
// an error one raises is shown instead of crossing the event loop.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <stop_token>
#include <thread>

#include "ui/qt/QtEventPump.h"
#include "WindowFixture.h"
#include "platform/FileError.h"

namespace qrv::ui::test {
namespace {

TEST(QtEventPump, PostedHandlerRunsOnTheWindowThreadFromTheEventLoop) {
  std::vector<std::string> errors;
  QtEventPump pump([&](const std::string& text) { errors.push_back(text); });
  std::thread::id ranOn;
  std::atomic<bool> returned = false;
  std::atomic<bool> ran = false;
  std::jthread poster([&](std::stop_token stop) {
    ran = pump.invokeAndWait([&] { ranOn = std::this_thread::get_id(); }, stop);
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return returned.load(); }, 5000));
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(errors.empty());
}

TEST(QtEventPump, ErrorOfAHandlerIsShownAndThePosterReleased) {
  std::vector<std::string> errors;
  QtEventPump pump([&](const std::string& text) { errors.push_back(text); });
  std::atomic<int> returned = 0;
  std::jthread poster([&](std::stop_token stop) {
    pump.invokeAndWait([] { throw FileError("Disk full", "Capture.txt", 28); }, stop);
    returned += 1;
    pump.invokeAndWait([] {}, stop);  // the pump still works after a failed handler
    returned += 1;
  });
  ASSERT_TRUE(WaitFor([&] { return returned.load() == 2; }, 5000));
  EXPECT_EQ(errors, std::vector<std::string>{"Disk full: Capture.txt"});
}

TEST(QtEventPump, EveryHandlerPostedInABurstRunsFromTheEventLoopAlone) {
  // Posts arriving while the loop is already running earlier ones must each wake it again.
  std::vector<std::string> errors;
  QtEventPump pump([&](const std::string& text) { errors.push_back(text); });
  int ran = 0;  // only the window thread touches it
  std::atomic<int> returned = 0;
  std::vector<std::jthread> posters;
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&](std::stop_token stop) {
      for (int i = 0; i < 300; ++i)
        if (pump.invokeAndWait([&] { ++ran; }, stop)) returned += 1;
    });
  ASSERT_TRUE(WaitFor([&] { return returned.load() == 900; }, 20000));
  EXPECT_EQ(ran, 900);
  EXPECT_TRUE(errors.empty());
}

TEST(QtEventPump, ProcessEventsHandsTheErrorToItsCaller) {
  std::vector<std::string> errors;
  QtEventPump pump([&](const std::string& text) { errors.push_back(text); });
  std::jthread poster([&](std::stop_token stop) {
    pump.invokeAndWait([] { throw FileError("File access denied", "x", 13); }, stop);
  });
  // Wait for the handler to be queued without letting the Qt event loop run it.
  while (!pump.waitForPending(10)) {
  }
  EXPECT_THROW(pump.processEvents(), FileError);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qrv::ui::test
