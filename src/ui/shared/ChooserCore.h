#pragma once
// What the file chooser TForm2 does free of any toolkit, the same under Qt and Win32. It has the
// drives, the directory shown (the program's current directory), the file type list and the
// mask, the file list and the file-name box; it says whether OK is shown and what OK accepts.
// The front end's TForm2 holds one, hands it each event of its widgets and shows what it says
// through ChooserView. Between showings it keeps its directory, file type, name and
// whether OK is shown.
// Failures: a folder that cannot be entered is shown to the operator through ChooserView;
// Accept's false says the name is no file.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "settings/DataFilesDir.h"
#include "ui/shared/ChooserLists.h"
#include "ui/shared/ChooserPlaces.h"

namespace qrv::ui {

// A row of the directory list: the tree from the drive's root down to the directory shown,
// then its subdirectories.
struct DirectoryRow {
  std::string text;  // a directory's name, or the drive's root ("C:\")
  std::string path;  // what opening it enters
  int level = 0;     // how deep it lies in the tree
  bool operator==(const DirectoryRow&) const = default;
};

// What the chooser shows, in the front end's widgets. Each call replaces what its widget held;
// none of them comes back to the core as an event of the operator's.
class ChooserView {
public:
  virtual ~ChooserView() = default;
  virtual void ShowDrive(std::size_t drive) = 0;
  // The rows, `current` the directory shown (the rows after it are its subdirectories), and
  // the directory as the label above the list says it.
  virtual void ShowDirectories(const std::vector<DirectoryRow>& rows, std::size_t current, const std::string& shown) = 0;
  // The file list's names; `selected` the row selected, if any.
  virtual void ShowFiles(const std::vector<std::string>& names, std::optional<std::size_t> selected) = 0;
  // The file type list's descriptions; `selected` the entry selected, if any.
  virtual void ShowTypes(const std::vector<FileType>& types, std::optional<std::size_t> selected) = 0;
  virtual void ShowFileName(const std::string& name) = 0;
  virtual void ShowOk(bool shown) = 0;
  // A settings file or a directory that cannot be read or written.
  virtual void Report(const std::string& text) = 0;
};

class ChooserCore {
public:
  // The drives are read here; view must outlive the core, and its widgets exist already. The
  // file type list holds "All files (*.*)" until SetFilter.
  explicit ChooserCore(ChooserView& view);
  ChooserCore(const ChooserCore&) = delete;
  ChooserCore& operator=(const ChooserCore&) = delete;

  const std::vector<ChooserDrive>& Drives() const { return drives_; }

  // The dialog's creation: OK hidden, the remembered directory (the data-directory file) or the
  // nearest one that can be entered made the shown and current directory, the mask of the file
  // type selected.
  void FormCreate();
  // The file type list's filter text; the same text again changes nothing.
  void SetFilter(const std::string& filter);
  // Before each showing: the lists as the disk is now, keeping the name and the selection.
  void Refresh();

  // Opens a directory as a double-click in the directory list does; one that cannot be
  // entered is reported and the dialog stays where it was.
  void OpenDirectory(const std::string& dir);
  void OpenDirectoryRow(std::size_t row);
  // The operator chose a drive: its last directory, or the nearest one that can be entered.
  void DriveChosen(std::size_t drive);
  // The operator chose an entry of the file type list.
  void TypeChosen(std::size_t type);
  // The file list's selection changed (or a row was clicked); no row: nothing selected.
  void FileSelected(std::optional<std::size_t> row);
  // The file-name box's text changed: OK shows or hides.
  void FileNameChanged(const std::string& text);
  // OK, with the file-name box's text: true when it names an existing file (a bare name in
  // the directory shown), which the data-directory file then remembers.
  bool Accept(const std::string& name);

  // Start directory read at creation (never empty).
  const std::string& DataFilesDir() const { return dataFilesDir_; }
  // The file-name box's text when OK was last pressed.
  const std::string& SelectedFile() const { return selectedFile_; }
  // The directory list's (and the program's current) directory.
  const std::string& Directory() const { return directory_; }
  const std::string& Mask() const { return mask_; }
  // The names of the file list, the paths of the directory list, as shown.
  const std::vector<std::string>& FileRows() const { return fileRows_; }
  const std::vector<DirectoryRow>& DirectoryRows() const { return directoryRows_; }

private:
  // Makes dir (found through PlaceOf) the shown and current directory and reads the lists
  // again; false, with failure_ saying why and nothing changed, when it cannot be entered.
  bool Enter(const std::string& dir);
  // dir, or the nearest of its parents that can be entered; the current directory when none.
  void EnterNearest(const std::string& dir);
  std::size_t DriveOf(const std::string& dir) const;
  void FillDirectoryList();
  // The files that match the mask; keep stays selected when it is among them.
  void FillFileList(const std::string& keep = {});
  void SetMask(const std::string& mask);
  void SetFileNameText(const std::string& name);

  ChooserView& view_;
  ::qrv::DataFilesDir dataFile_;
  std::vector<ChooserDrive> drives_;
  std::string dataFilesDir_;
  std::string selectedFile_;
  std::string filterText_;
  std::vector<FileType> types_;
  std::optional<std::size_t> type_;  // the file type entry selected
  std::string mask_ = "*.*";
  std::string directory_;
  std::vector<DirectoryRow> directoryRows_;
  std::vector<std::string> fileRows_;
  std::optional<std::size_t> fileRow_;  // the file list's row selected
  std::string failure_;                 // why the last directory could not be entered
};

}  // namespace qrv::ui
