// The main window: its start-up state, the model shown in the widgets, Help, Close, and
// ticks held off while a box is open.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>

#include "ui/qt/GaugeBar.h"
#include "ui/qt/HelpViewer.h"
#include "WindowFixture.h"
#include "support/UploadFiles.h"
#include "platform/FileError.h"
#include "ui/shared/ProgramSetUp.h"
#include "ui/qt/ErrorBox.h"
#include "support/TestSupport.h"

namespace qrv::ui::test {
namespace {

using Window = WindowFixture;

// Nothing is clicked or chosen here, so these checks pin down what start-up alone leaves behind.
// The other tests rely on it: port 1, 38400 baud, the opening page in front, and Timer1 already
// running at 500 ms.
TEST_F(Window, StartUpState) {
  startWindow();
  TForm1& w = *form;
  EXPECT_EQ(w.windowTitle().toStdString(),
            "FIRMWARE UPLOAD UTILITY FOR STRELIX FLASH-UPLOAD DEVICES  -  QRV-750 Modems");
  EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(w.size(), QSize(800, 600));
  EXPECT_FALSE(w.OpeningBox->isHidden());
  // isHidden() asks whether the widget itself is hidden. A false isVisible() would prove less,
  // since it is also false for a child whose parent is not shown.
  for (QWidget* hidden : std::initializer_list<QWidget*>{w.MainBox, w.RunBox, w.BtnRepeatUpload, w.BtnBackToStart,
                                                         w.BtnChooseFile, w.Label10}) {
    EXPECT_TRUE(hidden->isHidden());
  }
  EXPECT_EQ(w.Label11->text(), "Disabled");
  EXPECT_EQ(w.Label11->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(w.Up_type->currentText(), "M+C");
  EXPECT_EQ(w.BaudRateBox->currentText(), "38400");
  EXPECT_EQ(w.CommPortBox->currentText(), "1");
  EXPECT_EQ(w.CommPortBox->count(), 19);
  EXPECT_EQ(w.HelpContext(), 1);
  EXPECT_TRUE(w.Timer1->isActive());
  EXPECT_EQ(w.Timer1->interval(), 500);
  EXPECT_EQ(w.Label5->font().pixelSize(), 32);
  EXPECT_TRUE(w.Label5->font().bold() && w.Label5->font().italic());
  EXPECT_TRUE(errors.empty());
}

TEST_F(Window, ListsWriteTheOperatorsChoiceIntoTheModel) {
  // The hook runs during start-up, so it must be in the options before startWindow(). It selects
  // port 7 through the form, and the model has to hold "7" by the time start-up is done.
  options.readCommsSettings = [](TForm1& w) { w.SelectCommPort("7"); };
  startWindow();
  // This is a reference to the sequencer's live model, not a copy, so the later checks see each
  // change without fetching it again.
  const Controls& c = form->sequencer().controls();
  EXPECT_EQ(c.CommPortBoxText, "7");
  // No tick and no ShowControls() comes between these changes and the checks. A choice in a list
  // must therefore reach the model at once, by the list's own change signal.
  form->BaudRateBox->setCurrentText("19200");
  form->Up_type->setCurrentIndex(1);
  EXPECT_EQ(c.BaudRateBoxText, "19200");
  EXPECT_EQ(c.UpTypeIndex, 1);
  form->SelectCommPort("0");  // a stored port that is not in the list: no selection
  EXPECT_EQ(form->CommPortBox->currentIndex(), -1);
  // The model must lose its old port together with the list. If it kept "7" here, a run could use
  // a port that the window no longer shows as selected.
  EXPECT_EQ(c.CommPortBoxText, "");
}

// An opened list shows at most its rows and scrolls through the rest, inside the window.
TEST_F(Window, OpenedListsShowTheirRowsAndScrollTheRest) {
  startWindow();
  struct Case {
    // Pointers to members let one loop serve the three lists. The port list has 19 rows and shows
    // 12, so it must scroll; the other two show all their rows and must not.
    QComboBox* TForm1::*list;
    int rowsShown;
    bool scrolls;
  } cases[] = {{&TForm1::CommPortBox, 12, true}, {&TForm1::BaudRateBox, 2, false}, {&TForm1::Up_type, 2, false}};
  for (const Case& k : cases) {
    QComboBox* box = form.get()->*k.list;
    SCOPED_TRACE(box->itemText(0).toStdString());
    // An opening list scrolls to its current row, so selecting the first row makes each list open
    // at its top.
    box->setCurrentIndex(0);
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }, 2000));
    int shown = 0;
    for (int row = 0; row < box->count(); ++row) {
      const QRect r = view->visualRect(box->model()->index(row, 0));
      // A row counts when it lies wholly inside the viewport. QRect::bottom() is the last pixel
      // inside the rectangle, hence "<": with rows of 20 pixels in a viewport of 240, row 11 spans
      // 220 to 239 and counts, while row 12 starts at 240 and does not.
      if (r.top() >= 0 && r.bottom() < view->viewport()->height()) ++shown;
    }
    EXPECT_EQ(shown, k.rowsShown);
    EXPECT_EQ(view->verticalScrollBar()->isVisible(), k.scrolls);
    // The rows shown fill the list without room for another.
    const int rowHeight = view->visualRect(box->model()->index(0, 0)).height();
    EXPECT_LT(view->viewport()->height(), (k.rowsShown + 1) * rowHeight);
    // The opened list is a top-level window of its own, so both frames are in screen coordinates
    // and can be compared directly.
    EXPECT_TRUE(form->frameGeometry().contains(view->window()->frameGeometry()))
        << "popup at y " << view->window()->frameGeometry().y() << ", height "
        << view->window()->frameGeometry().height();
    box->hidePopup();
    ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }, 2000));
  }
}

