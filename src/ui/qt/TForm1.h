#pragma once
// The main window: every control at its fixed place, the serial port Serial1, the upload
// sequencer and the timer Timer1 that drives it. The sequencer writes what it shows into its
// controls model; the window copies that model into the widgets after every tick and handler.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "sequencer/SequencerHooks.h"
#include "sequencer/UploadSequencer.h"
#include "serial/TSerial.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace qrv::ui {

class GaugeBar;
class HelpViewer;
class QtControls;
class QtEventPump;

struct TForm1Options {
  // Shows an error in a modal box; empty: the application's error box.
  std::function<void(const std::string& text)> errorBox;
  // The capture file. Not owned; nullptr: capture is never on.
  CaptureSink* capture = nullptr;
  // Where a port that opened is remembered. Not owned; nullptr: nowhere.
  CommsSettingsStore* settings = nullptr;
  // Start-up selection of the port and baud lists (it may call SelectCommPort and
  // SelectBaudRate); empty: port "1" and baud "38400". An error it raises is shown and
  // start-up goes on.
  std::function<void(class TForm1&)> readCommsSettings;
  // The help file; a name without a directory is looked for in ProgramDir.
  std::string helpFile = "RUVadozi.HLP";
  // Where port N is looked for as comN; empty: <ProgramDir>dosdevices/.
  std::string deviceDirectory;
};

class TForm1 final : public QWidget {
public:
  // Lays out the window and runs FormActivate (start-up); Timer1 runs from then on.
  explicit TForm1(TForm1Options options = {});
  ~TForm1() override;

  // The file chooser, created after the window. Not owned; nullptr: "Choose File" answers
  // as if cancelled.
  void setFileChooser(FileChooser* chooser);

  UploadSequencer& sequencer() { return *seq_; }
  TSerial& Serial1() { return *serial_; }
  const std::string& ProgramDir() const { return programDir_; }
  int HelpContext() const;

  // Selects the item of that text; a text that is not in the list leaves no selection (and
  // an empty port text in the model).
  void SelectCommPort(const std::string& text);
  void SelectBaudRate(const std::string& text);

  // Copies the controls model into the widgets.
  void ShowControls();

  // Handlers of the window's own buttons and of the timer.
  void BtnCaptureFileClick();
  void BtnHelpClick();
  void BtnCloseClick();
  void Timer1Timer();

  // Where the help file is looked for.
  std::string HelpFilePath() const;
  HelpViewer* helpViewer() const { return helpViewer_; }

  // The controls, named as the operator's documentation and the sequencer name them.
  QLabel* Image1;
  QLabel* Label5;
  QGroupBox* OpeningBox;
  QLabel* Label6;
  QLabel* Label13;
  QLabel* Label3;
  QComboBox* CommPortBox;
  QGroupBox* GroupBox1;
  QLabel* Label9;
  QComboBox* BaudRateBox;
  QLabel* Label22;
  QComboBox* Up_type;
  QLabel* Label7;
  QPushButton* Btn2Upload;
  QGroupBox* MainBox;
  QLabel* Label12;
  QLabel* Label8;
  QPushButton* BtnChooseFile;
  QGroupBox* RunBox;
  QLabel* Label15;
  QLabel* Label4;
  QLabel* Label2;
  GaugeBar* Gauge;
  QPushButton* BtnStartRun;
  QLabel* Label10;
  QPushButton* BtnCaptureFile;
  QLabel* Label11;
  QPushButton* BtnHelp;
  QPushButton* BtnClose;
  QGroupBox* GroupBox2;
  QLabel* Title1;
  QLabel* Title2;
  QPushButton* BtnRepeatUpload;
  QPushButton* BtnBackToStart;
  QTimer* Timer1;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  class ChooserSlot;

  void CreateControls();
  void FormActivate();
  void ErrorBox(const std::string& text);
  int openErrorBoxes_ = 0;
  // Runs a handler; an error it raises is shown in the error box and ends it there. The
  // window then shows the model as the handler left it. False when it failed.
  bool Dispatch(const std::function<void()>& handler);
  // A run command of the sequencer, then the model into the widgets.
  void RunCommand(void (UploadSequencer::*command)());

  TForm1Options options_;
  std::string programDir_;
  NoCapture noCapture_;
  NoCommsSettings noSettings_;
  std::unique_ptr<ChooserSlot> chooser_;
  std::unique_ptr<QtEventPump> pump_;
  std::unique_ptr<TSerial> serial_;
  std::unique_ptr<UploadSequencer> seq_;
  HelpViewer* helpViewer_ = nullptr;
  std::unique_ptr<QtControls> controls_;
  Controls shown_;
  bool shownOnce_ = false;
};

}  // namespace qrv::ui
