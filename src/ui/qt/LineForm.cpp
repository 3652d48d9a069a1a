#include "LineForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "ErrorBox.h"
#include "LineTiles.h"
#include "QtControls.h"
#include "ui/shared/LineLayout.h"

namespace qrv::ui::qt {

using line::LineWindowCore;

LineForm::LineForm(LineWindowCore::Hooks hooks) : QWidget(nullptr) {
  if (!hooks.errorBox) {
    hooks.errorBox = [this](const std::string& text) { ShowErrorBox(this, text, line::kLineWindowTitle); };
  }
  if (!hooks.question) {
    hooks.question = [this](const std::string& text) {
      QMessageBox question(QMessageBox::Question, QString::fromLatin1(line::kLineWindowTitle), ScreenText(text),
                           QMessageBox::Yes | QMessageBox::No, this);
      question.setObjectName(QStringLiteral("Question"));
      // Enter, a scanner's included, must not flash a modem twice: No unless Yes is chosen.
      question.setDefaultButton(QMessageBox::No);
      question.setEscapeButton(QMessageBox::No);
      return question.exec() == QMessageBox::Yes;
    };
  }
  core_ = std::make_unique<LineWindowCore>(std::move(hooks));
  CreateControls();
  showCore();
  focusUnitBox();
  PollTimer->start(LineWindowCore::kPollMilliseconds);
}

LineForm::~LineForm() {
  // The window hides as QWidget's destructor runs, after this one: a box that has the focus then
  // says it is left, and its handler must not reach this object any more.
  for (QLineEdit* box : {EdtFile, EdtRange, EdtReportsDir, EdtUnit}) QObject::disconnect(box, nullptr, this, nullptr);
  PollTimer->stop();
  core_.reset();  // stops a run still going and writes its report
}

void LineForm::CreateControls() {
  setStyleSheet(WindowStyleSheet());
  controls_ = std::make_unique<QtControls>(this, layout::LineWindow());
#define QRV_BIND(member) controls_->bind(member, #member)
  QRV_BIND(EdtFile);
  QRV_BIND(BtnFile);
  QRV_BIND(CmbType);
  QRV_BIND(CmbBaud);
  QRV_BIND(EdtUnit);
  QRV_BIND(ChkUnitRequired);
  QRV_BIND(ChkCapture);
  QRV_BIND(CmbGiveUp);
  QRV_BIND(CmbPacing);
  QRV_BIND(CmbGap);
  QRV_BIND(CmbMode);
  QRV_BIND(ChkArmOnReturn);
  QRV_BIND(PortsBox);
  QRV_BIND(ChkAll);
  QRV_BIND(EdtRange);
  QRV_BIND(LstPorts);
  QRV_BIND(BtnStart);
  QRV_BIND(BtnStop);
  QRV_BIND(BtnRepeat);
  QRV_BIND(EdtReportsDir);
  QRV_BIND(BtnReportsDir);
  QRV_BIND(BtnStopPort);
  QRV_BIND(BtnReports);
  QRV_BIND(LblMessage);
  QRV_BIND(LblSummary);
  QRV_BIND(TileArea);
#undef QRV_BIND
  setWindowTitle(QString::fromLatin1(line::kLineWindowTitle));
  const line::Size least = line::MinimumClientSize(layout::kBaseDpi);
  setMinimumSize(least.width, least.height);
  // Enter on a focused button presses that button, as in a dialog; anywhere else it starts.
  for (QPushButton* button : {BtnFile, BtnStop, BtnRepeat, BtnReportsDir, BtnStopPort, BtnReports}) button->setAutoDefault(true);
  tiles_ = std::make_unique<LineTiles>(TileArea, [this](int port) {
    core_->selectTile(port);
    showCore();
    focusUnitBox();
  });
  EdtUnit->installEventFilter(this);
  for (int minutes : line::GiveUpChoices()) {
    CmbGiveUp->addItem(QString::fromStdString(line::GiveUpText(minutes)), minutes);
  }
  for (int ms : line::Gaps()) CmbGap->addItem(QString::number(ms), ms);
  if (const QScreen* shown = screen()) fitTo(shown->availableGeometry());

  PollTimer = new QTimer(this);
  connect(PollTimer, &QTimer::timeout, this, [this] {
    if (core_->poll()) showCore();
  });

  connect(EdtFile, &QLineEdit::editingFinished, this, [this] {
    if (filling_ || !takeFileBox()) return;
    showCore();
  });
  connect(EdtReportsDir, &QLineEdit::editingFinished, this, [this] {
    if (filling_ || !takeReportsBox()) return;
    showCore();
  });
  connect(CmbType, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_ && index >= 0) core_->setType(index);
  });
  connect(CmbBaud, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (!filling_ && !text.isEmpty()) core_->setBaud(text.toInt());
  });
  connect(CmbGiveUp, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_ && index >= 0) core_->setGiveUpMinutes(CmbGiveUp->itemData(index).toInt());
  });
  connect(ChkCapture, &QCheckBox::clicked, this, [this](bool on) { core_->setCapture(on); });
  connect(ChkUnitRequired, &QCheckBox::clicked, this, [this](bool on) { core_->setUnitRequired(on); });
  connect(CmbMode, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (filling_ || index < 0) return;
    core_->setMode(index);
    showCore();  // Arm on device return is for station mode only
    focusUnitBox();
  });
  connect(ChkArmOnReturn, &QCheckBox::clicked, this, [this](bool on) {
    core_->setArmOnReturn(on);
    showCore();
    focusUnitBox();
  });
  connect(EdtUnit, &QLineEdit::returnPressed, this, [this] { EdtUnitEnter(); });
  connect(CmbPacing, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (filling_ || index < 0) return;
    core_->setPacing(index);
    showCore();  // the gap is for one pacing only
  });
  connect(CmbGap, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_ && index >= 0) core_->setGap(CmbGap->itemData(index).toInt());
  });
  connect(ChkAll, &QCheckBox::clicked, this, [this](bool on) {
    core_->chooseAll(on);
    showCore();
  });
  connect(EdtRange, &QLineEdit::editingFinished, this, [this] {
    if (!filling_) applyRange();
  });
  connect(LstPorts, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (filling_) return;
    core_->choose(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
    // Not from inside the list's own signal: a port the system lacks leaves the list when it
    // is no longer chosen.
    QTimer::singleShot(0, this, [this] { showCore(); });
  });
  connect(BtnFile, &QPushButton::clicked, this, [this] { BtnFileClick(); });
  connect(BtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(); });
  connect(BtnStop, &QPushButton::clicked, this, [this] { BtnStopClick(); });
  connect(BtnRepeat, &QPushButton::clicked, this, [this] { BtnRepeatClick(); });
  connect(BtnReportsDir, &QPushButton::clicked, this, [this] { BtnReportsDirClick(); });
  connect(BtnReports, &QPushButton::clicked, this, [this] { BtnReportsClick(); });
  connect(BtnStopPort, &QPushButton::clicked, this, [this] {
    core_->stopSelectedPort();
    showCore();
    focusUnitBox();
  });
  // A click on any button in station mode gives the keyboard back to the Unit box.
  for (QPushButton* button : {BtnStart, BtnStop, BtnRepeat, BtnReports}) {
    connect(button, &QPushButton::clicked, this, [this] { focusUnitBox(); });
  }
}

