// The chooser's places on Windows: the computer's drives, entered through the wide API.
#include <cctype>

#include "ChooserDirsWin32.h"
#include "ChooserPlaces.h"
#include "platform/FileError.h"
#include "settings/DriveC.h"

namespace qrv::ui {

namespace {

// The components of a full path below its drive's root: "C:\FW\V2" gives "FW", "V2".
std::vector<std::string> PartsOf(const std::string& path) {
  // A path of three characters or fewer, such as "C:\", yields no parts.
  std::vector<std::string> parts;
  std::string part;
  // Starts behind "C:\" and runs one step past the last character, so the final component is
  // stored even without a separator after it.
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      // Empty pieces are dropped, so doubled or trailing separators add no part.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  return parts;
}

}  // namespace

const char kChooserSeparator = '\\';

std::vector<ChooserDrive> ChooserDrives() {
  std::vector<ChooserDrive> drives;
  for (const DriveEntry& d : Drives()) drives.push_back({d.label, d.root, d.root, d.root});
  return drives;
}

ChooserPlace PlaceOf(const std::vector<ChooserDrive>& drives, const std::string& dir) {
  for (std::size_t i = 0; i < drives.size(); ++i) {
    // Only dir's letter is raised to upper case, so a match needs roots that begin with a capital.
    // The cast keeps toupper defined for bytes above 127.
    if (!dir.empty() && std::toupper(static_cast<unsigned char>(dir[0])) == drives[i].root[0]) return {i, PartsOf(dir)};
  }
  // An empty or unmatched path falls to index 0, even with no drives at all; PathOf then uses
  // "C:\".
  return {0, PartsOf(dir)};
}

std::string PathOf(const std::vector<ChooserDrive>& drives, const ChooserPlace& place) {
  const std::string root = place.drive < drives.size() ? drives[place.drive].root : std::string("C:\\");
  return JoinPath(root, place.parts, '\\');
}

std::string ShownDirectory(const ChooserPlace& /*place*/, const std::string& dir) { return dir; }

bool SameDirectory(const std::string& a, const std::string& b) { return CompareCaseBlind(a, b) == 0; }

std::optional<std::string> EnterPath(const std::string& path, std::string& failure) {
  if (int error = 0; !EnterDirectory(path, error)) {
    failure = FileError::fromSystemCode(error, path).what();
    return std::nullopt;
  }
  // The result is what CurrentDirectory reports after the change, not a copy of path.
  return CurrentDirectory();
}

std::string CurrentPath() { return CurrentDirectory(); }

}  // namespace qrv::ui