// The fixed texts of the window are whole at their fonts: each fits its label's area, on the
// lines a wrapping label breaks it into.
TEST_F(Window, FixedTextsFitTheirLabels) {
  startWindow();
  for (QLabel* l : {form->Label6, form->Label13, form->Label3, form->Label9, form->Label22, form->Label7,
                    form->Label11, form->Title1, form->Title2}) {
    SCOPED_TRACE(l->text().toStdString());
    // Word wrap is passed on just for the labels that wrap. A label that does not wrap is measured
    // on one line, so a text too wide for it shows up as too wide instead of being broken to fit.
    const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    // The rectangle returned is placed by the alignment and may grow beyond the one passed in, so
    // contains() notices text running over on either side as well as at the top or bottom.
    const QRect needed = QFontMetrics(l->font()).boundingRect(l->contentsRect(), flags, l->text());
    EXPECT_TRUE(l->contentsRect().contains(needed))
        << "needs " << needed.width() << " x " << needed.height() << " at " << needed.x() << "," << needed.y()
        << "; has " << l->width() << " x " << l->height();
  }
  // Label22 took the room beside it: it neither overlaps nor touches the controls around it.
  const QRect aroundLabel22 = form->Label22->geometry().adjusted(-1, -1, 1, 1);
  // A widget's geometry is relative to its parent, so direct children alone share coordinates with
  // Label22. The area tested is one pixel larger on each side, so a sibling that merely touches
  // the label intersects it too.
  for (QWidget* sibling : form->GroupBox1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (sibling == form->Label22) continue;
    EXPECT_FALSE(sibling->geometry().intersects(aroundLabel22)) << sibling->metaObject()->className();
  }
}

