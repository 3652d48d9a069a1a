// The production line window under Qt (offscreen), the real window against simulated modems on
// links in a private dosdevices directory: its controls as the table lays them out, the ports
// chosen both ways, Start refused, the reports folder, Browse, its sizes and the tiles' texts.
// Its runs are in line_window_run_test.cpp.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "LineWindowFixture.h"
#include "WindowFixture.h"
#include "drills/DrillSupport.h"
#include "line/Station.h"
#include "ui/qt/LineForm.h"
#include "ui/qt/LineTiles.h"
#include "ui/qt/QtControls.h"
#include "ui/shared/LineLayout.h"

namespace qrv::ui::test {
namespace {

// The window is the table: every control at its place with its caption, in keyboard order, and
// each label's accelerator takes the focus to the control it names.
TEST_F(LineWindow, IsTheTableAndEveryLabelLeadsToItsControl) {
  openWindow();
  // At the window's size, and at the table's, where the window is the table.
  EXPECT_EQ(QtLayoutReport(form.get(), layout::LineWindow()),
            line::ExpectedLineLayoutReport({form->width(), form->height()}, layout::kBaseDpi));
  const layout::Rect& table = layout::LineWindow().place;
  form->resize(table.width, table.height);
  EXPECT_EQ(QtLayoutReport(form.get(), layout::LineWindow()), layout::ExpectedLayoutReport(layout::LineWindow()));
  EXPECT_EQ(form->windowTitle().toStdString(), line::kLineWindowTitle);
  EXPECT_TRUE(form->BtnStart->isDefault());
  struct Case {
    Qt::Key key;
    QWidget* focused;
  };
  for (const Case& c : {Case{Qt::Key_F, form->EdtFile}, Case{Qt::Key_T, form->CmbType}, Case{Qt::Key_U, form->CmbBaud},
                        Case{Qt::Key_G, form->CmbGiveUp},
                        Case{Qt::Key_R, form->EdtRange}, Case{Qt::Key_L, form->LstPorts},
                        Case{Qt::Key_E, form->EdtReportsDir},
                        Case{Qt::Key_I, form->CmbPacing}, Case{Qt::Key_M, form->CmbGap},
                        Case{Qt::Key_N, form->EdtUnit}, Case{Qt::Key_K, form->CmbMode}}) {
    form->BtnStop->setFocus();
    QTest::keyClick(form.get(), c.key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), c.focused) << c.focused->objectName().toStdString();
  }
  // A check box's own letter checks it.
  ASSERT_FALSE(form->ChkCapture->isChecked());
  QTest::keyClick(form.get(), Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return form->ChkCapture->isChecked(); }, 2000));
  EXPECT_TRUE(form->core().capture());
  QTest::keyClick(form.get(), Qt::Key_Q, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return form->ChkUnitRequired->isChecked(); }, 2000));
  EXPECT_TRUE(form->core().unitRequired());
  // Arm on device return is for station mode only; there its letter checks it.
  EXPECT_FALSE(form->ChkArmOnReturn->isEnabled());
  form->CmbMode->setFocus();
  QTest::keyClick(form->CmbMode, Qt::Key_Down);
  EXPECT_TRUE(form->core().stationMode());
  EXPECT_EQ(QApplication::focusWidget(), form->EdtUnit) << "the scanner types into the Unit box";
  ASSERT_TRUE(form->ChkArmOnReturn->isEnabled());
  QTest::keyClick(form.get(), Qt::Key_V, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return form->ChkArmOnReturn->isChecked(); }, 2000));
  EXPECT_TRUE(form->core().armOnReturn());
  EXPECT_FALSE(form->BtnStopPort->isEnabled()) << "no port uploads";
}

