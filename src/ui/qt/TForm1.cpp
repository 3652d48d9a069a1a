#include "TForm1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <exception>

#include "ErrorBox.h"
#include "GaugeBar.h"
#include "ui/shared/HelpFile.h"
#include "HelpViewer.h"
#include "PortTips.h"
#include "QtEventPump.h"
#include "platform/Paths.h"

namespace qrv::ui {

namespace {

constexpr char kCaption[] = "FIRMWARE UPLOAD UTILITY FOR STRELIX FLASH-UPLOAD DEVICES  -  QRV-750 Modems";
constexpr int kBaseFontPixels = 13;
constexpr Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignTop;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignTop;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignTop;

// Font sizes are given in points of a 96 dpi screen, the screen the layout was drawn for;
// fixing them in pixels keeps every text inside its fixed-size label whatever the display's
// own dpi.
int PointsToPixels(int points) { return (points * 96 + 36) / 72; }

QFont FontOfSize(const QFont& base, int points) {
  QFont font = base;
  if (points > 0) font.setPixelSize(PointsToPixels(points));
  return font;
}

void SetColour(QWidget* widget, Colour colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(static_cast<QRgb>(colour)));
  widget->setPalette(palette);
}

// A small picture in two states, normal and greyed, side by side in one 32 x 16 strip.
QIcon TwoStatePicture(const QString& path) {
  const QPixmap strip(path);
  QIcon icon;
  icon.addPixmap(strip.copy(0, 0, 16, 16), QIcon::Normal);
  icon.addPixmap(strip.copy(16, 0, 16, 16), QIcon::Disabled);
  return icon;
}

}  // namespace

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
  setWindowTitle(QString::fromLatin1(kCaption));
  baseFont_ = QFont(QStringLiteral("Arial"));
  baseFont_.setPixelSize(kBaseFontPixels);
  const QFont& base = baseFont_;
  setFont(base);
  QPalette black = palette();
  black.setColor(QPalette::WindowText, Qt::black);
  setPalette(black);
  // Frames as the layout was drawn for: the line runs through the middle of the caption
  // (or where a caption would be), and the contents are placed from the frame's top edge.
  // Lists open as a drop-down list of their visible rows that scrolls: styles that open them
  // as a menu (Fusion does) show every item and run the port list past the window's edge.
  setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid #a0a0a0; border-radius: 2px; margin-top: 7px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 2px; }"
      "QComboBox { combobox-popup: 0; }"));

  // Each control gets the base font itself: under the frames' style sheet, fonts do not
  // pass from a frame to what it holds.
  auto label = [&base](QWidget* parent, const char* text, QRect place, Qt::Alignment alignment, bool wrapping) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setFont(base);
    l->setTextFormat(Qt::PlainText);  // "<Start Upload>" is text, not a tag
    l->setGeometry(place);
    l->setAlignment(alignment);
    l->setWordWrap(wrapping);
    return l;
  };
  auto frame = [&base](QWidget* parent, QRect place) {
    auto* g = new QGroupBox(parent);
    g->setFont(base);
    g->setGeometry(place);
    return g;
  };
  auto button = [&base](QWidget* parent, const char* caption, QRect place, const QIcon& picture) {
    auto* b = new QPushButton(picture, QString::fromLatin1(caption), parent);
    b->setFont(base);
    b->setGeometry(place);
    b->setIconSize(QSize(16, 16));
    b->setAutoDefault(false);
    return b;
  };
  auto list = [&base](QWidget* parent, QRect place, std::initializer_list<const char*> items, int rows) {
    auto* c = new QComboBox(parent);
    c->setFont(base);
    c->setGeometry(place);
    for (const char* item : items) c->addItem(QString::fromLatin1(item));
    c->setMaxVisibleItems(rows);
    return c;
  };
  const QIcon startPicture = TwoStatePicture(QStringLiteral(":/pictures/start.png"));
  const QIcon filePicture = TwoStatePicture(QStringLiteral(":/pictures/file.png"));
  const QIcon backPicture = TwoStatePicture(QStringLiteral(":/pictures/back.png"));
  const QIcon closePicture = TwoStatePicture(QStringLiteral(":/pictures/close.png"));

  // Header.
  Image1 = new QLabel(this);
  Image1->setGeometry(216, 1, 361, 77);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/logo.png")));
  Label5 = label(this, "QRV-750 Flash Upload", {168, 82, 457, 34}, kCentred, false);
  QFont title = base;
  title.setPixelSize(32);
  title.setBold(true);
  title.setItalic(true);
  Label5->setFont(title);

  // Opening panel.
  OpeningBox = frame(this, {89, 122, 577, 343});
  Label6 = label(OpeningBox, "Utility to Upload unit Firmware into Flash memory, via a serial port", {80, 24, 417, 41},
                 kCentred, true);
  Label13 = label(OpeningBox, "Attach the Unit Remote Control Port to the Computer Serial Port", {58, 88, 461, 33},
                  kCentred, true);
  Label3 = label(OpeningBox, "Select Com Port:", {158, 141, 119, 18}, kRight, false);
  CommPortBox = list(OpeningBox, {288, 137, 49, 24},
                     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17",
                      "18", "19"},
                     12);
  GroupBox1 = frame(OpeningBox, {64, 208, 449, 129});
  Label9 = label(GroupBox1, "Baud:", {32, 17, 41, 16}, kRight, false);
  BaudRateBox = list(GroupBox1, {75, 14, 73, 24}, {"19200", "38400"}, 6);
  // Wider and taller than first drawn, into the free room beside it: at 11 points its text
  // needs two lines of about 230 pixels, and the first place cut off its last words.
  Label22 = label(GroupBox1, "Configure the modem baud rate to match the Upload baud rate", {8, 47, 240, 38},
                  kCentred, true);
  Up_type = list(GroupBox1, {322, 14, 81, 24}, {"M+C", "BULK"}, 8);
  Label7 = label(GroupBox1, "Select the Upload type", {256, 47, 177, 34}, kCentred, true);
  Btn2Upload = button(GroupBox1, "&Start Upload", {144, 88, 185, 33}, startPicture);

  // Run panel and run box.
  MainBox = frame(this, {151, 122, 453, 321});
  Label12 = label(MainBox, "", {36, 24, 365, 16}, kCentred, false);
  Label8 = label(MainBox, "", {3, 48, 447, 16}, kCentred, false);
  BtnChooseFile = button(MainBox, "Choose File", {144, 128, 153, 33}, filePicture);
  RunBox = frame(MainBox, {7, 68, 439, 225});
  Label15 = label(RunBox, "", {11, 16, 417, 37}, kCentred, true);
  Label4 = label(RunBox, "", {8, 65, 425, 24}, kCentred, false);
  Label2 = label(RunBox, "", {12, 105, 417, 32}, kCentred, true);
  Gauge = new GaugeBar(RunBox);
  Gauge->setFont(base);
  Gauge->setGeometry(104, 140, 233, 33);
  BtnStartRun = button(RunBox, "Start &Upload", {156, 132, 129, 33}, filePicture);
  Label10 = label(RunBox, "", {8, 185, 425, 37}, kCentred, false);

  // Bottom row, footer and the top right corner.
  BtnCaptureFile = button(this, "&Enable Capture File", {83, 482, 153, 33}, QIcon());
  Label11 = label(this, "Disabled", {243, 491, 212, 17}, kLeft, false);
  BtnHelp = button(this, "&Help", {528, 482, 89, 33}, style()->standardIcon(QStyle::SP_DialogHelpButton));
  BtnClose = button(this, "&Close", {622, 482, 89, 33}, closePicture);
  GroupBox2 = frame(this, {83, 518, 628, 53});
  Title1 = label(GroupBox2, "Strelix Flash Devices  -  firmware upload for the QRV-750 modem family", {7, 13, 615, 16},
                 kCentred, false);
  Title2 = label(GroupBox2, "Product code QFU-750  -  version " QRV_VERSION, {76, 32, 476, 16}, kCentred, false);
  BtnRepeatUpload = button(this, "&Repeat Upload", {616, 4, 121, 33}, backPicture);
  BtnBackToStart = button(this, "&Go Back to Start", {616, 42, 137, 33}, backPicture);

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
  // The window's size is its client area: the controls need all of 800 x 600 below a title
  // bar of any height.
  resize(800, 600);
  move(0, 0);
  programDir_ = ::qrv::ProgramDir();
  Up_type->setCurrentIndex(0);
  Controls& c = seq_->controls();
  c.UpTypeIndex = 0;
  for (LabelState* l : {&c.Label2, &c.Label4, &c.Label8, &c.Label15}) l->text.clear();
  for (LabelState* l : {&c.Label2, &c.Label12}) l->colour = Colour::Blue;
  for (QLabel* l : {Label3, Label7, Label11, Label13, Label22}) SetColour(l, Colour::Blue);
  Label6->setFont(FontOfSize(baseFont_, 13));
  Label7->setFont(FontOfSize(baseFont_, 12));
  Label13->setFont(FontOfSize(baseFont_, 11));
  Label22->setFont(FontOfSize(baseFont_, 11));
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