void LineForm::fitTo(const QRect& workArea) {
  // Qt's sizes are in 96-DPI units at any scale. The frame is known once the window is shown.
  QSize frame = frameGeometry().size() - size();
  if (frame.isEmpty()) frame = QSize(line::kUsualFrame.width, line::kUsualFrame.height);
  const line::Size client =
      line::StartClientSize({workArea.width(), workArea.height()}, {frame.width(), frame.height()}, layout::kBaseDpi);
  resize(client.width, client.height);
  move(workArea.topLeft());
  layOut();
}

void LineForm::layOut() {
  const line::Size client{width(), height()};
  for (const layout::ControlLayout& control : layout::LineWindow().controls) {
    if (!line::Stretches(control.name)) continue;
    const layout::Rect r = line::StretchedPlace(control.name, client, layout::kBaseDpi);
    controls_->widget(control.name)->setGeometry(r.left, r.top, r.width, r.height);
  }
  if (tiles_) tiles_->layOut();
}

void LineForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

// The one place where the core reaches the widgets. A box the operator is typing in keeps
// the text until the choice it shows changes.
void LineForm::showCore() {
  filling_ = true;
  const QString file = ScreenText(core_->file());
  if (file != shownFile_) EdtFile->setText(shownFile_ = file);
  CmbType->setCurrentIndex(core_->type());
  CmbBaud->setCurrentIndex(CmbBaud->findText(QString::number(core_->baud())));
  ChkCapture->setChecked(core_->capture());
  ChkUnitRequired->setChecked(core_->unitRequired());
  CmbGiveUp->setCurrentIndex(CmbGiveUp->findData(core_->giveUpMinutes()));
  CmbPacing->setCurrentIndex(core_->pacing());
  CmbGap->setCurrentIndex(CmbGap->findData(core_->gap()));
  CmbGap->setEnabled(core_->canSetGap());
  CmbMode->setCurrentIndex(core_->mode());
  CmbMode->setEnabled(core_->canSetMode());
  ChkArmOnReturn->setChecked(core_->armOnReturn());
  ChkArmOnReturn->setEnabled(core_->canSetArmOnReturn());
  ChkAll->setChecked(core_->allChosen());
  const QString range = QString::fromStdString(core_->rangeText());
  if (range != shownRange_) EdtRange->setText(shownRange_ = range);
  const QString reports = ScreenText(core_->reportsFolder());
  if (reports != shownReports_) EdtReportsDir->setText(shownReports_ = reports);
  showPorts();
  filling_ = false;

  tiles_->show(core_->tiles());
  LblSummary->setText(ScreenText(core_->summary()));
  // Broken where it must be, within a word too (a report's path), rather than cut at the edge.
  const QString message = ScreenText(core_->message());
  LblMessage->setText(TextCutToBox(message, LblMessage->font(), LblMessage->contentsRect().size()));
  LblMessage->setToolTip(message);
  BtnStart->setEnabled(core_->canStart());
  BtnStop->setEnabled(core_->canStop());
  BtnRepeat->setEnabled(core_->canRepeat());
  BtnStopPort->setEnabled(core_->canStopPort());
}

