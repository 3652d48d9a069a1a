// The production line window's runs under Qt (offscreen), against simulated modems: the tiles,
// the summary and the report of a run with a failure, a hang-up, a silent modem and a port
// without a device, Give up after, Stop in the middle, Repeat failed after the failing modem is
// mended, and closing during a run (the question, No, Yes). A program of their own, run under
// ThreadSanitizer too; the window's other cases start Qt's own file and key threads, which an
// uninstrumented Qt shows as races.
#include <algorithm>

#include "LineWindowFixture.h"

namespace qrv::ui::test {
namespace {

// "Give up after": chosen in its box, remembered for the next window, it ends a port still
// running then as "timed out"; the box of a report that cannot be written carries the line
// window's own title.
TEST_F(LineWindow, GiveUpAfterEndsARunAndTheErrorBoxIsTheWindows) {
  WriteFile(dir / "fw.bin", RandomImage(6, 14));
  auto silent = startModem(1, {"--silent-after", "1"});
  hooks.giveUpMinute = 300ms;  // ten "minutes" in 3 s
  hooks.errorBox = {};         // the window's own box
  openWindow();
  EXPECT_EQ(form->CmbGiveUp->currentText().toStdString(), "off");
  ASSERT_EQ(form->CmbGiveUp->count(), static_cast<int>(line::GiveUpChoices().size()));
  form->CmbGiveUp->setFocus();
  // The short choices first, for a silent modem in a batch of small firmware.
  for (const char* minutes : {"2 min", "5 min", "10 min"}) {
    QTest::keyClick(form->CmbGiveUp, Qt::Key_Down);
    EXPECT_EQ(form->CmbGiveUp->currentText().toStdString(), minutes);
  }
  EXPECT_EQ(form->core().giveUpMinutes(), 10);
  form.reset();
  openWindow();
  EXPECT_EQ(form->CmbGiveUp->currentText().toStdString(), "10 min");

  form->core().setFile(dir / "fw.bin");
  ASSERT_TRUE(form->core().setRange("1"));
  form->showCore();
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  ASSERT_TRUE(form->core().running()) << form->LblMessage->text().toStdString();
  // The report's folder goes while the port runs: the report cannot be put in its place.
  fs::remove_all(dir / "reports");
  std::string title;
  std::string text;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "ErrorBox") return;
    title = box->windowTitle().toStdString();
    text = box->text().toStdString();
    box->accept();
  });
  watch.start(50);
  ASSERT_TRUE(WaitFor([&] { return !title.empty(); }, 20000)) << tilesText();
  EXPECT_EQ(title, line::kLineWindowTitle);
  EXPECT_THAT(text, ::testing::StartsWith("The report could not be written: "));
  ASSERT_TRUE(waitRunEnded(5000));
  EXPECT_EQ(stateOf(1), "timed out") << tilesText();
}