// A barcode reader types into the Unit box, then Enter: each unit goes to the next waiting port
// and its tile says so, or to the tile clicked (or chosen with Up and Down in the box); the box
// is empty for the next scan, and Enter there never starts a run.
TEST_F(LineWindow, TheUnitBoxGivesEachScannedUnitToItsPortsTile) {
  WriteFile(dir / "fw.bin", RandomImage(2, 50));
  openWindow();
  form->core().setFile(dir / "fw.bin");
  ASSERT_TRUE(form->core().setRange("1-3"));
  form->showCore();
  form->EdtUnit->setFocus();
  auto scan = [&](const char* unit) {
    QTest::keyClicks(form->EdtUnit, QString::fromLatin1(unit));
    QTest::keyClick(form->EdtUnit, Qt::Key_Return);
  };
  scan("U-0001");
  EXPECT_EQ(form->core().unitOf(1), "U-0001");
  EXPECT_TRUE(form->EdtUnit->text().isEmpty());
  ASSERT_EQ(tileCount(), 3) << "before Start, a tile per chosen port";
  EXPECT_THAT(part(1, "Title"), ::testing::StartsWith("com1  U-0001"));
  scan("U-0002");
  EXPECT_EQ(form->core().unitOf(2), "U-0002");
  // A click on com1's tile: the next scan replaces its unit.
  QTest::mouseClick(tile(1), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(form->core().selectedTile(), 1);
  scan("U-0011");
  EXPECT_EQ(form->core().unitOf(1), "U-0011");
  EXPECT_THAT(part(1, "Title"), ::testing::StartsWith("com1  U-0011"));
  // Down twice from none: com2; Escape takes the selection away, Up from none is the last tile.
  QTest::keyClick(form->EdtUnit, Qt::Key_Down);
  QTest::keyClick(form->EdtUnit, Qt::Key_Down);
  EXPECT_EQ(form->core().selectedTile(), 2);
  QTest::keyClick(form->EdtUnit, Qt::Key_Escape);
  EXPECT_EQ(form->core().selectedTile(), 0);
  QTest::keyClick(form->EdtUnit, Qt::Key_Up);
  EXPECT_EQ(form->core().selectedTile(), 3);
  scan("U-0003");
  EXPECT_EQ(form->core().unitOf(3), "U-0003");
  EXPECT_EQ(form->LblMessage->text().toStdString(), "U-0003 is the unit on com3.");
  // Nothing waits now: the scan is refused, kept in the box, selected, and said; the next scan
  // replaces it rather than being added to it.
  scan("U-0004");
  EXPECT_EQ(form->EdtUnit->text(), "U-0004");
  EXPECT_EQ(form->EdtUnit->selectedText().toStdString(), "U-0004");
  EXPECT_THAT(form->LblMessage->text().toStdString(), ::testing::StartsWith("No port waits for a unit"));
  scan("U-0005");
  EXPECT_EQ(form->EdtUnit->text().toStdString(), "U-0005");
  EXPECT_EQ(form->EdtUnit->selectedText().toStdString(), "U-0005");
  EXPECT_FALSE(form->core().running()) << "Enter in the Unit box starts nothing";
  EXPECT_TRUE(questions.empty());
  QTest::keyClick(form->EdtUnit, Qt::Key_Down);
  saveShot("qt-line-units.png");
}

// The pacing and the gap reach the core from their boxes; the gap is for request pacing only,
// and its box goes grey with the ticks.
TEST_F(LineWindow, ThePacingAndItsGapAreChosenInTheirBoxes) {
  openWindow();
  EXPECT_EQ(form->CmbPacing->currentText(), "request");
  EXPECT_EQ(form->CmbGap->currentText(), "0");
  EXPECT_TRUE(form->CmbGap->isEnabled());
  form->CmbGap->setCurrentIndex(form->CmbGap->findText("20"));
  EXPECT_EQ(form->core().gap(), 20);
  form->CmbPacing->setCurrentIndex(form->CmbPacing->findText("ticks"));
  EXPECT_EQ(form->core().pacing(), 1);
  EXPECT_FALSE(form->CmbGap->isEnabled());
  form->CmbPacing->setCurrentIndex(form->CmbPacing->findText("request"));
  EXPECT_TRUE(form->CmbGap->isEnabled());
  EXPECT_EQ(form->CmbGap->currentText(), "20");
}

// The ports list shows the core's ports and their choice, and a choice made in the list, by
// "All ports" or in the range box reaches the other two; the choice is remembered.
TEST_F(LineWindow, PortsAreChosenEveryWayAndRemembered) {
  for (int port : {2, 3, 5}) fs::create_symlink("/dev/null", dir.path / "dosdevices" / ("com" + std::to_string(port)));
  openWindow();
  const auto& ports = form->core().ports();
  ASSERT_EQ(form->LstPorts->count(), static_cast<int>(ports.size()));
  for (int i = 0; i < form->LstPorts->count(); ++i) {
    EXPECT_EQ(form->LstPorts->item(i)->text().toStdString(), ports[i].label());
    EXPECT_TRUE(form->LstPorts->item(i)->flags() & Qt::ItemIsUserCheckable);
  }
  auto row = [&](int port) {
    for (int i = 0; i < form->LstPorts->count(); ++i) {
      if (form->LstPorts->item(i)->data(Qt::UserRole).toInt() == port) return form->LstPorts->item(i);
    }
    return static_cast<QListWidgetItem*>(nullptr);
  };
  for (int port : {2, 3, 5}) ASSERT_NE(row(port), nullptr) << "port " << port << " is on the system";

  // List -> core, range box and "All ports".
  row(3)->setCheckState(Qt::Checked);
  ASSERT_TRUE(WaitFor([&] { return form->EdtRange->text() == "3"; }, 2000)) << form->EdtRange->text().toStdString();
  EXPECT_EQ(form->core().chosenPorts(), std::vector<int>{3});
  EXPECT_FALSE(form->ChkAll->isChecked());
  // Remembered at once: the next window shows it.
  form.reset();
  openWindow();
  EXPECT_EQ(form->core().chosenPorts(), std::vector<int>{3});
  ASSERT_EQ(row(3)->checkState(), Qt::Checked);

  // Range box -> list, taken on Enter.
  typeRangeAndEnter("2-3");
  EXPECT_EQ(form->core().chosenPorts(), (std::vector<int>{2, 3}));
  EXPECT_EQ(row(2)->checkState(), Qt::Checked);
  EXPECT_EQ(row(5)->checkState(), Qt::Unchecked);

  // A range the core refuses: the reason in the message line, the choice as it was.
  typeRangeAndEnter("9-x");
  EXPECT_FALSE(form->LblMessage->text().isEmpty());
  EXPECT_EQ(form->core().chosenPorts(), (std::vector<int>{2, 3}));
  EXPECT_FALSE(form->core().running());

  // "All ports" -> list and range box.
  QTest::mouseClick(form->ChkAll, Qt::LeftButton, {}, QPoint(8, form->ChkAll->height() / 2));
  EXPECT_TRUE(form->core().allChosen());
  EXPECT_EQ(row(5)->checkState(), Qt::Checked);
  EXPECT_EQ(form->EdtRange->text().toStdString(), form->core().rangeText());

  // A port that comes meanwhile is in the list when the operator starts (here refused: no file).
  fs::create_symlink("/dev/null", dir.path / "dosdevices" / "com6");
  ASSERT_EQ(row(6), nullptr);
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  ASSERT_NE(row(6), nullptr);
  EXPECT_EQ(row(6)->checkState(), Qt::Unchecked);
  QTest::mouseClick(form->ChkAll, Qt::LeftButton, {}, QPoint(8, form->ChkAll->height() / 2));

  // The next window shows the choice remembered.
  const std::vector<int> chosen = form->core().chosenPorts();
  form.reset();
  openWindow();
  EXPECT_EQ(form->core().chosenPorts(), chosen);
  EXPECT_TRUE(form->ChkAll->isChecked());
  EXPECT_EQ(row(3)->checkState(), Qt::Checked);
}

// A port not chosen has its box like a chosen one, on a fresh start and after a damaged settings
// file: a click on the box or Space on the row chooses it, and the choice is remembered.
TEST_F(LineWindow, AnUnchosenPortIsChosenByItsBoxOrSpace) {
  for (int port : {2, 3}) fs::create_symlink("/dev/null", dir.path / "dosdevices" / ("com" + std::to_string(port)));
  struct Case {
    const char* what;
    const char* settings;  // nullptr: no settings file
    bool space;
  };
  const Case cases[] = {
      {"fresh, a click", nullptr, false},
      {"fresh, Space", nullptr, true},
      {"damaged settings, a click", "\xFF\xFE garbage\r\nports=1-x\r\nbaud", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(hooks.settingsFile);
    if (c.settings != nullptr) WriteFile(hooks.settingsFile, c.settings);
    openWindow();
    ASSERT_TRUE(form->core().chosenPorts().empty());
    for (int port : {2, 3}) {
      ASSERT_NE(rowOf(port), nullptr) << "com" << port;
      EXPECT_EQ(rowOf(port)->data(Qt::CheckStateRole), QVariant(Qt::Unchecked)) << "com" << port << " has no box";
    }
    if (c.space) {
      form->LstPorts->setFocus();
      form->LstPorts->setCurrentItem(rowOf(3));
      QTest::keyClick(form->LstPorts, Qt::Key_Space);
    } else {
      clickBoxOf(rowOf(3));
    }
    ASSERT_TRUE(WaitFor([&] { return form->EdtRange->text() == "3"; }, 2000)) << form->EdtRange->text().toStdString();
    EXPECT_EQ(rowOf(3)->checkState(), Qt::Checked);
    EXPECT_EQ(rowOf(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->core().chosenPorts(), std::vector<int>{3});
    // Written on the settings' own thread; there once the window has closed.
    form.reset();
    EXPECT_NE(ReadFile(hooks.settingsFile).find("ports=3"), std::string::npos) << ReadFile(hooks.settingsFile);
    openWindow();
    EXPECT_EQ(rowOf(3)->checkState(), Qt::Checked);
    form.reset();
  }
}

// The ports list follows modems coming and going while the window is open, without the window
// being activated again: a new one appears with its box, one that goes is shown as gone (still
// chosen when it was), and the rows that stay keep their check and the selection.
TEST_F(LineWindow, ThePortsListFollowsModemsComingAndGoing) {
  openWindow();
  ASSERT_EQ(rowOf(4), nullptr);
  const int wait = 3 * line::LineWindowCore::kPortsMilliseconds;
  auto com4 = startModem(4, {});
  ASSERT_TRUE(WaitFor([&] { return rowOf(4) != nullptr; }, wait)) << "com4 did not appear";
  EXPECT_EQ(rowOf(4)->text().toStdString(), line::PortHeading(4, fs::read_symlink(dir.path / "dosdevices/com4")));
  EXPECT_EQ(rowOf(4)->checkState(), Qt::Unchecked);
  clickBoxOf(rowOf(4));
  ASSERT_TRUE(WaitFor([&] { return form->core().chosenPorts() == std::vector<int>{4}; }, 2000));
  form->LstPorts->setCurrentItem(rowOf(4));

  // Another comes, in a row before it.
  auto com2 = startModem(2, {});
  ASSERT_TRUE(WaitFor([&] { return rowOf(2) != nullptr; }, wait)) << "com2 did not appear";
  EXPECT_LT(form->LstPorts->row(rowOf(2)), form->LstPorts->row(rowOf(4)));
  EXPECT_EQ(rowOf(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(rowOf(4)->checkState(), Qt::Checked);
  EXPECT_EQ(form->LstPorts->currentItem(), rowOf(4)) << "the selection moved";
  EXPECT_EQ(form->EdtRange->text(), "4");

  // The chosen one goes: shown without its device, still chosen. (Killed, the modem leaves its
  // link; one that ends removes it, as the modem does.)
  com4.reset();
  fs::remove(dir.path / "dosdevices/com4");
  ASSERT_TRUE(WaitFor([&] { return rowOf(4) && rowOf(4)->text().endsWith("(no device)"); }, wait))
      << (rowOf(4) ? rowOf(4)->text().toStdString() : "no row");
  EXPECT_EQ(rowOf(4)->checkState(), Qt::Checked);
  EXPECT_EQ(form->core().chosenPorts(), std::vector<int>{4});
  // The one not chosen goes: its row goes.
  com2.reset();
  fs::remove(dir.path / "dosdevices/com2");
  EXPECT_TRUE(WaitFor([&] { return rowOf(2) == nullptr; }, wait)) << "com2 is still listed";
  EXPECT_EQ(rowOf(4)->checkState(), Qt::Checked);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Start with no file or no port is refused with one line under the buttons, and nothing runs.
TEST_F(LineWindow, StartWithoutFileOrPortIsRefusedInOneLine) {
  WriteFile(dir / "fw.bin", RandomImage(2, 5));
  auto modem = startModem(1, {});
  struct Case {
    const char* what;
    std::string file;
    std::string range;
  };
  for (const Case& c : {Case{"no file", "", "1"}, Case{"no port", dir / "fw.bin", ""}}) {
    SCOPED_TRACE(c.what);
    openWindow();
    form->core().setFile(c.file);
    ASSERT_TRUE(form->core().setRange(c.range));
    form->showCore();
    QTest::mouseClick(form->BtnStart, Qt::LeftButton);
    const QString message = form->LblMessage->text();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains('\n')) << message.toStdString();
    QTest::qWait(3 * line::LineWindowCore::kPollMilliseconds);
    EXPECT_FALSE(form->core().running());
    EXPECT_TRUE(form->BtnStart->isEnabled());
    EXPECT_FALSE(form->BtnStop->isEnabled());
    EXPECT_TRUE(form->core().tiles().empty());
    EXPECT_EQ(tileCount(), 0);
    EXPECT_TRUE(reports().empty());
    form.reset();
  }
  EXPECT_FALSE(fs::exists(dir / "flash-com1.bin")) << "the modem was not uploaded to";
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The message line breaks a long text where it must, within a word too, and loses none of it;
// the range box's refusal names what it refuses.
TEST_F(LineWindow, TheMessageLineWrapsAndNamesWhatWasRefused) {
  openWindow();
  typeRangeAndEnter("1,,2");
  EXPECT_EQ(form->LblMessage->text().toStdString(), "Ports: 1,,2: an empty item between commas");
  const std::string folder = dir / std::string(90, 'f');
  form->core().setFile(folder + "/fw.bin");
  ASSERT_TRUE(form->core().setRange("1"));
  form->showCore();
  QTest::mouseClick(form->BtnStart, Qt::LeftButton);
  const std::string message = form->core().message();
  ASSERT_EQ(message, "File not found: " + folder + "/fw.bin");
  const QStringList lines = form->LblMessage->text().split('\n');
  EXPECT_GT(lines.size(), 1);
  const QFontMetrics metrics(form->LblMessage->font());
  const int width = form->LblMessage->contentsRect().width();
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
  // Broken at a space, the space goes; nothing else does.
  QString shown = lines.join(QString());
  QString whole = QString::fromStdString(message);
  shown.remove(' ');
  whole.remove(' ');
  EXPECT_EQ(shown, whole);
  EXPECT_EQ(lines.size() * metrics.lineSpacing() <= form->LblMessage->contentsRect().height(), true)
      << "the lines do not fit the label";
}

// The reports folder typed into its box takes the run's report, named after the station, and is
// what Open reports folder opens; one that does not exist is said at Start; one chosen with
// Browse is remembered for the next window.
TEST_F(LineWindow, TheReportsFolderChosenTakesTheReportAndIsRemembered) {
  WriteFile(dir / "fw.bin", RandomImage(3, 40));
  fs::create_directories(dir.path / "share/line");
  fs::create_directories(dir.path / "browsed");
  auto modem = startModem(1, {"--once"});
  openWindow();
  EXPECT_EQ(form->EdtReportsDir->text().toStdString(), hooks.reportsFolder) << "the default shows";
  form->core().setFile(dir / "fw.bin");
  ASSERT_TRUE(form->core().setRange("1"));
  form->showCore();
  const auto typeFolder = [&](const std::string& folder) {
    form->EdtReportsDir->setFocus();
    form->EdtReportsDir->selectAll();
    QTest::keyClicks(form->EdtReportsDir, QString::fromStdString(folder));
  };

  // Not there: said at Start, nothing runs, and it is not made.
  typeFolder(dir / "gone");
  QTest::keyClick(form->EdtReportsDir, Qt::Key_Return);
  EXPECT_FALSE(form->core().running());
  // The label breaks a long line where it must; the words are the message's.
  EXPECT_EQ(form->core().message(), "The reports folder does not exist: " + (dir / "gone"));
  EXPECT_EQ(form->LblMessage->text().remove('\n').remove(' '), QString::fromStdString(form->core().message()).remove(' '));
  EXPECT_FALSE(fs::exists(dir.path / "gone"));

  // Typed, and Enter starts the run into it.
  typeFolder(dir / "share/line");
  QTest::keyClick(form->EdtReportsDir, Qt::Key_Return);
  ASSERT_TRUE(form->core().running()) << form->LblMessage->text().toStdString();
  ASSERT_TRUE(waitRunEnded(60000)) << tilesText();
  const fs::path report = form->core().lastReport();
  EXPECT_EQ(report.parent_path(), dir.path / "share/line");
  EXPECT_THAT(report.filename().string(),
              ::testing::MatchesRegex("line-" + StationInFileName(HostName()) + "-[-0-9T]+Z\\.json"));
  EXPECT_EQ(outcomes(report), (std::map<int, std::string>{{1, "complete"}}));
  EXPECT_TRUE(reports().empty()) << "a report in the default folder";
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  QTest::mouseClick(form->BtnReports, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(fs::path(catcher.opened.front().toLocalFile().toStdString()), dir.path / "share/line");

  // Browse picks a folder in the folder dialog, which opens at the reports folder.
  QString opensAt;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("ReportsDialog"));
    if (dialog == nullptr || !dialog->isVisible()) return;
    opensAt = dialog->directory().absolutePath();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(QString::fromStdString(dir / "browsed"));
    static_cast<QDialog*>(dialog)->accept();
  });
  answer.start(20);
  QTest::mouseClick(form->BtnReportsDir, Qt::LeftButton);
  answer.stop();
  EXPECT_EQ(fs::path(opensAt.toStdString()), dir.path / "share/line");
  EXPECT_EQ(form->core().reportsFolder(), dir / "browsed");
  EXPECT_EQ(form->EdtReportsDir->text().toStdString(), dir / "browsed");
  form.reset();
  openWindow();
  EXPECT_EQ(form->EdtReportsDir->text().toStdString(), dir / "browsed");
}

// Browse opens the file dialog in the last file's folder with the program's file types; the
// file chosen there is the run's file.
TEST_F(LineWindow, BrowseChoosesTheFileFromItsFolder) {
  fs::create_directories(dir.path / "firmware");
  WriteFile(dir / "firmware/old.hex", ":00000001FF\n");
  WriteFile(dir / "firmware/new.fwb", "x");
  openWindow();
  form->core().setFile(dir / "firmware/old.hex");
  form->showCore();
  QString folder;
  QStringList filters;
  // The dialog is modal: it is answered from a timer while the click waits for it, again until
  // it takes the answer (before its folder has been read it may not).
  QTimer answer;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("FileDialog"));
    if (dialog == nullptr || !dialog->isVisible()) return;
    if (waited.elapsed() > 10000) {
      dialog->reject();
      return;
    }
    folder = dialog->directory().absolutePath();
    filters = dialog->nameFilters();
    // Typed as the operator types it: selectFile() leaves the name box alone while it has the
    // focus, which it may or may not have yet in a dialog just shown.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) return;
    name->setText(QString::fromStdString(dir / "firmware/new.fwb"));
    static_cast<QDialog*>(dialog)->accept();
  });
  answer.start(20);
  QTest::mouseClick(form->BtnFile, Qt::LeftButton);
  answer.stop();
  EXPECT_EQ(fs::path(folder.toStdString()), fs::canonical(dir.path / "firmware"));
  ASSERT_EQ(filters.size(), 1);
  for (const std::string& pattern : line::FilePatterns()) {
    EXPECT_TRUE(filters.front().contains(QString::fromStdString(pattern))) << filters.front().toStdString();
  }
  EXPECT_EQ(form->core().file(), dir / "firmware/new.fwb");
  EXPECT_EQ(form->EdtFile->text().toStdString(), dir / "firmware/new.fwb");
}

// The window on the screens a bench has, with 8 and 32 ports: opened to fit the work area
// (with a task bar), every control of the left column inside it, and every tile's port and
// state whole inside the visible tile area, without a scroll bar.
TEST_F(LineWindow, LaidOutForAnyScreen) {
  openWindowOverPortsThatCannotOpen();
  const struct {
    const char* screen;
    QRect workArea;  // a task bar of 40 below
    int ports;
  } cases[] = {
      {"1024x768", {0, 0, 1024, 728}, 8},
      {"1366x768", {0, 0, 1366, 728}, 8},
      {"1366x768", {0, 0, 1366, 728}, 32},
      {"1024x768", {0, 0, 1024, 728}, 32},
  };
  int run = 0;  // the ports of the run the tiles show
  for (const auto& c : cases) {
    const std::string name = std::string(c.screen) + " with " + std::to_string(c.ports) + " ports";
    SCOPED_TRACE(name);
    form->fitTo(c.workArea);
    QTest::qWait(50);
    EXPECT_TRUE(c.workArea.contains(form->frameGeometry()));
    if (c.ports != run) {
      typeRangeAndEnter("1-" + std::to_string(c.ports));
      form->BtnStartClick();
      ASSERT_TRUE(waitRunEnded(20000)) << tilesText();
      run = c.ports;
    }
    ASSERT_EQ(tileCount(), c.ports);
    expectLeftColumnWhole();
    QScrollArea* scroll = form->TileArea->findChild<QScrollArea*>(QStringLiteral("TileScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    for (int port = 1; port <= c.ports; ++port) {
      ASSERT_NE(tile(port), nullptr) << port;
      EXPECT_EQ(stateOf(port), "not opened") << tilesText();
      expectReadable(port);
    }
    saveShot("qt-" + std::string(c.screen) + "-" + std::to_string(c.ports) + ".png");
  }
}

// A station of 32 ports on a 1024x768 screen, each scanned unit going to the next waiting port
// and each port held as it ends: every tile's outcome and its "remove the modem" whole.
TEST_F(LineWindow, HeldTilesOf32PortsSayTheirOutcomeAndCueWhole) {
  openWindowOverPortsThatCannotOpen();
  form->fitTo({0, 0, 1024, 728});
  form->CmbMode->setCurrentIndex(1);
  ASSERT_TRUE(form->core().stationMode());
  typeRangeAndEnter("1-32");
  form->BtnStartClick();
  ASSERT_TRUE(form->core().running()) << form->LblMessage->text().toStdString();
  for (int port = 1; port <= line::kMaxTiles; ++port) {
    const std::string unit = "S-" + std::to_string(1000 + port);
    QTest::keyClicks(form->EdtUnit, QString::fromStdString(unit));
    QTest::keyClick(form->EdtUnit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return stateLines(port) == "not opened / remove the modem"; }, 10000))
        << unit << ": " << form->LblMessage->text().toStdString() << "\n" << tilesText();
  }
  const QWidget* shown = form->TileArea->findChild<QScrollArea*>(QStringLiteral("TileScroll"))->viewport();
  for (int port = 1; port <= line::kMaxTiles; ++port) {
    expectReadable(port);
    std::string why;
    EXPECT_TRUE(Readable(tile(port)->findChild<QLabel*>(QStringLiteral("Blocks")), form.get(), shown, why)) << why;
  }
  saveShot("fix-qt-station-32.png");
}

