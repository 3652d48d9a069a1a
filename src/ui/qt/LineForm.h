#pragma once
// The production line window under Qt: the controls of the shared table LineWindow(), built by
// the same control builder as the main window, wired to the toolkit-free core, and one tile per
// chosen port inside the tile area. A timer polls the core, which also reads the system's ports
// again now and then; what changed is copied into the widgets.
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "ui/shared/LineWindowCore.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace qrv::ui {
class QtControls;
}

namespace qrv::ui::qt {

class LineTiles;

class LineForm final : public QWidget {
public:
  // An empty hooks.errorBox shows a modal message box over the window; an empty hooks.question
  // a modal question with Yes and No, No the default.
  explicit LineForm(line::LineWindowCore::Hooks hooks = {});
  ~LineForm() override;

  line::LineWindowCore& core() { return *core_; }
  // The window's size and place for a screen's work area (its screen's when the window opens):
  // as large as the table where there is room, never below the size that keeps the left
  // column whole.
  void fitTo(const QRect& workArea);
  // Copies everything the core shows into the widgets (the timer does it when poll() says
  // something changed).
  void showCore();

  // Handlers of the window's controls.
  void BtnFileClick();
  void BtnStartClick();
  void BtnStopClick();
  void BtnRepeatClick();
  void BtnReportsClick();
  void BtnReportsDirClick();
  // Enter in the Unit box: its text is the unit of the selected tile's port, else of the next
  // waiting one; the box is emptied for the next scan when the core takes it.
  void EdtUnitEnter();

  // The program is asked to end (a stop signal, the window destroyed under it): every port
  // stopped, the report written once they have ended, then the event loop left with `status`.
  void finishAndQuit(int status);

  QLineEdit* EdtFile;
  QPushButton* BtnFile;
  QComboBox* CmbType;
  QComboBox* CmbBaud;
  QLineEdit* EdtUnit;
  QCheckBox* ChkUnitRequired;
  QCheckBox* ChkCapture;
  QComboBox* CmbGiveUp;
  QComboBox* CmbPacing;
  QComboBox* CmbGap;
  QComboBox* CmbMode;
  QCheckBox* ChkArmOnReturn;
  QGroupBox* PortsBox;
  QCheckBox* ChkAll;
  QLineEdit* EdtRange;
  QListWidget* LstPorts;
  QPushButton* BtnStart;
  QPushButton* BtnStop;
  QPushButton* BtnRepeat;
  QLineEdit* EdtReportsDir;
  QPushButton* BtnReportsDir;
  QPushButton* BtnStopPort;
  QPushButton* BtnReports;
  QLabel* LblMessage;
  QLabel* LblSummary;
  QGroupBox* TileArea;
  QTimer* PollTimer;

protected:
  // During a run, closing asks first (No by default); Yes stops every port and closes once the
  // report is written.
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The summary line and the tiles take the new size; the left column keeps its places.
  void resizeEvent(QResizeEvent* event) override;

private:
  void CreateControls();
  void layOut();
  void showPorts();
  // Takes the range box's text as the choice; false (the reason in the message line) when
  // the core refuses it.
  bool applyRange();
  // Takes the file box's text as the file when the operator changed it; true when it did.
  bool takeFileBox();
  // The same for the reports folder's box.
  bool takeReportsBox();
  // In station mode the keyboard goes back to the Unit box, where the scanner types.
  void focusUnitBox();

  std::unique_ptr<line::LineWindowCore> core_;
  std::unique_ptr<QtControls> controls_;
  std::unique_ptr<LineTiles> tiles_;
  std::vector<line::PortChoice> shownPorts_;  // what LstPorts lists
  QString shownFile_;   // the file and the range as last shown in their boxes
  QString shownRange_;
  QString shownReports_;
  bool filling_ = false;  // the widgets are being set from the core, not by the operator
};

}  // namespace qrv::ui::qt