// Eight ports: four modems that complete, one that answers FAILED, one that hangs up in the
// middle, one that falls silent (until Stop), and a port without a device. Each tile says how
// its port ended in words and in colour, the summary counts them, and the report (one file)
// gives each port's outcome.
TEST_F(LineWindow, EightPortsEachEndOnTheirOwnTile) {
  const std::string image = RandomImage(10, 21);
  WriteFile(dir / "fw.bin", image);
  // Paced, so that the window is seen in the middle of the run as well.
  auto good = startModems(4, 1, {"--once", "--baud", "38400"});
  auto failing = startModem(5, {"--fail-at", "3", "--baud", "38400"});
  auto dropping = startModem(6, {"--hangup-at", "3", "--baud", "38400"});
  auto silent = startModem(7, {"--silent-after", "3", "--baud", "38400"});
  openWindow();
  form->EdtFile->setFocus();
  QTest::keyClicks(form->EdtFile, QString::fromStdString(dir / "fw.bin"));
  // Port 40 has no link, and its fallback /dev/ttyS39 is on no machine.
  typeRangeAndEnter("1-7,40");
  EXPECT_FALSE(form->core().running()) << "Enter in the range box started the run";
  // Enter in the file box: Start.
  form->EdtFile->setFocus();
  QTest::keyClick(form->EdtFile, Qt::Key_Return);
  ASSERT_TRUE(form->core().running()) << tilesText() << form->LblMessage->text().toStdString();
  EXPECT_FALSE(form->BtnStart->isEnabled());
  EXPECT_TRUE(form->BtnStop->isEnabled());
  EXPECT_EQ(tileCount(), 8);

  // In the middle: a tile shows its gauge and its block.
  ASSERT_TRUE(WaitFor([&] { return part(1, "Blocks").find("block 2 of 10") != std::string::npos; }, 20000))
      << tilesText();
  EXPECT_TRUE(tile(1)->findChild<QProgressBar*>(QStringLiteral("Gauge"))->isVisible());
  // Its time left at the line's baud rate: ten blocks at 38400 take under a minute.
  EXPECT_EQ(stateOf(1), "running, < 1 min left");
  // The port without a device ended on its first try, while the others went on.
  EXPECT_EQ(stateOf(40), "not opened") << tilesText();
  // QRV_LINE_SHOT=FILE.png: a picture of the window once the failures have shown.
  if (const std::string shot = Env("QRV_LINE_SHOT"); !shot.empty()) {
    WaitFor([&] { return ended(5) && ended(6); }, 20000);
    form->grab().save(QString::fromStdString(shot));
  }

  // All but the silent one end on their own; the silent one runs on.
  ASSERT_TRUE(WaitFor([&] { return ended(1) && ended(2) && ended(3) && ended(4) && ended(5) && ended(6) && ended(40); },
                      30000))
      << tilesText();
  // The silent one gets its cue once it has been silent for long, the seconds counting.
  int quietFor = 0;
  ASSERT_TRUE(WaitFor([&] { return std::sscanf(stateOf(7).c_str(), "! no reply for %d s", &quietFor) == 1; },
                      (line::LineWindowCore::kNoReplySeconds + 20) * 1000))
      << tilesText();
  EXPECT_GE(quietFor, line::LineWindowCore::kNoReplySeconds);
  const int first = quietFor;
  ASSERT_TRUE(WaitFor([&] { return std::sscanf(stateOf(7).c_str(), "! no reply for %d s", &quietFor) == 1 && quietFor > first; },
                      5000))
      << tilesText();
  if (const std::string shot = Env("QRV_LINE_SHOT"); !shot.empty()) {
    form->grab().save(QString::fromStdString(fs::path(shot).replace_extension().string() + "-silent.png"));
  }
  EXPECT_TRUE(reports().empty()) << "the report is written when the run ends";
  QTest::mouseClick(form->BtnStop, Qt::LeftButton);
  ASSERT_TRUE(waitRunEnded(20000)) << tilesText();

  struct Expected {
    int port;
    const char* state;
    line::TileState tileState;
    const char* outcome;
  };
  const Expected expected[] = {
      {1, "complete", line::TileState::Complete, "complete"},
      {2, "complete", line::TileState::Complete, "complete"},
      {3, "complete", line::TileState::Complete, "complete"},
      {4, "complete", line::TileState::Complete, "complete"},
      {5, "failed", line::TileState::Failed, "failed"},
      {6, "connection lost", line::TileState::ConnectionLost, "connection lost"},
      {7, "interrupted", line::TileState::Interrupted, "interrupted"},
      {40, "not opened", line::TileState::NotOpened, "not opened"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE("com" + std::to_string(e.port));
    EXPECT_EQ(stateOf(e.port), e.state) << tilesText();
    EXPECT_EQ(colourOf(e.port), line::TileColour(e.tileState));
    const std::string title = "com" + std::to_string(e.port) + " ";
    EXPECT_EQ(part(e.port, "Title").substr(0, title.size()), title);
    // The port's own word, never the desktop window's instruction.
    EXPECT_FALSE(part(e.port, "LastText").empty());
    EXPECT_EQ(part(e.port, "LastText").find("Click on <"), std::string::npos) << part(e.port, "LastText");
  }
  // Each outcome its own colour.
  for (const Expected& a : expected) {
    for (const Expected& b : expected) {
      if (a.tileState != b.tileState) {
        EXPECT_NE(line::TileColour(a.tileState), line::TileColour(b.tileState));
      }
    }
  }
  EXPECT_EQ(part(1, "LastText"), qrv::testsupport::kComplete);
  EXPECT_EQ(part(5, "Blocks"), "block 3 of 10");
  for (int port = 1; port <= 4; ++port) EXPECT_TRUE(flashOf(port) == qrv::testsupport::FlashOf(image)) << port;

  const std::string summary = form->LblSummary->text().toStdString();
  EXPECT_EQ(summary, form->core().summary());
  for (const char* count : {"4 complete", "1 failed", "1 connection lost", "1 not opened"}) {
    EXPECT_NE(summary.find(count), std::string::npos) << count << " in " << summary;
  }
  EXPECT_EQ(summary.find("running"), std::string::npos) << summary;

  const std::vector<fs::path> written = reports();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written.front().string(), form->core().lastReport());
  const std::map<int, std::string> outcome = outcomes(written.front());
  ASSERT_EQ(outcome.size(), 8u) << ReadFile(written.front().string());
  for (const Expected& e : expected) EXPECT_EQ(outcome.at(e.port), e.outcome) << "com" << e.port;
  EXPECT_TRUE(form->BtnRepeat->isEnabled());

  // The report's folder is opened from the window.
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  QTest::mouseClick(form->BtnReports, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(fs::path(catcher.opened.front().toLocalFile().toStdString()), fs::path(form->core().reportsFolder()));
}

// Stop in the middle: every port stops (or had completed), and the run's report is written.
TEST_F(LineWindow, StopInTheMiddleStopsEveryPortAndWritesTheReport) {
  WriteFile(dir / "fw.bin", RandomImage(16, 22));
  auto modems = startModems(8, 1, {"--baud", "38400"});
  openWindow();
  form->core().setFile(dir / "fw.bin");
  ASSERT_TRUE(form->core().setRange("1-8"));
  form->showCore();
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  ASSERT_TRUE(form->core().running()) << tilesText();
  // Every port on its way: past its first block, far from its last.
  ASSERT_TRUE(WaitFor(
      [&] {
        for (int port = 1; port <= 8; ++port) {
          if (blockOf(port) < 2) return false;
        }
        return true;
      },
      20000))
      << tilesText();
  for (int port = 1; port <= 8; ++port) ASSERT_LT(blockOf(port), 12) << tilesText();
  QTest::mouseClick(form->BtnStop, Qt::LeftButton);
  ASSERT_TRUE(waitRunEnded(10000)) << tilesText();
  for (int port = 1; port <= 8; ++port) {
    EXPECT_EQ(stateOf(port), "interrupted") << tilesText();
    EXPECT_EQ(colourOf(port), line::TileColour(line::TileState::Interrupted));
  }
  EXPECT_NE(form->LblSummary->text().toStdString().find("8 interrupted"), std::string::npos)
      << form->LblSummary->text().toStdString();
  const std::vector<fs::path> written = reports();
  ASSERT_EQ(written.size(), 1u);
  const std::map<int, std::string> outcome = outcomes(written.front());
  ASSERT_EQ(outcome.size(), 8u);
  for (const auto& [port, text] : outcome) EXPECT_EQ(text, "interrupted") << "com" << port;
  EXPECT_TRUE(form->BtnStart->isEnabled());
  EXPECT_FALSE(form->BtnStop->isEnabled());
}

// What closing the window asked, if anything, and whether it closed.
struct Closing {
  bool asked = false;
  std::string question;
  bool noIsDefault = false;
  bool closed = false;
};

// Closes the window as the close box does, answering its question (if it asks one) with `answer`.
Closing CloseAnswering(QWidget& window, QMessageBox::StandardButton answer) {
  Closing seen;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "CloseQuestion") return;
    seen.asked = true;
    seen.question = box->text().toStdString();
    seen.noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
    box->button(answer)->click();
  });
  watcher.start(50);
  seen.closed = window.close();
  return seen;
}