// Made larger the tiles grow; made smaller than the left column, the window stops at its
// smallest with the left column whole, Start and Stop shown, and the 32 tiles scroll.
TEST_F(LineWindow, ResizedTheTilesFollowAndTheLeftColumnStays) {
  openWindowOverPortsThatCannotOpen();
  form->fitTo({0, 0, 1024, 728});
  typeRangeAndEnter("1-32");
  form->BtnStartClick();
  ASSERT_TRUE(waitRunEnded(20000)) << tilesText();
  const QSize before = tile(32)->size();

  form->resize(1600, 1000);
  QTest::qWait(50);
  const QSize after = tile(32)->size();
  EXPECT_GT(after.width(), before.width());
  EXPECT_GT(after.height(), before.height());
  // The tile area keeps the table's margins to the window's right and bottom edges.
  const layout::Rect area = line::StretchedPlace("TileArea", {1600, 1000}, layout::kBaseDpi);
  EXPECT_EQ(form->TileArea->geometry(), QRect(area.left, area.top, area.width, area.height));
  EXPECT_EQ(area.left + area.width, 1600 - 8);
  saveShot("qt-larger-32.png");

  form->resize(300, 300);
  QTest::qWait(50);
  const line::Size least = line::MinimumClientSize(layout::kBaseDpi);
  EXPECT_EQ(form->size(), QSize(least.width, least.height));
  expectLeftColumnWhole();
  EXPECT_TRUE(form->BtnStart->isVisible());
  EXPECT_TRUE(form->BtnStop->isVisible());
  QScrollArea* scroll = form->TileArea->findChild<QScrollArea*>(QStringLiteral("TileScroll"));
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  // The scrolling tiles take no place in the keyboard order: from the last control, Tab goes
  // round to the first.
  form->BtnReports->setFocus();
  QTest::keyClick(form->BtnReports, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->EdtFile) << QApplication::focusWidget()->objectName().toStdString();
  // The last tile scrolled into view is whole and readable, clear of the bar.
  scroll->ensureWidgetVisible(tile(32));
  QTest::qWait(50);
  expectReadable(32);
  EXPECT_LE(tile(32)->geometry().right(), scroll->viewport()->width());
  saveShot("qt-smallest-32.png");
}

