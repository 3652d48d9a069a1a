/*
 * Gives window tests their surroundings: one QApplication made before the first test, and per test
 * a fresh temporary directory with window options pointing into it. SetUp prepares the options
 * without creating the window, so a test can change them or call portOnPseudoTerminal before
 * startWindow, and startRunIntoHandshake then drives the shown window by clicks. A failed ASSERT
 * in a helper leaves that helper, not the test that called it.
 */
#include "WindowFixture.h"

#include <pty.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "support/UploadFiles.h"

namespace qrv::ui::test {

namespace {
// One application object for the whole test program, on the offscreen platform.
class QtApplication final : public ::testing::Environment {
public:
  void SetUp() override {
    // QApplication picks its platform plugin while it is constructed, so the variable must be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

private:
  // QApplication keeps references to argc and argv, so both are members declared before app_ and
  // outlive it.
  int argc_ = 1;
  char name_[16] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);
}  // namespace

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    QTest::qWait(5);
  }
  return true;
}

void Click(QAbstractButton* button) {
  ASSERT_TRUE(button->isVisible()) << button->text().toStdString() << " is not visible";
  QTest::mouseClick(button, Qt::LeftButton);
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void WindowFixture::SetUp() {
  char tmpl[] = "/tmp/qrv-ui-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  dir = tmpl;
  fs::create_directories(dir / "dosdevices");
  options.errorBox = [this](const std::string& text) { errors.push_back(text); };
  options.deviceDirectory = (dir / "dosdevices").string() + "/";
  options.helpFile = Env("QRV_BIN_DIR") + "/RUVadozi.HLP";
}

void WindowFixture::TearDown() {
  // The window goes first because it was given a pointer to chooser and a callback that captures
  // this fixture.
  form.reset();
  if (ptyMaster >= 0) ::close(ptyMaster);
  if (ptySlave >= 0) ::close(ptySlave);
  fs::remove_all(dir);
}

void WindowFixture::startWindow() {
  form = std::make_unique<TForm1>(options);
  form->setFileChooser(&chooser);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void WindowFixture::portOnPseudoTerminal() {
  char name[128] = {};
  // Holding the slave end open as well keeps the master from seeing a hangup when the window
  // closes its port.
  ASSERT_EQ(::openpty(&ptyMaster, &ptySlave, name, nullptr, nullptr), 0);
  fs::create_symlink(name, dir / "dosdevices" / "com1");
}

void WindowFixture::startRunIntoHandshake() {
  writeFile("fw.fwb", qrv::testsupport::SoundUploadFile(2));
  chooser.answer = path("fw.fwb");
  Click(form->Btn2Upload);
  ASSERT_TRUE(WaitFor([&] { return form->BtnChooseFile->isVisible(); }, 5000));
  Click(form->BtnChooseFile);
  ASSERT_TRUE(WaitFor([&] { return form->BtnStartRun->isVisible(); }, 5000));
  Click(form->BtnStartRun);
  ASSERT_TRUE(WaitFor([&] { return form->sequencer().HandshakeAttempts() >= 1; }, 5000));
}

void WindowFixture::writeFile(const std::string& name, const std::string& bytes) const {
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace qrv::ui::test
