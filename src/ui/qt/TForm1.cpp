#include "TForm1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <exception>

#include "ErrorBox.h"
#include "GaugeBar.h"
#include "HelpViewer.h"
#include "PortTips.h"
#include "QtControls.h"
#include "QtEventPump.h"
#include "platform/Paths.h"
#include "ui/shared/HelpFile.h"

namespace qrv::ui {

// Stands in for the file chooser until it exists; "Choose File" is offered only after
// start-up, by which time the program entry has created it.
class TForm1::ChooserSlot final : public FileChooser {
public:
  void set(FileChooser* chooser) {
    chooser_ = chooser;
    if (chooser_ && haveFilter_) chooser_->SetFilter(filter_);
  }
  void SetFilter(const std::string& filter) override {
    filter_ = filter;
    haveFilter_ = true;
    if (chooser_) chooser_->SetFilter(filter);
  }
  bool Execute(std::string& chosenFileName) override { return chooser_ && chooser_->Execute(chosenFileName); }

private:
  FileChooser* chooser_ = nullptr;
  std::string filter_;
  bool haveFilter_ = false;
};

TForm1::TForm1(TForm1Options options)
    : QWidget(nullptr), options_(std::move(options)), chooser_(std::make_unique<ChooserSlot>()) {
  if (!options_.errorBox) {
    options_.errorBox = [this](const std::string& text) { ShowErrorBox(this, text); };
  }
  pump_ = std::make_unique<QtEventPump>([this](const std::string& text) { ErrorBox(text); });
  serial_ = std::make_unique<TSerial>(*pump_, [this](const std::string& text) { ErrorBox(text); });
  serial_->setDataBits(d8bit);
  serial_->setCheckParity(false);
  if (!options_.deviceDirectory.empty()) serial_->setDeviceDirectory(options_.deviceDirectory);
  seq_ = std::make_unique<UploadSequencer>(UploadSequencer::Hooks{
      *pump_, *serial_, [this](const std::string& text) { ErrorBox(text); },
      options_.capture ? *options_.capture : noCapture_, options_.settings ? *options_.settings : noSettings_,
      *chooser_});
  serial_->OnRxData = [this] { seq_->ReadMessage(); };

  CreateControls();
  ShowPortDevices(CommPortBox, [this] { return serial_->DeviceDirectory(); });
  FormActivate();
}

TForm1::~TForm1() {
  Timer1->stop();
  serial_->OnRxData = nullptr;
  seq_.reset();
  serial_.reset();  // closes the port
  pump_.reset();
}

void TForm1::setFileChooser(FileChooser* chooser) { chooser_->set(chooser); }

int TForm1::HelpContext() const { return seq_->controls().HelpContext; }

void TForm1::CreateControls() {
  // Frames as the layout was drawn for: the line runs through the middle of the caption
  // (or where a caption would be), and the contents are placed from the frame's top edge.
  // Lists open as a drop-down list of their visible rows that scrolls: styles that open them
  // as a menu (Fusion does) show every item and run the port list past the window's edge.
  setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid #a0a0a0; border-radius: 2px; margin-top: 7px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 2px; }"
      "QComboBox { combobox-popup: 0; }"));
  controls_ = std::make_unique<QtControls>(this, layout::MainWindow());
  // Each named member is the control of its own name.
