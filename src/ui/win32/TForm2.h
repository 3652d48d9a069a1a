#pragma once
// The file chooser on the Win32 API: a modal dialog, created once and hidden, with the real
// drives, a directory list, a file list, a file type list and a file-name box, wired to the
// toolkit-free ChooserCore. Its file list
// works in the program's current directory: whenever the shown directory changes, so does the
// current directory, and the name it hands back (the file-name box's text, unchanged) is used
// relative to it. Between showings it keeps its directory, file type, name and whether OK is
// shown.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Win32Controls.h"
#include "sequencer/SequencerHooks.h"
#include "settings/SettingsFile.h"
#include "ui/shared/ChooserCore.h"

namespace qrv::ui {

class TForm2 final : public FileChooser, private ChooserView {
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
  const std::string& SelectedFile() const { return core_->SelectedFile(); }
  const std::string& Directory() const { return core_->Directory(); }

  void FileNameBoxChange();
  void BtnOKClick();
  void FileListBox1DblClick();
  void BtnCancelClick();
  void OpenDirectory(const std::string& dir);

private:
  enum class Result { None, Ok, Cancel };

  friend LRESULT CALLBACK FormWindowProc<TForm2>(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(int id, int code);
  void CreateDrives();
  void DpiChanged(int dpi, const RECT& suggested);
  std::string FileNameText() const;
  void FileSelected();
  void Report(const std::string& text) override;
  void End(Result result);

  // What the core shows.
  void ShowDrive(std::size_t drive) override;
  void ShowDirectories(const std::vector<DirectoryRow>& rows, std::size_t current, const std::string& shown) override;
  void ShowFiles(const std::vector<std::string>& names, std::optional<std::size_t> selected) override;
  void ShowTypes(const std::vector<FileType>& types, std::optional<std::size_t> selected) override;
  void ShowFileName(const std::string& name) override;
  void ShowOk(bool shown) override;

  HWND owner_;
  HWND window_ = nullptr;
  std::unique_ptr<Win32Controls> controls_;
  SettingsReport report_;
  std::unique_ptr<ChooserCore> core_;
  Result result_ = Result::None;
};

}  // namespace qrv::ui
