// The operations behind the window's buttons: each prepares texts, paths and files and sets
// SequencerState; the next tick does the work.
#include "UploadSequencer.h"
#include "platform/Paths.h"
#include "sequencer/IntegerValue.h"

namespace qrv {

namespace {
const char kUploadFilter[] =
    "Strelix Upload (.fwb)|*.fwb|Binary (.bin)|*.bin|"
    "Intel HEX (.h86)|*.h86|Intel HEX (.mcs)|*.mcs|"
    "Intel HEX (.hex)|*.hex|";

}  // namespace

void UploadSequencer::runCommand(const std::function<void()>& body) {
  const SeqState state = state_;
  // The box has said why; the run that the command would have begun has ended.
  if (!guarded(body)) endUnended(Ending::CommandFailed, state);
}

void UploadSequencer::Btn2UploadClick() {
  runCommand([&] {
    runEnd_ = {};
    Controls& c = controls_;
    uploadBaud_ = IntegerValue(c.BaudRateBoxText);
    c.Label12.text = "Opening Com Port...";
    c.Label8.text.clear();
    c.MainBoxCaption = "Main Software Upload";
    c.MainBox = true;
    c.OpeningBox = false;
    c.RunBox = false;
    c.HelpContext = 3;
    hooks_.chooser.SetFilter(kUploadFilter);
    c.BtnBackToStart = true;
    state_ = SeqState::OpenPort;
  });
}

void UploadSequencer::BtnChooseFileClick() {
  runCommand([&] {
    std::string chosen;
    if (!hooks_.chooser.Execute(chosen)) return;
    chosenFileName_ = chosen;
    if (FileExists(chosenFileName_)) AcceptChosenFile();
    controls_.BtnChooseFile = false;
  });
}

void UploadSequencer::AcceptChosenFile() {
  Controls& c = controls_;
  runEnd_ = {};
  c.Gauge = false;
  names_ = NamesForChosenFile(chosenFileName_, hooks_.extensionRule);
  switch (names_.kind) {
    case FirmwareKind::IntelHex:
      c.RunBox = false;
      c.HelpContext = 4;
      c.Label12 = {"Preparing input file, please wait ...", Colour::Blue, c.Label12.pointSize, c.Label12.visible};
      c.Label8.text = "Emptying binary file:  " + names_.imagePath + " ...";
      conversion_.begin(chosenFileName_, names_);
      state_ = SeqState::BlankImage;
      break;
    case FirmwareKind::Image:
      c.RunBox = false;
      c.HelpContext = 4;
      c.Label12 = {"Preparing input file, please wait ...", Colour::Blue, c.Label12.pointSize, c.Label12.visible};
      c.Label8.text = "Converting .BIN file to .FWB format ...";
      conversion_.begin(chosenFileName_, names_);  // opens the image file
      state_ = SeqState::CreateUpload;
      break;
    case FirmwareKind::UploadFile:
      conversion_.begin(chosenFileName_, names_);
      LoadUploadFile();
      break;
    case FirmwareKind::Unknown:
      conversion_.begin(chosenFileName_, names_);
      state_ = SeqState::ShowUnknownExtension;
      break;
  }
}

void UploadSequencer::LoadUploadFile() {
  Controls& c = controls_;
  runEnd_ = {};
  c.GaugePosition = 0;
  c.Gauge = false;
  c.Label10.visible = false;
  c.Label2.text.clear();
  c.Label12.text.clear();
  // A ready file goes to the modem exactly as stored: one that is cut short (a conversion that
  // ran out of disk) or damaged would flash part of the firmware and still end in "complete".
  // It is refused here, before anything is sent.
  uploadFile_.close();
  uploadFile_.open(names_.uploadPath, BinaryFile::Mode::Read);
  checkUploadFile();
  c.BtnRepeatUpload = false;
  c.RunBox = true;
  c.BtnStartRun = true;
  c.HelpContext = 4;
  hooks_.serial.setBaudrate(uploadBaud_);
  state_ = SeqState::ShowFileReady;
}

void UploadSequencer::BtnStartRunClick() {
  runCommand([&] {
    runEnd_ = {};
    pastReady_ = false;
    Controls& c = controls_;
    c.Label4.text.clear();
    c.Label12.text.clear();
    c.Label15.text.clear();
    c.Label10.text = "DO NOT INTERRUPT UPLOAD";
    c.Label10.colour = Colour::Red;
    c.Label10.pointSize = 14;
    c.BtnStartRun = false;
    handshakeAttempts_ = 0;
    c.Label8.colour = Colour::Black;
    c.Label15.colour = Colour::Black;
    c.Label2.text = "Please, wait....";
    c.Label2.pointSize = 13;
    state_ = SeqState::SendUploadCommand;
  });
}

void UploadSequencer::BtnRepeatUploadClick() {
  runCommand([&] {
    controls_.BtnRepeatUpload = false;
    LoadUploadFile();
  });
}

void UploadSequencer::BtnBackToStartClick() {
  runCommand([&] {
    if (state_ != SeqState::Idle) endUnended(Ending::Stopped, state_);
    Controls& c = controls_;
    c.HelpContext = 1;
    receiveBuffer_.clear();
    c.BtnChooseFile = false;
    c.BtnRepeatUpload = false;
    c.BtnBackToStart = false;
    c.MainBox = false;
    c.OpeningBox = true;
    // Writes still to come in this step (a box may have run this from its loop) end at once.
    hooks_.serial.CancelWrites();
    hooks_.serial.ClosePort();
    uploadFile_.close();  // the next run loads and checks its file again
    // A conversion left between its steps leaves nothing beside the firmware.
    conversion_.discard();
    state_ = SeqState::Idle;
  });
}

}  // namespace qrv