// Closing during a run asks first, with No as the default: No leaves every port uploading, no
// report yet; Yes stops them all, writes the report and closes. Without a run it closes at once.
TEST_F(LineWindow, CloseDuringARunAsksFirst) {
  WriteFile(dir / "fw.bin", RandomImage(16, 24));
  auto modems = startModems(3, 1, {"--baud", "38400"});
  openWindow();
  form->core().setFile(dir / "fw.bin");
  ASSERT_TRUE(form->core().setRange("1-3"));
  form->showCore();
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return blockOf(1) >= 1 && blockOf(2) >= 1 && blockOf(3) >= 1; }, 20000)) << tilesText();

  const Closing no = CloseAnswering(*form, QMessageBox::No);
  EXPECT_TRUE(no.asked);
  EXPECT_EQ(no.question, "3 ports are still uploading. Stop them and close?");
  EXPECT_TRUE(no.noIsDefault);
  EXPECT_FALSE(no.closed);
  EXPECT_TRUE(form->isVisible());
  ASSERT_TRUE(form->core().running());
  const int before = blockOf(1);
  EXPECT_TRUE(WaitFor([&] { return blockOf(1) >= before + 2; }, 20000)) << "the run goes on\n" << tilesText();
  EXPECT_TRUE(reports().empty());

  const Closing yes = CloseAnswering(*form, QMessageBox::Yes);
  EXPECT_TRUE(yes.asked);
  EXPECT_TRUE(yes.closed);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->core().running());
  for (int port = 1; port <= 3; ++port) EXPECT_EQ(stateOf(port), "interrupted") << tilesText();
  const std::vector<fs::path> written = reports();
  ASSERT_EQ(written.size(), 1u);
  const std::map<int, std::string> outcome = outcomes(written.front());
  ASSERT_EQ(outcome.size(), 3u);
  for (const auto& [port, text] : outcome) EXPECT_EQ(text, "interrupted") << "com" << port;

  // No run: nothing to ask.
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const Closing idle = CloseAnswering(*form, QMessageBox::No);
  EXPECT_FALSE(idle.asked);
  EXPECT_TRUE(idle.closed);
  EXPECT_EQ(reports().size(), 1u);
}

