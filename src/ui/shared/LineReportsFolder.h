#pragma once
// Where the production line window's reports and capture files go: the folder the operator
// chose, else the default. The names of both carry the station's name, so that several
// stations can share one folder (a network share).
// Failures: ready() refuses with an optional text, nothing when the folder can take files.
#include <optional>
#include <string>

namespace qrv::ui::line {

class ReportsFolder {
public:
  explicit ReportsFolder(std::string defaultFolder);

  // Empty, or the default itself: the default, which is made when missing. A folder chosen is
  // never made: one that is missing (a share not connected) or cannot be written is said at
  // Start, and nothing starts.
  void choose(const std::string& folder);
  const std::string& folder() const { return reportsFolder_; }  // the choice, else the default
  const std::string& choice() const { return reportsChoice_; }  // as lineUP.txt keeps it: empty for the default
  const std::string& defaultFolder() const { return defaultReportsFolder_; }
  // Makes the default folder when it is missing; why the folder cannot take files (a chosen
  // one missing or not a folder, the default not made), else nothing.
  std::optional<std::string> ready() const;

private:
  std::string defaultReportsFolder_;
  std::string reportsChoice_;
  std::string reportsFolder_;
};

}  // namespace qrv::ui::line
