/*
 * Runs the main window as a shell around a core object: the widgets come from a layout table, the
 * operator's choices are written into the sequencer's model, and clicks and timer ticks end in
 * calls on the core. The way back is ShowControls, handed to the core as a hook, which copies the
 * model to the widgets. Construction has a fixed order: the core, the controls with their signals,
 * the start values and last the timer. Destruction stops the timer before the core goes.
 */
#include "TForm1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "ErrorBox.h"
#include "GaugeBar.h"
#include "HelpViewer.h"
#include "PortTips.h"
#include "QtControls.h"
#include "QtEventPump.h"
#include "platform/Paths.h"
#include "serial/PortsPresent.h"
#include "ui/shared/HelpFile.h"

namespace qrv::ui {

TForm1::TForm1(TForm1Options options) : QWidget(nullptr), options_(std::move(options)) {
  // Filled in before the core is made, because the hooks below take errorBox as it stands at that
  // moment.
  if (!options_.errorBox) {
    options_.errorBox = [this](const std::string& text) { ShowErrorBox(this, text); };
  }
  core_ = std::make_unique<MainWindowCore>(MainWindowCore::Hooks{
      options_.errorBox,
      [](MainWindowCore::TextHook onError) { return std::make_unique<QtEventPump>(std::move(onError)); },
      [this] { ShowControls(); }, options_.capture, options_.settings, options_.helpFile,
      options_.deviceDirectory});

  CreateControls();
  // Ports above 19 present on this computer follow the fixed ones.
  for (const std::string& port : MorePortItems(core_->Serial1().DeviceDirectory()))
    CommPortBox->addItem(QString::fromStdString(port));
  // Comes after the extra ports are added, so that the first round of tooltips covers them too.
  ShowPortDevices(CommPortBox, [this] { return core_->Serial1().DeviceDirectory(); });
  FormActivate();
}

TForm1::~TForm1() {
  // The timer is a child of the window and outlives core_; a tick after the reset would call
  // through a null pointer.
  Timer1->stop();
  core_.reset();  // closes the port
}

void TForm1::setFileChooser(FileChooser* chooser) { core_->setFileChooser(chooser); }

int TForm1::HelpContext() const { return core_->sequencer().controls().HelpContext; }

void TForm1::CreateControls() {
  setStyleSheet(WindowStyleSheet());
  controls_ = std::make_unique<QtControls>(this, layout::MainWindow());
  // Each named member is the control of its own name.
#define QRV_BIND(member) controls_->bind(member, #member)
  // The macro turns the member's name into the control's name, so renaming one without the other
  // compiles but throws std::logic_error here, as does a member of the wrong widget type.
  QRV_BIND(Image1);
  QRV_BIND(Label5);
  QRV_BIND(OpeningBox);
  QRV_BIND(Label6);
  QRV_BIND(Label13);
  QRV_BIND(Label3);
  QRV_BIND(CommPortBox);
  QRV_BIND(GroupBox1);
  QRV_BIND(Label9);
  QRV_BIND(BaudRateBox);
  QRV_BIND(Label22);
  QRV_BIND(Up_type);
  QRV_BIND(Label7);
  QRV_BIND(Btn2Upload);
  QRV_BIND(MainBox);
  QRV_BIND(Label12);
  QRV_BIND(Label8);
  QRV_BIND(BtnChooseFile);
  QRV_BIND(RunBox);
  QRV_BIND(Label15);
  QRV_BIND(Label4);
  QRV_BIND(Label2);
  QRV_BIND(Gauge);
  QRV_BIND(BtnStartRun);
  QRV_BIND(Label10);
  QRV_BIND(BtnCaptureFile);
  QRV_BIND(Label11);
  QRV_BIND(BtnHelp);
  QRV_BIND(BtnClose);
  QRV_BIND(GroupBox2);
  QRV_BIND(Title1);
  QRV_BIND(Title2);
  QRV_BIND(BtnRepeatUpload);
  QRV_BIND(BtnBackToStart);
#undef QRV_BIND

  Timer1 = new QTimer(this);
  // A coarse timer may fire 5 % (2.5 ms at 50 ms) off its time; during the transfer a block
  // at 19200 baud has well under 10 ms to spare before it costs another tick.
  Timer1->setTimerType(Qt::PreciseTimer);

  // The operator's choices go into the model the sequencer reads.
  connect(CommPortBox, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { sequencer().controls().CommPortBoxText = text.toStdString(); });
  connect(BaudRateBox, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { sequencer().controls().BaudRateBoxText = text.toStdString(); });
  connect(Up_type, &QComboBox::currentIndexChanged, this, [this](int index) { sequencer().controls().UpTypeIndex = index; });

  connect(Btn2Upload, &QPushButton::clicked, this, [this] { core_->RunCommand(&UploadSequencer::Btn2UploadClick); });
  connect(BtnChooseFile, &QPushButton::clicked, this, [this] { core_->RunCommand(&UploadSequencer::BtnChooseFileClick); });
  connect(BtnStartRun, &QPushButton::clicked, this, [this] { core_->RunCommand(&UploadSequencer::BtnStartRunClick); });
  connect(BtnRepeatUpload, &QPushButton::clicked, this,
          [this] { core_->RunCommand(&UploadSequencer::BtnRepeatUploadClick); });
  connect(BtnBackToStart, &QPushButton::clicked, this,
          [this] { core_->RunCommand(&UploadSequencer::BtnBackToStartClick); });
  connect(BtnCaptureFile, &QPushButton::clicked, this, [this] { BtnCaptureFileClick(); });
  connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });
  connect(BtnClose, &QPushButton::clicked, this, [this] { BtnCloseClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TForm1::FormActivate() {
  const layout::Rect& place = layout::MainWindow().place;
  resize(place.width, place.height);
  move(place.left, place.top);
  Up_type->setCurrentIndex(0);
  const int interval = core_->FormActivate([this] {
    // The defaults come first, so that readCommsSettings, when given, can replace them through
    // this window.
    SelectCommPort("1");
    SelectBaudRate("38400");
    if (options_.readCommsSettings) options_.readCommsSettings(*this);
  });
  Timer1->start(interval);  // last, so that no tick sees a half-prepared window
}

void TForm1::SelectCommPort(const std::string& text) {
  // A text that is not in the list gives index -1, which clears the selection and leaves the model
  // with an empty port text.
  CommPortBox->setCurrentIndex(CommPortBox->findText(QString::fromStdString(text)));
  // Written directly as well, because Qt sends no change signal when the item asked for is already
  // the current one, and the model would then keep its old text.
  sequencer().controls().CommPortBoxText = CommPortBox->currentText().toStdString();
}

void TForm1::SelectBaudRate(const std::string& text) {
  BaudRateBox->setCurrentIndex(BaudRateBox->findText(QString::fromStdString(text)));
  sequencer().controls().BaudRateBoxText = BaudRateBox->currentText().toStdString();
}

// The one place where the model reaches the widgets.
void TForm1::ShowControls() {
  const Controls& c = sequencer().controls();
  // A call with an unchanged model costs one comparison. The first call has nothing to compare
  // with and sets every label.
  if (shownOnce_ && c == shown_) return;
  const bool all = !shownOnce_;
  for (const layout::ModelLabel& shown : layout::kModelLabels) {
    const LabelState& now = c.*shown.state;
    // If one label's text differs, that label gets its text, colour, font and visibility again and
    // the other labels are skipped; the captions, gauge and visibilities below are set on every
    // pass that gets this far.
    if (!all && now == shown_.*shown.state) continue;
    auto* widget = controls_->get<QLabel>(shown.name);
    widget->setText(ScreenText(now.text));
    SetColour(widget, layout::RgbOf(now.colour));
    widget->setFont(controls_->fontOfPoints(now.pointSize));
    widget->setVisible(now.visible);
  }
  for (const layout::ModelText& shown : layout::kModelTexts) {
    controls_->setCaption(shown.name, ScreenText(c.*shown.text));
  }
  Gauge->setProgress(c.GaugeMax, c.GaugePosition);
  for (const layout::ModelVisibility& shown : layout::kModelVisibility) {
    controls_->widget(shown.name)->setVisible(c.*shown.visible);
  }
  // Remembered only once all widgets are set: if a lookup above throws, the next call still sees
  // the difference and tries again.
  shown_ = c;
  shownOnce_ = true;
}

void TForm1::BtnCaptureFileClick() { core_->BtnCaptureFileClick(); }

void TForm1::BtnHelpClick() {
  core_->Dispatch([this] {
    const std::optional<HelpTopic> shown = core_->HelpTopicToShow();
    if (!shown) return;
    // The viewer is made at the first topic shown and reused from then on; as a child of the
    // window it needs no delete.
    if (!helpViewer_) helpViewer_ = new HelpViewer(this);
    helpViewer_->showTopic(ScreenText(HelpTopicHtml(*shown)));
  });
}

// Takes the same way as the window's own close button, through closeEvent, so a refusal there
// holds for both.
void TForm1::BtnCloseClick() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // When EndCapture returns false the window stays open, with the timer and any sending left as
  // they were.
  if (!core_->EndCapture()) {
    event->ignore();
    return;
  }
  // Stopped ahead of StopSending, so that no tick drives the sequencer while the sending is being
  // ended.
  Timer1->stop();
  core_->StopSending();
  if (helpViewer_) helpViewer_->close();
  event->accept();
}

void TForm1::Timer1Timer() {
  const std::optional<int> interval = core_->Timer1Timer();
  // Setting the interval of a running QTimer restarts its wait, so an equal value is skipped: at
  // 50 ms, an answer of 50 leaves the rhythm alone, while 20 starts a fresh wait of 20 ms. No
  // value means no change.
  if (interval && Timer1->interval() != *interval) Timer1->setInterval(*interval);
}

}  // namespace qrv::ui
