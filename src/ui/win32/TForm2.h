#pragma once
// The file chooser on the Win32 API: a modal dialog, created once and hidden, with the real
// drives, a directory list, a file list, a file type list and a file-name box. Its file list
// works in the program's current directory: whenever the shown directory changes, so does the
// current directory, and the name it hands back (the file-name box's text, unchanged) is used
// relative to it. Between showings it keeps its directory, file type, name and whether OK is
// shown.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "sequencer/SequencerHooks.h"
#include "settings/DataFilesDir.h"
#include "Win32Controls.h"
#include "ui/shared/ChooserLists.h"

namespace qrv::ui {


class TForm2 final : public FileChooser {
public:
  static constexpr wchar_t kWindowClass[] = L"TForm2";

  // Runs FormCreate: reads the data-directory file and makes the remembered directory the
  // current directory. report shows a settings file or a directory that cannot be read or
  // written; empty: the application's error box.
  explicit TForm2(HWND owner, SettingsReport report = {});
  ~TForm2() override;
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  void SetFilter(const std::string& filter) override;
  bool Execute(std::string& chosenFileName) override;

  HWND handle() const { return window_; }
  const std::string& SelectedFile() const { return selectedFile_; }
  const std::string& Directory() const { return directory_; }

  void FileNameBoxChange();
  void BtnOKClick();
  void FileListBox1DblClick();
  void BtnCancelClick();
  void OpenDirectory(const std::string& dir);

private:
  struct Drive {
    std::string label;
    std::string root;     // "C:\"
    std::string current;  // the directory it showed last
  };
  enum class Result { None, Ok, Cancel };

  friend LRESULT CALLBACK FormWindowProc<TForm2>(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(int id, int code);
  void FormCreate();
  void CreateDrives();
  void DpiChanged(int dpi, const RECT& suggested);
  std::size_t DriveOf(const std::string& dir) const;
  bool Enter(const std::string& dir);
  void EnterNearest(const std::string& dir);
  void Refresh();
  void FillDirectoryList();
  void FillFileList();
  void SetMask(const std::string& mask);
  void SetFileNameText(const std::string& name);
  std::string FileNameText() const;
  void FileSelected();
  void DriveChosen();
  void Report(const std::string& text);
  void End(Result result);

  HWND owner_;
  HWND window_ = nullptr;
  std::unique_ptr<Win32Controls> controls_;
  SettingsReport report_;
  ::qrv::DataFilesDir dataFile_;
  std::string dataFilesDir_;
  std::string selectedFile_;
  std::string filterText_;
  std::vector<FileType> types_;
  std::string mask_ = "*.*";
  std::string directory_;
  std::vector<Drive> drives_;
  std::vector<std::string> directoryRows_;  // the path each row of the directory list opens
  std::vector<std::string> fileRows_;
  Result result_ = Result::None;
};

}  // namespace qrv::ui
