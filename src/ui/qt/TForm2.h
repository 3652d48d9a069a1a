#pragma once
// The file chooser: a modal dialog, created once and hidden, with file, directory, drive and
// file type lists, wired to the toolkit-free ChooserCore. Its file list works in the program's
// current directory: whenever the shown directory changes, so does the current directory, and
// the name it hands back (the file-name box's text, unchanged) is used relative to it. Between
// showings it keeps its directory, file type, name and whether OK is shown.
#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/SequencerHooks.h"
#include "settings/SettingsFile.h"
#include "ui/shared/ChooserCore.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qrv::ui {

class QtControls;

class TForm2 final : public QDialog, public FileChooser, private ChooserView {
public:
  // Runs FormCreate: reads the data-directory file and makes the remembered directory the
  // current directory. report shows a settings file or a directory that cannot be read or
  // written; empty: the application's error box over the dialog (over parent while hidden).
  explicit TForm2(QWidget* parent = nullptr, SettingsReport report = {});
  ~TForm2() override;

  // The file type list's filter text; the same text again changes nothing.
  void SetFilter(const std::string& filter) override;
  // Shows the dialog modally; true with SelectedFile() when it ended with OK.
  bool Execute(std::string& chosenFileName) override;

  // Start directory read at creation (a Linux path, never empty).
  const std::string& DataFilesDir() const { return core_->DataFilesDir(); }
  // The file-name box's text when OK was last pressed.
  const std::string& SelectedFile() const { return core_->SelectedFile(); }
  // The directory list's (and the program's current) directory.
  const std::string& Directory() const { return core_->Directory(); }
  const std::string& Mask() const { return core_->Mask(); }
  // The file-name box's text as the 8-bit name it stands for.
  std::string FileNameText() const;

  // Opens a directory as a double-click in the directory list does; one that cannot be
  // entered is reported and the dialog stays where it was.
  void OpenDirectory(const std::string& dir);

  // Handlers.
  void FileNameBoxChange();
  void BtnOKClick();
  void FileListBox1DblClick();
  void BtnCancelClick();

  // The controls.
  QGroupBox* GroupBox1;
  QLabel* Label4;
  QLineEdit* FileNameBox;
  QListWidget* FileListBox1;
  QLabel* Label2;
  QLabel* CurDirLbl;
  QListWidget* DirectoryListBox1;
  QLabel* Label6;
  QLabel* Label1;
  QComboBox* DriveComboBox1;
  QLabel* Label5;
  QComboBox* FilterComboBox1;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateControls();
  void Wire();
  void FormCreate();
  void CreateDrives();
  void FileSelected();
  void OpenDirectoryItem(const QListWidgetItem* item);

  // What the core shows.
  void ShowDrive(std::size_t drive) override;
  void ShowDirectories(const std::vector<DirectoryRow>& rows, std::size_t current, const std::string& shown) override;
  void ShowFiles(const std::vector<std::string>& names, std::optional<std::size_t> selected) override;
  void ShowTypes(const std::vector<FileType>& types, std::optional<std::size_t> selected) override;
  void ShowFileName(const std::string& name) override;
  void ShowOk(bool shown) override;
  void Report(const std::string& text) override;

  std::unique_ptr<QtControls> controls_;
  SettingsReport report_;
  std::unique_ptr<ChooserCore> core_;
  // The file-name box shows names as screen text; this is the 8-bit name of what it shows
  // when it was written by the dialog itself.
  QString nameShown_;
  std::string nameBytes_;
};

}  // namespace qrv::ui