#define QRV_BIND(member) controls_->bind(member, #member)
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
          [this](const QString& text) { seq_->controls().CommPortBoxText = text.toStdString(); });
  connect(BaudRateBox, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { seq_->controls().BaudRateBoxText = text.toStdString(); });
  connect(Up_type, &QComboBox::currentIndexChanged, this, [this](int index) { seq_->controls().UpTypeIndex = index; });

  connect(Btn2Upload, &QPushButton::clicked, this, [this] { RunCommand(&UploadSequencer::Btn2UploadClick); });
  connect(BtnChooseFile, &QPushButton::clicked, this, [this] { RunCommand(&UploadSequencer::BtnChooseFileClick); });
  connect(BtnStartRun, &QPushButton::clicked, this, [this] { RunCommand(&UploadSequencer::BtnStartRunClick); });
  connect(BtnRepeatUpload, &QPushButton::clicked, this,
          [this] { RunCommand(&UploadSequencer::BtnRepeatUploadClick); });
  connect(BtnBackToStart, &QPushButton::clicked, this,
          [this] { RunCommand(&UploadSequencer::BtnBackToStartClick); });
  connect(BtnCaptureFile, &QPushButton::clicked, this, [this] { BtnCaptureFileClick(); });
  connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });
  connect(BtnClose, &QPushButton::clicked, this, [this] { BtnCloseClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TForm1::FormActivate() {
  const layout::Rect& place = layout::MainWindow().place;
  resize(place.width, place.height);
  move(place.left, place.top);
  programDir_ = ::qrv::ProgramDir();
  Up_type->setCurrentIndex(0);
  Controls& c = seq_->controls();
  c.UpTypeIndex = 0;
  for (LabelState* l : {&c.Label2, &c.Label4, &c.Label8, &c.Label15}) l->text.clear();
  // The other labels' start-up colours and sizes come with the layout.
  for (LabelState* l : {&c.Label2, &c.Label12}) l->colour = Colour::Blue;
  c.HelpContext = 1;
  c.MainBox = false;
  c.RunBox = false;
  // Capture starts off: the capture sink is created that way.
  Dispatch([this] {
    SelectCommPort("1");
    SelectBaudRate("38400");
    if (options_.readCommsSettings) options_.readCommsSettings(*this);
  });
  ShowControls();
  Timer1->start(c.TickIntervalMs);  // last, so that no tick sees a half-prepared window
}

void TForm1::SelectCommPort(const std::string& text) {
  CommPortBox->setCurrentIndex(CommPortBox->findText(QString::fromStdString(text)));
  seq_->controls().CommPortBoxText = CommPortBox->currentText().toStdString();
}

void TForm1::SelectBaudRate(const std::string& text) {
  BaudRateBox->setCurrentIndex(BaudRateBox->findText(QString::fromStdString(text)));
  seq_->controls().BaudRateBoxText = BaudRateBox->currentText().toStdString();
}

// The one place where the model reaches the widgets.
void TForm1::ShowControls() {
  const Controls& c = seq_->controls();
  if (shownOnce_ && c == shown_) return;
  const bool all = !shownOnce_;
  for (const layout::ModelLabel& shown : layout::kModelLabels) {
    const LabelState& now = c.*shown.state;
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
  shown_ = c;
  shownOnce_ = true;
}

void TForm1::ErrorBox(const std::string& text) {
  // The box is modal and runs the event loop; Timer1Timer looks at this count.
  struct OpenBox {
    int& count;
    explicit OpenBox(int& c) : count(++c) {}
    ~OpenBox() { --count; }
  } open(openErrorBoxes_);
  options_.errorBox(text);
}

bool TForm1::Dispatch(const std::function<void()>& handler) {
  bool done = false;
  try {
    handler();
    done = true;
  } catch (const std::exception& e) {
    ErrorBox(e.what());
  } catch (...) {
    ErrorBox("Unexpected error");
  }
  ShowControls();
  return done;
}

void TForm1::RunCommand(void (UploadSequencer::*command)()) {
  Dispatch([&] { (seq_.get()->*command)(); });
}

void TForm1::BtnCaptureFileClick() {
  Dispatch([this] { (options_.capture ? *options_.capture : noCapture_).ToggleCapture(); });
}

std::string TForm1::HelpFilePath() const {
  if (options_.helpFile.find('/') != std::string::npos) return options_.helpFile;
  return ResolveCaseBlind(programDir_ + options_.helpFile);
}

void TForm1::BtnHelpClick() {
  Dispatch([this] {
    const std::string path = HelpFilePath();
    const int topic = seq_->controls().HelpContext;
    if (!FileExists(path)) {
      ErrorBox("Cannot show help: the help file " + path +
               " was not found. It belongs in the program's directory, or in share/qrv750-upload/ beside its bin/.");
      return;
    }
    const std::optional<HelpTopic> found = ReadHelpTopic(path, topic);
    if (!found) {
      ErrorBox("Cannot show help: topic " + std::to_string(topic) + " is not in the help file " + path + ".");
      return;
    }
    HelpTopic shown = *found;
    ExpandHelpMark(shown, "@ports", PortHelpLines(serial_->DeviceDirectory()));
    if (!helpViewer_) helpViewer_ = new HelpViewer(this);
    helpViewer_->showTopic(ScreenText(HelpTopicHtml(shown)));
  });
}

void TForm1::BtnCloseClick() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
  CaptureSink& capture = options_.capture ? *options_.capture : noCapture_;
  // Every capture line logged so far goes to disk before the program ends; if that fails,
  // the window stays, as after any failed handler.
  if (!Dispatch([&] {
        if (capture.CaptureOn()) capture.StopCapture();
      })) {
    event->ignore();
    return;
  }
  // Nothing more goes to the modem: no further tick, and when Close was clicked among the
  // pending events of a tick, that tick's step finds the sequencer idle.
  Timer1->stop();
  seq_->setSequencerState(0);
  serial_->ClosePort();
  if (helpViewer_) helpViewer_->close();
  event->accept();
}

void TForm1::Timer1Timer() {
  // A tick that falls due while an error box is open starts no step, also when the box came
  // from the port between two ticks (a hang-up) rather than from inside a step.
  if (openErrorBoxes_ > 0) return;
  Dispatch([this] { seq_->tick(); });  // the tick shows its own errors; nothing else may escape
  const int interval = seq_->controls().TickIntervalMs;
  if (Timer1->interval() != interval) Timer1->setInterval(interval);
}

}  // namespace qrv::ui
