#pragma once
// The file chooser: a modal dialog, created once and hidden, with file, directory, drive and
// file type lists. Its file list works in the program's current directory: whenever the
// shown directory changes, so does the current directory, and the name it hands back (the
// file-name box's text, unchanged) is used relative to it. Between showings it keeps its
// directory, file type, name and whether OK is shown.
#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/SequencerHooks.h"
#include "settings/DataFilesDir.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qrv::ui {

class QtControls;

class TForm2 final : public QDialog, public FileChooser {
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
  const std::string& DataFilesDir() const { return dataFilesDir_; }
  // The file-name box's text when OK was last pressed.
  const std::string& SelectedFile() const { return selectedFile_; }
  // The directory list's (and the program's current) directory.
  const std::string& Directory() const { return directory_; }
  const std::string& Mask() const { return mask_; }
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
  // A drive of the drive list: drive C is the home directory, the other one the file
  // system's root. Each keeps the directory it showed last.
  struct Drive {
    QString label;
    std::string root;
    std::string current;
  };
  // Where a directory lies: its drive and its components below the drive's root.
  struct Place {
    std::size_t drive = 0;
    std::vector<std::string> parts;
  };

  void CreateControls();
  void FormCreate();
  void CreateDrives();
  static Place PlaceOf(const std::string& dir);
  std::string PathOf(const Place& place) const;

  // Makes dir (found through PlaceOf) the shown and current directory and reads the lists
  // again; false, with errno set and nothing changed, when it cannot be entered.
  bool Enter(const std::string& dir);
  // dir, or the nearest of its parents that can be entered; the current directory when none.
  void EnterNearest(const std::string& dir);
  // Before each showing: the lists as the disk is now, keeping the name and the selection.
  void Refresh();
  void FillDirectoryList();
  void FillFileList();
  void SetMask(const std::string& mask);
  void SetFileNameText(const std::string& name);
  void FileSelected();
  void DriveChosen(int index);
  void OpenDirectoryItem(const QListWidgetItem* item);
  void Report(const std::string& text);

  std::unique_ptr<QtControls> controls_;
  SettingsReport report_;
  ::qrv::DataFilesDir dataFile_;
  std::string dataFilesDir_;
  std::string selectedFile_;
  std::string filterText_;
  std::string mask_ = "*.*";
  std::string directory_;
  std::vector<Drive> drives_;
  // The file-name box shows names as screen text; this is the 8-bit name of what it shows
  // when it was written by the dialog itself.
  QString nameShown_;
  std::string nameBytes_;
};

}  // namespace qrv::ui