void LineForm::focusUnitBox() {
  if (core_->unitBoxKeepsFocus()) EdtUnit->setFocus(Qt::OtherFocusReason);
}

void LineForm::showPorts() {
  const std::vector<line::PortChoice>& ports = core_->ports();
  // Row by row, so that the rows that stay keep their selection and the list its scroll.
  for (const line::RowEdit& edit : line::RowEdits(shownPorts_, ports)) {
    const int row = static_cast<int>(edit.row);
    if (edit.kind == line::RowEdit::Remove) {
      delete LstPorts->takeItem(row);
      continue;
    }
    const line::PortChoice& choice = ports[edit.choice];
    QListWidgetItem* item = LstPorts->item(row);
    if (edit.kind == line::RowEdit::Insert) {
      item = new QListWidgetItem;
      item->setData(Qt::UserRole, choice.port);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      // A row shows its box only once it has a check state, unchecked included.
      item->setCheckState(Qt::Unchecked);
      LstPorts->insertItem(row, item);
    }
    item->setText(ScreenText(choice.label()));
    // Chosen, but the system has no such port: the operator can still take it off.
    if (choice.present) item->setData(Qt::ForegroundRole, QVariant());
    else item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
  }
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const Qt::CheckState state = ports[i].chosen ? Qt::Checked : Qt::Unchecked;
    QListWidgetItem* item = LstPorts->item(static_cast<int>(i));
    if (item->checkState() != state) item->setCheckState(state);
  }
  shownPorts_ = ports;
}

bool LineForm::takeFileBox() {
  if (EdtFile->text() == shownFile_) return false;
  core_->setFile(EdtFile->text().toStdString());
  return true;
}

bool LineForm::takeReportsBox() {
  if (EdtReportsDir->text() == shownReports_) return false;
  core_->setReportsFolder(EdtReportsDir->text().toStdString());
  // An emptied box shows the default again.
  shownReports_.clear();
  return true;
}

