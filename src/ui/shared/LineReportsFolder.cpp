#include "ui/shared/LineReportsFolder.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Paths.h"

namespace qrv::ui::line {

namespace {

// The same folder however it is written ("/a/b", "/a/b/", "/a/./b").
bool SameFolder(const std::string& a, const std::string& b) {
  return (Utf8Path(a) / "").lexically_normal() == (Utf8Path(b) / "").lexically_normal();
}

}  // namespace

ReportsFolder::ReportsFolder(std::string defaultFolder)
    : defaultReportsFolder_(std::move(defaultFolder)), reportsFolder_(defaultReportsFolder_) {}

void ReportsFolder::choose(const std::string& folder) {
  reportsChoice_ = folder.empty() || SameFolder(folder, defaultReportsFolder_) ? std::string() : folder;
  reportsFolder_ = reportsChoice_.empty() ? defaultReportsFolder_ : reportsChoice_;
}

std::optional<std::string> ReportsFolder::ready() const {
  if (reportsChoice_.empty()) {
    std::error_code made;
    std::filesystem::create_directories(Utf8Path(reportsFolder_), made);
    if (made) return "The reports folder cannot be made: " + reportsFolder_ + ": " + made.message();
    return std::nullopt;
  }
  // Made here, a share that is not connected would take the reports on the local disk, where
  // the line's other stations never see them.
  std::error_code error;
  const auto status = std::filesystem::status(Utf8Path(reportsFolder_), error);
  using std::filesystem::file_type;
  if (status.type() == file_type::not_found) return "The reports folder does not exist: " + reportsFolder_;
  if (status.type() == file_type::none) {
    return "The reports folder cannot be reached: " + reportsFolder_ + ": " + error.message();
  }
  if (!std::filesystem::is_directory(status)) return "The reports folder is not a folder: " + reportsFolder_;
  return std::nullopt;
}

}  // namespace qrv::ui::line