// Repeat failed after the failing modem is mended: only the port that did not complete runs
// again (the others' modems have gone once they completed), and it completes.
TEST_F(LineWindow, RepeatFailedRunsOnlyWhatDidNotComplete) {
  const std::string image = RandomImage(4, 23);
  WriteFile(dir / "fw.bin", image);
  auto good = startModems(3, 1, {"--once"});
  auto failing = startModem(4, {"--fail-at", "2"});
  openWindow();
  form->core().setFile(dir / "fw.bin");
  ASSERT_TRUE(form->core().setRange("1-4"));
  form->showCore();
  EXPECT_FALSE(form->BtnRepeat->isEnabled()) << "nothing to repeat before a run";
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  ASSERT_TRUE(waitRunEnded(30000)) << tilesText();
  ASSERT_EQ(stateOf(4), "failed") << tilesText();
  for (int port = 1; port <= 3; ++port) ASSERT_EQ(stateOf(port), "complete") << tilesText();
  EXPECT_EQ(good->waitExit(10s), 0) << "the three good modems took their upload and left";
  ASSERT_TRUE(form->BtnRepeat->isEnabled());

  // Mended: the same port, a modem without the fault.
  failing.reset();
  auto mended = startModem(4, {"--once"});
  QTest::mouseClick(form->BtnRepeat, Qt::LeftButton);
  ASSERT_TRUE(waitRunEnded(30000)) << tilesText();
  EXPECT_EQ(stateOf(4), "complete") << tilesText();
  EXPECT_EQ(colourOf(4), line::TileColour(line::TileState::Complete));
  EXPECT_TRUE(ReadFile(dir / "flash-com4.bin") == qrv::testsupport::FlashOf(image));
  EXPECT_FALSE(form->BtnRepeat->isEnabled()) << "every port has completed";

  const std::vector<fs::path> written = reports();
  ASSERT_EQ(written.size(), 2u) << "a report per run";
  // Both runs may start within one second, and the second report's name then carries -2, which
  // sorts before the first's: the reports are told apart by what they hold, not by their names.
  std::vector<std::map<int, std::string>> held = {outcomes(written[0]), outcomes(written[1])};
  std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  EXPECT_EQ(held[0], (std::map<int, std::string>{{1, "complete"}, {2, "complete"}, {3, "complete"}, {4, "failed"}}));
  EXPECT_EQ(held[1], (std::map<int, std::string>{{4, "complete"}})) << "the repeat runs only com4";
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Start after a complete batch asks in a modal box before the modems are flashed again, No the
// default: Enter (a scanner's too) answers No, and nothing starts; Yes flashes them again.
TEST_F(LineWindow, StartAfterACompleteBatchAsksWithNoTheDefault) {
  WriteFile(dir / "fw.bin", RandomImage(3, 60));
  auto modems = startModems(2, 1, {});
  hooks.question = nullptr;  // the window's own box
  openWindow();
  form->core().setFile(dir / "fw.bin");
  ASSERT_TRUE(form->core().setRange("1-2"));
  form->showCore();
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  ASSERT_TRUE(waitRunEnded(30000)) << tilesText();
  ASSERT_EQ(form->core().summary(), "2 complete");
  const std::size_t written = reports().size();

  struct Seen {
    std::string question;
    bool noIsDefault = false;
  };
  auto startAnswering = [&](bool enter) {
    Seen seen;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->objectName() != "Question") return;
      seen.question = box->text().toStdString();
      seen.noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
      if (enter) QTest::keyClick(box, Qt::Key_Return);
      else box->button(QMessageBox::Yes)->click();
    });
    watcher.start(50);
    QTest::mouseClick(form->BtnStart, Qt::LeftButton);
    return seen;
  };
  const Seen no = startAnswering(true);
  EXPECT_EQ(no.question, "Flash the 2 modems just completed again?");
  EXPECT_TRUE(no.noIsDefault);
  EXPECT_FALSE(form->core().running());
  EXPECT_THAT(form->LblMessage->text().toStdString(), ::testing::StartsWith("Nothing started: com1, com2 completed"));
  EXPECT_EQ(reports().size(), written);

  const Seen yes = startAnswering(false);
  EXPECT_EQ(yes.question, "Flash the 2 modems just completed again?");
  ASSERT_TRUE(waitRunEnded(30000)) << tilesText();
  EXPECT_EQ(form->core().summary(), "2 complete");
  EXPECT_EQ(reports().size(), written + 1);
}

