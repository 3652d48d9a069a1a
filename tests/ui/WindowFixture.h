#pragma once
// A main window under the offscreen platform, with its port 1 on a pseudo-terminal (or on the
// simulated modem), error boxes collected instead of shown, and a scripted file chooser.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/TForm1.h"

class QAbstractButton;

namespace qrv::ui::test {

namespace fs = std::filesystem;

class ScriptedChooser final : public FileChooser {
public:
  void SetFilter(const std::string& f) override { filter = f; }
  bool Execute(std::string& chosen) override {
    if (answer.empty()) return false;
    chosen = answer;
    return true;
  }
  std::string filter;
  std::string answer;
};

// Runs the event loop until pred holds or timeoutMs has passed; true when it holds.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs);
// A real mouse click in the middle of the button (it must be visible).
void Click(QAbstractButton* button);
std::string Env(const char* name);

class WindowFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Creates and shows the window with the options as they are then.
  void startWindow();
  // Port 1 becomes a pseudo-terminal held open by the test.
  void portOnPseudoTerminal();
  // Clicks through opening port 1 and choosing a two-block file into the handshake, which
  // the pseudo-terminal never answers; returns after its first command.
  void startRunIntoHandshake();
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void writeFile(const std::string& name, const std::string& bytes) const;

  fs::path dir;
  TForm1Options options;
  ScriptedChooser chooser;
  std::vector<std::string> errors;
  std::unique_ptr<TForm1> form;
  int ptyMaster = -1;
  int ptySlave = -1;
};

}  // namespace qrv::ui::test