// A long last text is cut to whole lines of its box, ending in "...".
TEST(LineTiles, LongTextIsCutToWholeLinesOfItsBox) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  const QFontMetrics metrics(font);
  const QSize box(120, 2 * metrics.lineSpacing() + 3);
  const QString text = QStringLiteral("Upload failed\nThe modem answered FAILED after block 3; check the modem and its line");
  const QString cut = qt::TextCutToBox(text, font, box);
  const QStringList lines = cut.split('\n');
  ASSERT_EQ(lines.size(), 2) << cut.toStdString();
  EXPECT_EQ(lines[0], "Upload failed");
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << cut.toStdString();
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), box.width()) << line.toStdString();
  EXPECT_EQ(qt::TextCutToBox(QStringLiteral("Sending block 3 of 6..."), font, box), "Sending block 3 of 6...");
}

// At the smallest readable tile the state line is whole with the longest time left a run can
// have (4096 blocks at 19200 baud, 80 minutes; 120 to spare) and the other long state lines,
// as are the port and the block line; the tile is saved under QRV_LINE_SHOTS for a look.
TEST(LineTiles, TheStateLineWithItsTimeLeftFitsTheSmallestTile) {
  QWidget area;
  area.resize(400, 300);
  area.show();
  const layout::Rect place{8, 8, line::kReadableTile.width, line::kReadableTile.height};
  line::Tile running;
  running.port = 32;
  running.device = "/dev/pts/14";
  running.state = line::TileState::Running;
  running.percent = 1;
  running.gauge = true;
  running.blocks = "block 4095 of 4096";
  const struct {
    const char* what;
    std::function<void(line::Tile&)> apply;
    std::string line;
    std::string blocks = "block 4095 of 4096";
  } cases[] = {
      {"120 min", [](line::Tile& t) { t.secondsLeft = 7200; }, "running, 120 min left"},
      {"< 1 min", [](line::Tile& t) { t.secondsLeft = 59; }, "running, < 1 min left"},
      {"silent", [](line::Tile& t) { t.secondsLeft = 7200, t.silentSeconds = 999; }, "! no reply for 999 s"},
      {"lost", [](line::Tile& t) { t.state = line::TileState::ConnectionLost; }, "connection lost"},
      // A station's held port: its outcome and its cue, each on a line of its own.
      {"held", [](line::Tile& t) { t.state = line::TileState::ConnectionLost, t.cue = line::StationCue::RemoveModem; },
       "connection lost", "remove the modem"},
      {"held, not opened",
       [](line::Tile& t) {
         t.state = line::TileState::NotOpened, t.cue = line::StationCue::RemoveModem, t.gauge = false, t.blocks.clear();
       },
       "not opened", "remove the modem"},
  };
  for (const auto& c : cases) {
    line::Tile tile = running;
    c.apply(tile);
    qt::TileWidget widget(&area);
    widget.place(place);
    widget.showTile(tile);
    EXPECT_EQ(widget.findChild<QLabel*>(QStringLiteral("State"))->text().toStdString(), c.line) << c.what;
    EXPECT_EQ(widget.findChild<QLabel*>(QStringLiteral("Blocks"))->text().toStdString(), c.blocks) << c.what;
    for (const char* name : {"Title", "State", "Blocks"}) {
      std::string why;
      EXPECT_TRUE(Readable(widget.findChild<QLabel*>(QString::fromLatin1(name)), &area, &area, why)) << c.what << ": " << why;
    }
    if (const std::string shots = Env("QRV_LINE_SHOTS"); !shots.empty() && c.what == std::string("120 min")) {
      widget.grab().save(QString::fromStdString((fs::path(shots) / "qt-smallest-tile.png").string()));
    }
    if (const std::string shots = Env("QRV_LINE_SHOTS"); !shots.empty() && c.what == std::string("held, not opened")) {
      widget.grab().save(QString::fromStdString((fs::path(shots) / "qt-smallest-tile-held.png").string()));
    }
  }
}