void TForm1::ShowControls() {
  const Controls& c = seq_->controls();
  if (shownOnce_ && c == shown_) return;
  const bool all = !shownOnce_;
  auto showLabel = [&](QLabel* widget, const LabelState& now, const LabelState& before) {
    if (!all && now == before) return;
    widget->setText(ScreenText(now.text));
    SetColour(widget, now.colour);
    widget->setFont(FontOfSize(baseFont_, now.pointSize));
    widget->setVisible(now.visible);
  };
  showLabel(Label12, c.Label12, shown_.Label12);
  showLabel(Label8, c.Label8, shown_.Label8);
  showLabel(Label15, c.Label15, shown_.Label15);
  showLabel(Label4, c.Label4, shown_.Label4);
  showLabel(Label2, c.Label2, shown_.Label2);
  showLabel(Label10, c.Label10, shown_.Label10);

  OpeningBox->setVisible(c.OpeningBox);
  MainBox->setVisible(c.MainBox);
  MainBox->setTitle(ScreenText(c.MainBoxCaption));
  RunBox->setVisible(c.RunBox);
  Gauge->setProgress(c.GaugeMax, c.GaugePosition);
  Gauge->setVisible(c.Gauge);
  BtnChooseFile->setVisible(c.BtnChooseFile);
  BtnStartRun->setVisible(c.BtnStartRun);
  BtnRepeatUpload->setVisible(c.BtnRepeatUpload);
  BtnBackToStart->setVisible(c.BtnBackToStart);
  BtnCaptureFile->setText(ScreenText(c.BtnCaptureFileCaption));
  Label11->setText(ScreenText(c.Label11));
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
