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
#include "ui/shared/MainWindowCore.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace qrv::ui {

class GaugeBar;
class HelpViewer;
class QtControls;

class TForm1;

struct TForm1Options : MainWindowOptions<TForm1> {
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

  UploadSequencer& sequencer() { return core_->sequencer(); }
  // The one path of every modal error box while the window runs: ticks start no step while
  // it is open.
  void ErrorBox(const std::string& text) { core_->ErrorBox(text); }
  TSerial& Serial1() { return core_->Serial1(); }
  const std::string& ProgramDir() const { return core_->ProgramDir(); }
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
  std::string HelpFilePath() const { return core_->HelpFilePath(); }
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
  void CreateControls();
  void FormActivate();

  TForm1Options options_;
  std::unique_ptr<MainWindowCore> core_;
  HelpViewer* helpViewer_ = nullptr;
  std::unique_ptr<QtControls> controls_;
  Controls shown_;
  bool shownOnce_ = false;
};

}  // namespace qrv::ui