// A tile sets again only the parts whose words changed: whichever one field changes, the tile
// shows what a tile given the new state from the start shows.
TEST(LineTiles, ATileShowsEachChangeAsAFreshTileWould) {
  line::Tile running;
  running.port = 3;
  running.device = "/dev/pts/4";
  running.state = line::TileState::Running;
  running.percent = 40;
  running.gauge = true;
  running.blocks = "block 102 of 256";
  running.lastText = "Sending block 102 of 256...";
  running.details = "resends 0   31 s";
  const struct {
    const char* change;
    std::function<void(line::Tile&)> apply;
  } cases[] = {
      {"state", [](line::Tile& t) { t.state = line::TileState::Failed; }},
      {"silent", [](line::Tile& t) { t.silentSeconds = 14; }},
      {"percent", [](line::Tile& t) { t.percent = 41; }},
      {"gauge", [](line::Tile& t) { t.gauge = false; }},
      {"blocks", [](line::Tile& t) { t.blocks = "block 103 of 256"; }},
      {"last text", [](line::Tile& t) { t.lastText = "The modem answered FAILED after block 103; check its line"; }},
      {"details", [](line::Tile& t) { t.details = "resends 1   32 s"; }},
      {"device", [](line::Tile& t) { t.device = "/dev/pts/9"; }},
      {"held", [](line::Tile& t) { t.state = line::TileState::Complete, t.cue = line::StationCue::RemoveModem; }},
  };
  const layout::Rect place{0, 0, 180, 110};
  const auto shows = [](const qt::TileWidget& widget) {
    QStringList parts;
    for (const char* name : {"Title", "State", "Blocks", "LastText", "Details"}) {
      const auto* label = widget.findChild<QLabel*>(QString::fromLatin1(name));
      parts << label->text() << label->toolTip() << label->palette().color(QPalette::WindowText).name();
    }
    const auto* gauge = widget.findChild<QProgressBar*>(QStringLiteral("Gauge"));
    parts << QString::number(gauge->value()) << QString::number(gauge->maximum())
          << QString::number(static_cast<int>(gauge->isHidden())) << widget.palette().color(QPalette::Window).name();
    return parts.join(QLatin1Char('|')).toStdString();
  };
  QWidget area;
  area.resize(400, 300);
  for (const auto& c : cases) {
    line::Tile changed = running;
    c.apply(changed);
    ASSERT_NE(changed, running) << c.change;
    qt::TileWidget shownBefore(&area);
    shownBefore.place(place);
    shownBefore.showTile(running);
    shownBefore.showTile(changed);
    qt::TileWidget fresh(&area);
    fresh.place(place);
    fresh.showTile(changed);
    EXPECT_EQ(shows(shownBefore), shows(fresh)) << c.change;
  }
}

}  // namespace
}  // namespace qrv::ui::test