// The exception comes out of the hook in the middle of start-up. It must end there as one box, its
// text joined from the message and the file name, while the default port stays selected and the
// timer still starts.
TEST_F(Window, StartUpGoesOnWhenReadingTheSettingsFails) {
  options.readCommsSettings = [](TForm1&) { throw FileError("File access denied", "commsUP.txt", 13); };
  startWindow();
  EXPECT_EQ(errors, std::vector<std::string>{"File access denied: commsUP.txt"});
  EXPECT_EQ(form->CommPortBox->currentText(), "1");
  EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(Window, WidgetsFollowTheModelAfterATick) {
  startWindow();
  Controls& c = form->sequencer().controls();
  // Each case pairs a field of the model with the widget that must show it, so a label wired to
  // the wrong field fails under its own case.
  struct Case {
    LabelState Controls::*label;
    QLabel* TForm1::*widget;
  };
  const Case cases[] = {{&Controls::Label2, &TForm1::Label2}, {&Controls::Label4, &TForm1::Label4},
                        {&Controls::Label8, &TForm1::Label8}, {&Controls::Label10, &TForm1::Label10},
                        {&Controls::Label12, &TForm1::Label12}, {&Controls::Label15, &TForm1::Label15}};
  // isVisible() needs the parents shown as well, so both boxes are switched on before the labels
  // are tested. They take effect with the first tick below.
  c.MainBox = true;
  c.RunBox = true;
  for (const Case& k : cases) {
    // A modem line keeps its carriage return; "<...>" is text, not markup.
    c.*k.label = {"Click on <Start Upload> button\r\xB0", Colour::Red, 14, true};
    // The tick is called directly instead of waiting for the timer, so the widgets can be checked
    // as soon as it returns.
    form->Timer1Timer();
    QLabel* w = form.get()->*k.widget;
    // The model holds single bytes, and 0xB0 must come out as the degree sign of Latin-1. Read as
    // UTF-8, that lone byte would be invalid and the text would not match.
    EXPECT_EQ(w->text(), QString::fromLatin1("Click on <Start Upload> button\r\xB0"));
    EXPECT_EQ(w->textFormat(), Qt::PlainText);
    EXPECT_EQ(w->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // 14 * 96 / 72 is 18.67, rounded to 19.
    EXPECT_EQ(w->font().pixelSize(), 19);  // 14 points on the 96 dpi screen of the layout
    EXPECT_TRUE(w->isVisible());
    // Size 0 stands for the base font. Resetting size and colour after the large red text shows
    // that neither sticks to the widget once the model has dropped it.
    c.*k.label = {"", Colour::Black, 0, false};
    form->Timer1Timer();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->font().pixelSize(), 13);  // back to the base font
    EXPECT_EQ(w->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  }
  c.MainBoxCaption = "Main Software Upload";
  c.BtnStartRun = true;
  // The model also sets the pace of the run: a tick takes the interval from it and gives it to the
  // timer, so a new value counts from the next tick on.
  c.TickIntervalMs = 50;
  form->Timer1Timer();
  EXPECT_EQ(form->MainBox->title(), "Main Software Upload");
  EXPECT_TRUE(form->BtnStartRun->isVisible());
  EXPECT_EQ(form->Timer1->interval(), 50);
}

// Rounding down keeps "100%" for a finished upload: 199 of 200 is 99.5 and shows 99%, and 4080 of
// 4081 still shows 99%. A maximum of 0, before any size is known, must give 0% and not a division
// by zero.
TEST_F(Window, GaugeShowsTheWholePercentRoundedDown) {
  startWindow();
  Controls& c = form->sequencer().controls();
  c.MainBox = c.RunBox = c.Gauge = true;
  struct Case {
    int max, position;
    const char* text;
  } cases[] = {{3, 2, "66%"}, {200, 199, "99%"}, {7, 7, "100%"}, {1000, 1, "0%"}, {0, 0, "0%"}, {4081, 4080, "99%"}};
  for (const Case& k : cases) {
    c.GaugeMax = k.max;
    c.GaugePosition = k.position;
    form->ShowControls();
    EXPECT_EQ(form->Gauge->text().toStdString(), k.text) << k.max << " " << k.position;
  }
  EXPECT_TRUE(form->Gauge->isVisible());
}

TEST_F(Window, ResizingMovesNothing) {
  startWindow();
  // The search goes through all levels, and each geometry is relative to its parent, so a control
  // moved inside a group box is noticed as well.
  const QList<QWidget*> controls = form->findChildren<QWidget*>();
  std::vector<QRect> before;
  for (QWidget* w : controls) before.push_back(w->geometry());
  for (QSize size : {QSize(1100, 900), QSize(420, 300)}) {
    form->resize(size);
    // Resize events and any layout work need the event loop. Without this wait the positions could
    // be compared before anything had the chance to move.
    QTest::qWait(20);
    for (qsizetype i = 0; i < controls.size(); ++i) {
      EXPECT_EQ(controls[i]->geometry(), before[static_cast<std::size_t>(i)]) << controls[i]->metaObject()->className();
    }
  }
}

TEST_F(Window, HelpShowsTheTopicOfThePhase) {
  startWindow();
  Click(form->BtnHelp);
  ASSERT_NE(form->helpViewer(), nullptr);
  EXPECT_TRUE(form->helpViewer()->isVisible());
  EXPECT_TRUE(form->helpViewer()->shownHtml().contains("Getting ready"));
  // The phase is written straight into the model, so no upload is needed. The viewer is already
  // open at this point and must change its topic on the second click.
  form->sequencer().controls().HelpContext = 5;
  Click(form->BtnHelp);
  EXPECT_TRUE(form->helpViewer()->shownHtml().contains("Upload complete"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(Window, MissingHelpFileGivesAMessage) {
  options.helpFile = path("gone/RUVadozi.HLP");
  startWindow();
  Click(form->BtnHelp);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("help file"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("was not found"), std::string::npos) << errors[0];
  // No viewer is left behind when the help file is missing, so code that uses helpViewer() has to
  // allow for null.
  EXPECT_EQ(form->helpViewer(), nullptr);
}

TEST_F(Window, HelpContextThroughARun) {
  portOnPseudoTerminal();
  writeFile("fw.fwb", qrv::testsupport::SoundUploadFile(3));
  writeFile("notes.txt", "not firmware");
  startWindow();
  EXPECT_EQ(form->HelpContext(), 1);
  Click(form->Btn2Upload);
  EXPECT_EQ(form->HelpContext(), 3);
  ASSERT_TRUE(WaitFor([&] { return form->BtnChooseFile->isVisible(); }, 5000)) << form->Label12->text().toStdString();
  // The answer must be in place before the click, because the click is what asks the chooser for a
  // file.
  chooser.answer = path("fw.fwb");
  Click(form->BtnChooseFile);
  EXPECT_EQ(form->HelpContext(), 4);
  ASSERT_TRUE(WaitFor([&] { return form->Label8->text().startsWith("Upload will be 3 blocks,"); }, 5000));
  Click(form->BtnBackToStart);
  EXPECT_EQ(form->HelpContext(), 1);
  EXPECT_FALSE(form->OpeningBox->isHidden());

  // An unexpected extension leaves the phase as it was.
  Click(form->Btn2Upload);
  ASSERT_TRUE(WaitFor([&] { return form->BtnChooseFile->isVisible(); }, 5000));
  chooser.answer = path("notes.txt");
  Click(form->BtnChooseFile);
  ASSERT_TRUE(WaitFor([&] { return form->Label12->text().startsWith("Unexpected file extension (TXT)"); }, 5000));
  EXPECT_EQ(form->HelpContext(), 3);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// HEX firmware in a folder the operator may not write: the box names the folder and the remedy,
// and the page says that preparing stopped, whole in its line, with Go Back to Start. With
// QRV_SCREENSHOTS=DIR the real box and the page afterwards are saved there.
TEST_F(Window, FirmwareInAFolderThatMayNotBeWrittenStopsPreparing) {
  portOnPseudoTerminal();
  fs::create_directory(dir / "ro");
  // The record has to be sound, so that preparing fails because of the folder and not the data:
  // 04+00+10+00+01+02+03+04 is 1E in hex, and its two's complement is the closing E2. The file is
  // written before the folder becomes read-only, as it could not be created afterwards.
  writeFile("ro/fw.hex", ":0400100001020304E2\r\n:00000001FF\r\n");
  const qrv::testsupport::ReadOnlyFolder readOnly(dir / "ro");
  const qrv::testsupport::WithoutRootFilePower asAUser;  // the window's work runs on this thread
  if (!readOnly.stopsThisThread())
    GTEST_SKIP() << "this user may write into a read-only folder (root whose file power could not be dropped)";
  const std::string shots = Env("QRV_SCREENSHOTS");
  options.errorBox = [&](const std::string& text) {
    errors.push_back(text);
    if (shots.empty()) return;
    // ShowErrorBox() below does not return until its box is closed, so the picture and the closing
    // are scheduled beforehand and run inside the box's own event loop. Without QRV_SCREENSHOTS
    // the hook has returned by now, as nothing would close a real box.
    QTimer::singleShot(500, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      box->grab().save(QString::fromStdString(shots + "/qt-unwritable-box.png"));
      box->close();
    });
    ShowErrorBox(form.get(), text);
  };
  startWindow();
  Click(form->Btn2Upload);
  ASSERT_TRUE(WaitFor([&] { return form->BtnChooseFile->isVisible(); }, 5000)) << form->Label12->text().toStdString();
  chooser.answer = path("ro/fw.hex");
  Click(form->BtnChooseFile);
  // The box opens while the step is still at work, so the error alone does not show that the run
  // has ended. State 0 is awaited as well before the page is checked.
  ASSERT_TRUE(WaitFor([&] { return !errors.empty() && form->sequencer().SequencerState() == 0; }, 10000));
  QTest::qWait(300);  // a tick more: nothing repeats
  EXPECT_EQ(errors, std::vector<std::string>{"File access denied: " + path("ro/fw.BIN") +
                                             ". Preparing the firmware writes beside it, and its folder " +
                                             (dir / "ro").string() +
                                             " may not be written: copy the firmware to a folder you may write and "
                                             "choose it there"});
  QLabel* line = form->Label12;
  EXPECT_EQ(line->text(), "Preparing input file stopped, choose another file");
  // No wrap flag is passed here, so the message has to fit the label on a single line.
  const QRect needed = QFontMetrics(line->font()).boundingRect(line->contentsRect(), int(line->alignment()), line->text());
  EXPECT_TRUE(line->contentsRect().contains(needed)) << "needs " << needed.width() << "; has " << line->width();
  EXPECT_TRUE(form->BtnBackToStart->isVisible());
  EXPECT_FALSE(form->BtnChooseFile->isVisible());
  EXPECT_FALSE(form->BtnStartRun->isVisible());
  EXPECT_FALSE(form->BtnRepeatUpload->isVisible());
  if (!shots.empty()) form->grab().save(QString::fromStdString(shots + "/qt-unwritable-page.png"));
}

TEST_F(Window, ErrorBoxInsideAStepHoldsTheRunUntilItIsDismissed) {
  // Port 19 does not exist: opening it raises the serial port's error box inside a step.
  std::vector<int> statesDuringBox;
  options.errorBox = [&](const std::string& text) {
    errors.push_back(text);
    // A modal box runs the event loop like this while the operator reads it.
    for (int i = 0; i < 12; ++i) {
      // Twelve waits of 100 ms outlast two start-up intervals of 500 ms, so ticks do fall due
      // while the box is open. The state must read 5 each time.
      QTest::qWait(100);
      statesDuringBox.push_back(form->sequencer().SequencerState());
    }
  };
  startWindow();
  form->SelectCommPort("19");
  Click(form->Btn2Upload);
  // The failing step runs inside this wait, and the hook's waits are nested in it. The condition
  // is looked at again after the hook has returned, so the list of states is complete by then.
  ASSERT_TRUE(WaitFor([&] { return !errors.empty(); }, 3000));
  EXPECT_TRUE(errors.front().starts_with("Com 19 does not exist on this computer (see fwbtool ports)\n")) << errors.front();
  EXPECT_EQ(statesDuringBox, std::vector<int>(12, 5)) << "a tick ran a step while the box was open";
  // The step goes on after the box; the port wait then gives up without a second box.
  ASSERT_TRUE(WaitFor([&] { return form->Label12->text() == "Port did not open on Com 19 at 38400 baud"; }, 15000));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(form->BtnChooseFile->isVisible());
}

TEST_F(Window, ErrorBoxBetweenTicksHoldsTheRunToo) {
  // The line hangs up during the handshake: the port's report comes between two ticks.
  portOnPseudoTerminal();
  std::vector<int> statesDuringBox;
  options.errorBox = [&](const std::string& text) {
    errors.push_back(text);
    // The state is noted once on entry and then after each of the eight waits, which makes the
    // nine entries expected below.
    statesDuringBox.push_back(form->sequencer().SequencerState());
    for (int i = 0; i < 8; ++i) {
      QTest::qWait(100);
      statesDuringBox.push_back(form->sequencer().SequencerState());
    }
  };
  startWindow();
  // An ASSERT inside a helper leaves just the helper. The macro ends the test too, so the line is
  // not hung up on a run that never reached the handshake.
  ASSERT_NO_FATAL_FAILURE(startRunIntoHandshake());
  ::close(ptyMaster);
  // The number is cleared because the system may give it to another file; a later close by the old
  // number would then hit that file.
  ptyMaster = -1;
  ::close(ptySlave);
  ptySlave = -1;
  ASSERT_TRUE(WaitFor([&] { return !errors.empty(); }, 5000));
  EXPECT_EQ(statesDuringBox, std::vector<int>(9, 45)) << "a tick ran a step while the box was open";
  ASSERT_TRUE(WaitFor([&] { return form->sequencer().SequencerState() == 0; }, 5000));
  EXPECT_EQ(form->Label2->text(), "Connection to the modem lost, upload stopped");
  EXPECT_EQ(errors.size(), 1u);
}

// The capture file's box (here: it cannot be opened) is the window's own box too: the
// handshake, which sends a command on every tick, waits while it is open.
TEST_F(Window, CaptureFileBoxDuringARunHoldsTheRunToo) {
  portOnPseudoTerminal();
  // A directory with the capture file's name makes opening it for writing fail, whoever runs the
  // test.
  fs::create_directories(dir / "data" / "Capture.txt");
  std::vector<int> attemptsDuringBox;
  options.errorBox = [&](const std::string& text) {
    errors.push_back(text);
    for (int i = 0; i < 12; ++i) {
      QTest::qWait(100);
      attemptsDuringBox.push_back(form->sequencer().HandshakeAttempts());
    }
  };
  // The order matters: the window's options point to this object's capture, so it is built before
  // startWindow(), while follow() needs the finished form and comes after.
  ProgramSetUp setUp(options.errorBox, WritableFiles{(dir / "data").string() + "/", false});
  options.capture = &setUp.capture();
  startWindow();
  setUp.follow(*form);
  ASSERT_NO_FATAL_FAILURE(startRunIntoHandshake());
  const int before = form->sequencer().HandshakeAttempts();
  Click(form->BtnCaptureFile);
  ASSERT_EQ(errors.size(), 1u);
  // The handshake counts its attempts, so one tick let through during the 1.2 seconds would raise
  // a number above the count taken before the click.
  EXPECT_EQ(attemptsDuringBox, std::vector<int>(12, before)) << "a tick ran a step while the box was open";
  ASSERT_TRUE(WaitFor([&] { return form->sequencer().HandshakeAttempts() > before; }, 5000));
  form.reset();  // before the capture file it uses
}

// Stops are counted apart from the on flag, because after closing the flag is false whether or not
// StopCapture() was called.
class RecordingCapture final : public CaptureSink {
public:
  bool CaptureOn() const override { return on; }
  void WriteCaptureLine(const std::string&, const std::string&) override {}
  void DumpBlock(const UploadBlock&) override {}
  void ToggleCapture() override { on = !on; }
  void StopCapture() override {
    on = false;
    ++stops;
  }
  bool on = false;
  int stops = 0;
};

TEST_F(Window, CloseEndsCaptureWhenItIsOn) {
  for (bool on : {true, false}) {
    RecordingCapture capture;
    capture.on = on;
    options.capture = &capture;
    startWindow();
    Click(form->BtnClose);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(capture.on);
    EXPECT_EQ(capture.stops, on ? 1 : 0);
    // The form holds a pointer to this round's capture, which ends with the loop body, so the form
    // has to go first.
    form.reset();
  }
}

TEST_F(Window, CaptureButtonShowsWhatTheCaptureWroteIntoTheModel) {
  class LabelledCapture final : public CaptureSink {
  public:
    // The capture must be in the options before the window exists, but the model exists only
    // afterwards. A reference to the pointer bridges this: the test fills the pointer in after
    // startWindow(), and it must do so before the first toggle, which dereferences it.
    explicit LabelledCapture(Controls*& model) : model_(model) {}
    // Capture is reported as off throughout, so the new captions can reach the widgets only from
    // the model and not from a question to the capture.
    bool CaptureOn() const override { return false; }
    void WriteCaptureLine(const std::string&, const std::string&) override {}
    void DumpBlock(const UploadBlock&) override {}
    void ToggleCapture() override {
      model_->BtnCaptureFileCaption = "&Disable Capture File";
      model_->Label11 = "Enabled";
    }
    void StopCapture() override {}

  private:
    Controls*& model_;
  };
  Controls* model = nullptr;
  LabelledCapture capture(model);
  options.capture = &capture;
  startWindow();
  model = &form->sequencer().controls();
  Click(form->BtnCaptureFile);
  EXPECT_EQ(form->BtnCaptureFile->text(), "&Disable Capture File");
  EXPECT_EQ(form->Label11->text(), "Enabled");
}

// Which device each number is: the port list's tooltips and the help topic on ports.
TEST_F(Window, PortListAndHelpSayWhatEachPortIs) {
  portOnPseudoTerminal();
  // The target does not exist, which a symbolic link allows; this is the state an unplugged
  // adapter leaves.
  fs::create_symlink(dir / "gone/ttyUSB0", dir / "dosdevices/com2");
  startWindow();
  const std::string devices = path("dosdevices/");
  const std::string pty = fs::read_symlink(dir / "dosdevices/com1").string();
  const std::string com1 = "Com 1: " + devices + "com1 -> " + pty + ", present, you may open it";
  const std::string com2 = "Com 2: " + devices + "com2 -> " + path("gone/ttyUSB0") + ", the link leads nowhere";
  // Rows count from 0 and ports from 1, so row 0 describes Com 1 and row 1 describes Com 2.
  EXPECT_EQ(form->CommPortBox->itemData(0, Qt::ToolTipRole).toString().toStdString(), com1);
  EXPECT_THAT(form->CommPortBox->itemData(1, Qt::ToolTipRole).toString().toStdString(), ::testing::StartsWith(com2));
  EXPECT_EQ(form->CommPortBox->toolTip().toStdString(), com1);  // the selected port

  // An adapter plugged in while the window is open shows when the operator reaches for the list.
  fs::remove(dir / "dosdevices/com2");
  fs::create_symlink(pty, dir / "dosdevices/com2");
  // The window is neither restarted nor ticked by hand after the link changed, so this click has
  // to bring the tooltips up to date.
  QTest::mouseClick(form->CommPortBox, Qt::LeftButton);
  EXPECT_EQ(form->CommPortBox->itemData(1, Qt::ToolTipRole).toString().toStdString(),
            "Com 2: " + devices + "com2 -> " + pty + ", present, you may open it");
  form->CommPortBox->hidePopup();

  Click(form->BtnHelp);
  ASSERT_NE(form->helpViewer(), nullptr);
  const QString html = form->helpViewer()->shownHtml();
  // The help text carries "@ports" as a placeholder; finding it in the page shown would mean that
  // the port list was not put in.
  EXPECT_FALSE(html.contains("@ports"));
  EXPECT_TRUE(html.contains(QString::fromStdString("On this computer port N is " + devices + "comN")));
  auto inHtml = [](std::string text) {
    // The page holds its text escaped, so "->" appears as "-&gt;". The loop ends because the
    // replacement contains no ">" itself.
    for (std::size_t at; (at = text.find('>')) != std::string::npos;) text.replace(at, 1, "&gt;");
    return QString::fromStdString(text);
  };
  EXPECT_TRUE(html.contains(inHtml(com1))) << html.toStdString();
  // Com 19 has no link here, so it falls back to the system's serial device, whose number is one
  // lower: port 19 is ttyS18.
  EXPECT_TRUE(html.contains("Com 19: /dev/ttyS18, "));
  // Where the program keeps its files, and the remembered folder.
  EXPECT_TRUE(html.contains(": Capture.txt, commsUP.txt and dosdevices/.")) << html.toStdString();
  EXPECT_TRUE(html.contains("RUVadozi.set"));
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qrv::ui::test
