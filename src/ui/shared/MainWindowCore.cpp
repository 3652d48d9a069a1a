#include "MainWindowCore.h"

#include <exception>

#include "platform/Paths.h"
#include "ui/shared/PortHelp.h"

namespace qrv::ui {

// Stands in for the file chooser until it exists; "Choose File" is offered only after
// start-up, by which time the program entry has created it.
class MainWindowCore::ChooserSlot final : public FileChooser {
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

MainWindowCore::MainWindowCore(Hooks hooks) : hooks_(std::move(hooks)), chooser_(std::make_unique<ChooserSlot>()) {
  pump_ = hooks_.makePump([this](const std::string& text) { ErrorBox(text); });
  serial_ = std::make_unique<TSerial>(*pump_, [this](const std::string& text) { ErrorBox(text); });
  serial_->setDataBits(d8bit);
  serial_->setCheckParity(false);
  serial_->setPortsListedIn(kPortsListedIn);
  if (!hooks_.deviceDirectory.empty()) serial_->setDeviceDirectory(hooks_.deviceDirectory);
  seq_ = std::make_unique<UploadSequencer>(UploadSequencer::Hooks{
      *pump_, *serial_, [this](const std::string& text) { ErrorBox(text); }, capture(),
      hooks_.settings ? *hooks_.settings : noSettings_, *chooser_});
  serial_->OnRxData = [this] { seq_->ReadMessage(); };
}

MainWindowCore::~MainWindowCore() {
  serial_->OnRxData = nullptr;
  seq_.reset();
  serial_.reset();  // closes the port
  pump_.reset();
}

CaptureSink& MainWindowCore::capture() { return hooks_.capture ? *hooks_.capture : noCapture_; }

void MainWindowCore::setFileChooser(FileChooser* chooser) { chooser_->set(chooser); }

std::string MainWindowCore::HelpFilePath() const {
  if (HasDirectoryPart(hooks_.helpFile)) return hooks_.helpFile;
  return ResolveCaseBlind(programDir_ + hooks_.helpFile);
}

std::optional<HelpTopic> MainWindowCore::HelpTopicToShow() {
  const std::string path = HelpFilePath();
  const int topic = seq_->controls().HelpContext;
  if (!FileExists(path)) {
    ErrorBox("Cannot show help: the help file " + path + " was not found. " + kHelpFilePlace);
    return std::nullopt;
  }
  std::optional<HelpTopic> found = ReadHelpTopic(path, topic);
  if (!found) {
    ErrorBox("Cannot show help: topic " + std::to_string(topic) + " is not in the help file " + path + ".");
    return std::nullopt;
  }
  ExpandHelpMark(*found, "@ports", PortHelpLines(serial_->DeviceDirectory()));
  return found;
}

int MainWindowCore::FormActivate(const std::function<void()>& selectLists) {
  programDir_ = ::qrv::ProgramDir();
  Controls& c = seq_->controls();
  c.UpTypeIndex = 0;
  for (LabelState* l : {&c.Label2, &c.Label4, &c.Label8, &c.Label15}) l->text.clear();
  // The other labels' start-up colours and sizes come with the layout.
  for (LabelState* l : {&c.Label2, &c.Label12}) l->colour = Colour::Blue;
  c.HelpContext = 1;
  c.MainBox = false;
  c.RunBox = false;
  // Capture starts off: the capture sink is created that way.
  Dispatch(selectLists);
  hooks_.showControls();
  return c.TickIntervalMs;
}

void MainWindowCore::ErrorBox(const std::string& text) {
  // The box is modal and runs the event loop; Timer1Timer looks at this count.
  struct OpenBox {
    int& count;
    explicit OpenBox(int& c) : count(++c) {}
    ~OpenBox() { --count; }
  } open(openErrorBoxes_);
  hooks_.errorBox(text);
}

bool MainWindowCore::Dispatch(const std::function<void()>& handler) {
  bool done = false;
  try {
    handler();
    done = true;
  } catch (const std::exception& e) {
    ErrorBox(e.what());
  } catch (...) {
    ErrorBox("Unexpected error");
  }
  hooks_.showControls();
  return done;
}

void MainWindowCore::RunCommand(void (UploadSequencer::*command)()) {
  Dispatch([&] { (seq_.get()->*command)(); });
}

void MainWindowCore::BtnCaptureFileClick() {
  Dispatch([this] { capture().ToggleCapture(); });
}

std::optional<int> MainWindowCore::Timer1Timer() {
  // A tick that falls due while an error box is open starts no step, also when the box came
  // from the port between two ticks (a hang-up) rather than from inside a step.
  if (openErrorBoxes_ > 0) return std::nullopt;
  Dispatch([this] { seq_->tick(); });  // the tick shows its own errors; nothing else may escape
  return seq_->controls().TickIntervalMs;
}

bool MainWindowCore::EndCapture() {
  CaptureSink& sink = capture();
  return Dispatch([&] {
    if (sink.CaptureOn()) sink.StopCapture();
  });
}

void MainWindowCore::StopSending() {
  seq_->setState(SeqState::Idle);
  serial_->CancelWrites();
  serial_->ClosePort();
}

}  // namespace qrv::ui