bool LineForm::applyRange() {
  const bool taken = core_->setRange(EdtRange->text().toStdString());
  // The box shows the range as the core reads it back ("3, 1" becomes "1,3").
  const QString range = QString::fromStdString(core_->rangeText());
  if (taken && EdtRange->text() != range) EdtRange->setText(shownRange_ = range);
  showCore();
  return taken;
}

void LineForm::BtnFileClick() {
  QFileDialog dialog(this, QStringLiteral("Firmware file"), ScreenText(core_->fileFolder()));
  dialog.setObjectName(QStringLiteral("FileDialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  QStringList patterns;
  for (const std::string& pattern : line::FilePatterns()) patterns << QString::fromStdString(pattern);
  dialog.setNameFilter(
      QStringLiteral("%1 (%2)").arg(QString::fromStdString(line::FileTypesName()), patterns.join(' ')));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  core_->setFile(dialog.selectedFiles().constFirst().toStdString());
  showCore();
}

// The folder dialog of getExistingDirectory, as an object of our own so that it has a name to be
// found by; it opens at the reports folder.
void LineForm::BtnReportsDirClick() {
  takeReportsBox();
  QFileDialog dialog(this, QStringLiteral("Reports folder"), ScreenText(core_->reportsFolder()));
  dialog.setObjectName(QStringLiteral("ReportsDialog"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  core_->setReportsFolder(dialog.selectedFiles().constFirst().toStdString());
  showCore();
}

void LineForm::BtnStartClick() {
  if (!BtnStart->isEnabled()) return;
  // What the operator typed and has not left yet counts.
  takeFileBox();
  takeReportsBox();
  if (applyRange()) core_->start();
  showCore();
}

void LineForm::EdtUnitEnter() {
  // A unit refused stays in sight, selected, so that the next scan replaces it rather than being
  // added to it.
  if (core_->giveUnit(EdtUnit->text().toStdString())) EdtUnit->clear();
  else EdtUnit->selectAll();
  showCore();
}

bool LineForm::eventFilter(QObject* watched, QEvent* event) {
  // Up and Down in the Unit box choose the tile the next unit goes to; Escape none.
  if (watched == EdtUnit && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      core_->selectTileStep(key->key() == Qt::Key_Down ? 1 : -1);
      showCore();
      return true;
    }
    if (key->key() == Qt::Key_Escape && core_->selectedTile() != 0) {
      core_->selectTile(core_->selectedTile());
      showCore();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void LineForm::BtnStopClick() {
  core_->stop();
  showCore();
}

void LineForm::BtnRepeatClick() {
  core_->repeatFailed();
  showCore();
}

void LineForm::BtnReportsClick() {
  takeReportsBox();
  core_->openReportsFolder([](const std::string& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(ScreenText(folder)).absolutePath()));
  });
  showCore();
}

void LineForm::closeEvent(QCloseEvent* event) {
  core_->poll();  // a port that ended since the last tick is not asked about
  // A station with no port uploading loses nothing: it closes without a question.
  if (core_->portsRunning() > 0) {
    QMessageBox question(QMessageBox::Question, QString::fromLatin1(line::kLineWindowTitle),
                         ScreenText(line::StillUploadingQuestion(core_->portsRunning())),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("CloseQuestion"));
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    // The run may end while the question waits (its report written); closing then asks nothing more.
    if (question.exec() != QMessageBox::Yes && core_->portsRunning() > 0) {
      event->ignore();
      return;
    }
  }
  core_->finish();
  showCore();
  event->accept();
}

void LineForm::finishAndQuit(int status) {
  core_->finish();
  showCore();
  QCoreApplication::exit(status);
}

void LineForm::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Enter in the range box only takes the range (it has, on editingFinished): checking which
    // ports a range chose is not a reason to start flashing them. Anywhere else it starts.
    // Enter in the Unit box gives the unit (returnPressed): a barcode reader's Enter never starts.
    if (QApplication::focusWidget() == EdtRange || QApplication::focusWidget() == EdtUnit) {
      event->accept();
      return;
    }
    // The file box has taken its text on Enter already.
    BtnStartClick();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace qrv::ui::qt