// Station mode from the keyboard: the scanner types into the Unit box, which keeps the focus
// through Start, a click on a tile and Stop this port. A port waits, uploads and is held, its
// tile saying "remove the modem"; the summary counts the day.
TEST_F(LineWindow, StationModeKeepsTheUnitBoxAndHoldsEachFlashedPort) {
  WriteFile(dir / "fw.bin", RandomImage(6, 44));
  auto held = startModem(2, {"--boot-again", "0"});
  auto waiting = startModem(3, {"--boot-again", "0"});
  auto silent = startModem(4, {"--no-ready"});
  WriteFile(dir / "lineUP.txt", "station=Bench 6\r\nports=2-4\r\nfile=" + (dir / "fw.bin") + "\r\n");
  openWindow();
  form->CmbMode->setFocus();
  QTest::keyClick(form->CmbMode, Qt::Key_Down);
  ASSERT_EQ(form->CmbMode->currentText().toStdString(), "station");
  EXPECT_EQ(QApplication::focusWidget(), form->EdtUnit);
  EXPECT_EQ(form->LblSummary->text().toStdString(), "Today: 0 complete, 0 failed");
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  ASSERT_TRUE(form->core().running()) << form->LblMessage->text().toStdString();
  EXPECT_FALSE(form->CmbMode->isEnabled()) << "not changed while the station goes";
  EXPECT_EQ(QApplication::focusWidget(), form->EdtUnit);
  for (int port : {2, 3, 4}) EXPECT_EQ(stateOf(port), "waiting for a unit") << tilesText();

  QTest::keyClicks(form->EdtUnit, QStringLiteral("U-0002"));
  QTest::keyClick(form->EdtUnit, Qt::Key_Return);
  EXPECT_TRUE(form->EdtUnit->text().isEmpty());
  ASSERT_TRUE(WaitFor([&] { return stateLines(2) == "complete / remove the modem"; }, 30000)) << tilesText();
  EXPECT_EQ(colourOf(2), line::TileColour(line::TileState::Complete));
  // The modem of com4 never answers READY: its tile is clicked and gets the next unit.
  QTest::mouseClick(tile(4), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), form->EdtUnit) << "a click on a tile leaves the scanner's box";
  QTest::keyClicks(form->EdtUnit, QStringLiteral("U-0004"));
  QTest::keyClick(form->EdtUnit, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return stateOf(4).starts_with("running"); }, 20000)) << tilesText();
  // com2's modem boots and answers READY again, as one left in its fixture does.
  std::optional<std::string> line;
  while ((line = held->readLine(20s)) && line->find("booted again") == std::string::npos) {
  }
  ASSERT_TRUE(line.has_value());
  WaitFor([&] { return false; }, 600);
  EXPECT_EQ(stateLines(2), "complete / remove the modem") << "READY again started the flashed modem";
  EXPECT_EQ(stateOf(3), "waiting for a unit");
  if (const std::string shots = Env("QRV_LINE_SHOTS"); !shots.empty()) {
    form->grab().save(QString::fromStdString((fs::path(shots) / "qt-station.png").string()));
  }

  QTest::mouseClick(tile(4), Qt::LeftButton);
  ASSERT_TRUE(form->BtnStopPort->isEnabled());
  QTest::mouseClick(form->BtnStopPort, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), form->EdtUnit);
  ASSERT_TRUE(WaitFor([&] { return stateLines(4) == "interrupted / remove the modem"; }, 20000)) << tilesText();
  EXPECT_EQ(form->LblSummary->text().toStdString(), "Today: 1 complete, 1 failed");
  EXPECT_EQ(reports().size(), 2u) << "each port's run its report, written as it ended";
  // The station goes on with no port uploading: closing loses nothing and asks nothing (a
  // question is answered No here, which would keep the window open).
  ASSERT_TRUE(form->core().running());
  bool asked = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    asked = true;
    box->reject();
  });
  watch.start(50);
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(asked);
  EXPECT_FALSE(form->core().running());
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// With Arm on device return, a station's port waits for its modem: its device going away and
// coming back (the link removed and made again) starts it; the held port then waits again once
// its modem is taken out.
TEST_F(LineWindow, StationModeArmedByTheDeviceComingBack) {
  WriteFile(dir / "fw.bin", RandomImage(4, 45));
  auto modem2 = startModem(2, {"--boot-again", "0"});
  auto modem3 = startModem(3, {"--boot-again", "0"});
  WriteFile(dir / "lineUP.txt", "station=Bench 7\r\nmode=station\r\narmonreturn=1\r\nports=2-3\r\nfile=" +
                                    (dir / "fw.bin") + "\r\n");
  openWindow();
  EXPECT_TRUE(form->ChkArmOnReturn->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), form->EdtUnit) << "station mode from the start";
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  ASSERT_TRUE(form->core().running()) << form->LblMessage->text().toStdString();
  for (int port : {2, 3}) EXPECT_EQ(stateOf(port), "waiting for a modem") << tilesText();
  const fs::path link = dir.path / "dosdevices/com2";
  const fs::path target = fs::read_symlink(link);
  fs::remove(link);
  WaitFor([&] { return false; }, 3 * line::LineWindowCore::kDeviceLookMilliseconds);
  fs::create_symlink(target, link);
  ASSERT_TRUE(WaitFor([&] { return stateLines(2) == "complete / remove the modem"; }, 30000)) << tilesText();
  EXPECT_EQ(stateOf(3), "waiting for a modem");
  if (const std::string shots = Env("QRV_LINE_SHOTS"); !shots.empty()) {
    form->grab().save(QString::fromStdString((fs::path(shots) / "qt-station-arm-on-return.png").string()));
  }
  // The modem taken out: its tile waits for the next.
  fs::remove(link);
  ASSERT_TRUE(WaitFor([&] { return stateOf(2) == "waiting for a modem"; }, 5000)) << tilesText();
  EXPECT_EQ(form->LblSummary->text().toStdString(), "Today: 1 complete, 0 failed");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace qrv::ui::test
