#include "ui/shared/ChooserCore.h"

#include <algorithm>

#include "platform/Paths.h"
#include "settings/DriveC.h"

namespace qrv::ui {

namespace {

constexpr char kAllFiles[] = "All files (*.*)|*.*";

}  // namespace

ChooserCore::ChooserCore(ChooserView& view)
    : view_(view), dataFile_([this](const std::string& text) { view_.Report(text); }), drives_(ChooserDrives()) {
  SetFilter(kAllFiles);
}

void ChooserCore::FormCreate() {
  view_.ShowOk(false);
  dataFilesDir_ = dataFile_.ReadDataFilesDir();
  EnterNearest(dataFilesDir_);
  if (!types_.empty() && !type_) {
    type_ = types_.size() - 1;
    view_.ShowTypes(types_, type_);
  }
  SetMask(type_ ? types_[*type_].pattern : std::string("*.*"));
  if (!fileRow_) SetFileNameText(mask_);
}

std::size_t ChooserCore::DriveOf(const std::string& dir) const {
  return dir.empty() ? 0 : PlaceOf(drives_, dir).drive;
}

bool ChooserCore::Enter(const std::string& dir) {
  const std::optional<std::string> entered = EnterPath(PathOf(drives_, PlaceOf(drives_, dir)), failure_);
  if (!entered) return false;
  directory_ = *entered;
  const std::size_t drive = DriveOf(directory_);
  if (drive < drives_.size()) drives_[drive].current = directory_;
  view_.ShowDrive(drive);
  FillDirectoryList();
  FillFileList();
  SetFileNameText(mask_);  // a fresh file list has no file selected
  return true;
}

void ChooserCore::EnterNearest(const std::string& dir) {
  ChooserPlace place = PlaceOf(drives_, dir);
  for (;;) {
    if (Enter(PathOf(drives_, place))) return;
    if (place.parts.empty()) break;
    place.parts.pop_back();
  }
  // Not even the drive's root can be entered: show where the program is.
  const std::string current = CurrentPath();
  if (!current.empty() && current != dir) Enter(current);
}

void ChooserCore::OpenDirectory(const std::string& dir) {
  if (SameDirectory(PathOf(drives_, PlaceOf(drives_, dir)), directory_)) return;
  if (!Enter(dir)) {
    view_.Report(failure_);
    FillDirectoryList();  // a directory that has gone leaves the list
  }
}

void ChooserCore::OpenDirectoryRow(std::size_t row) {
  if (row < directoryRows_.size()) OpenDirectory(directoryRows_[row].path);
}

void ChooserCore::DriveChosen(std::size_t drive) {
  if (drive >= drives_.size() || drive == DriveOf(directory_)) return;
  EnterNearest(drives_[drive].current);
  // Where nothing could be entered the list goes back to the drive shown.
  view_.ShowDrive(DriveOf(directory_));
}

void ChooserCore::Refresh() {
  std::string failure;
  if (directory_.empty() || !EnterPath(directory_, failure)) {
    EnterNearest(directory_.empty() ? dataFilesDir_ : directory_);
    return;
  }
  FillDirectoryList();
  FillFileList(fileRow_ ? fileRows_[*fileRow_] : std::string());
}

void ChooserCore::FillDirectoryList() {
  const ChooserPlace place = PlaceOf(drives_, directory_);
  directoryRows_.clear();
  ChooserPlace walk{place.drive, {}};
  const std::string root = PathOf(drives_, walk);
  directoryRows_.push_back({place.drive < drives_.size() ? drives_[place.drive].rootText : root, root, 0});
  for (const std::string& part : place.parts) {
    walk.parts.push_back(part);
    directoryRows_.push_back({part, PathOf(drives_, walk), static_cast<int>(walk.parts.size())});
  }
  const std::size_t current = directoryRows_.size() - 1;
  const int below = static_cast<int>(place.parts.size()) + 1;
  for (const std::string& name : ReadDirectory(directory_).directories) {
    directoryRows_.push_back({name, JoinPath(directory_, {name}, kChooserSeparator), below});
  }
  view_.ShowDirectories(directoryRows_, current, ShownDirectory(place, directory_));
}

void ChooserCore::FillFileList(const std::string& keep) {
  fileRows_.clear();
  fileRow_.reset();
  for (const std::string& name : ReadDirectory(directory_).files) {
    if (!MatchesMask(name, mask_)) continue;
    if (!keep.empty() && name == keep) fileRow_ = fileRows_.size();
    fileRows_.push_back(name);
  }
  view_.ShowFiles(fileRows_, fileRow_);
}

void ChooserCore::SetFilter(const std::string& filter) {
  if (filter == filterText_) return;
  filterText_ = filter;
  types_ = SplitFilter(filter);
  type_ = types_.empty() ? std::nullopt : std::optional<std::size_t>(0);
  view_.ShowTypes(types_, type_);
  SetMask(types_.empty() ? std::string("*.*") : types_.front().pattern);
}

void ChooserCore::TypeChosen(std::size_t type) {
  if (type >= types_.size()) return;
  type_ = type;
  SetMask(types_[type].pattern);
}

void ChooserCore::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  mask_ = mask;
  FillFileList();
  SetFileNameText(mask_);
}

void ChooserCore::SetFileNameText(const std::string& name) { view_.ShowFileName(name); }

void ChooserCore::FileSelected(std::optional<std::size_t> row) {
  fileRow_ = row && *row < fileRows_.size() ? row : std::nullopt;
  if (fileRow_) SetFileNameText(fileRows_[*fileRow_]);
}

void ChooserCore::FileNameChanged(const std::string& text) {
  if (text.find('*') != std::string::npos) return;
  view_.ShowOk(!text.empty());
}

bool ChooserCore::Accept(const std::string& name) {
  selectedFile_ = name;
  // A bare name is looked up in the current directory, which is the one the file list shows.
  const bool ok = selectedFile_.find('*') == std::string::npos && FileExists(selectedFile_);
  if (ok) dataFile_.SaveDataFilesDir(directory_);  // a failure is reported; OK stands
  return ok;
}

}  // namespace qrv::ui
