// The chooser's places on Linux: drive C is the home directory (found case-blind, as the
// data-directory file names it), the other drive the file system's root.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ChooserPlaces.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "settings/DriveC.h"

namespace qrv::ui {

const char kChooserSeparator = '/';

std::vector<ChooserDrive> ChooserDrives() {
  std::vector<ChooserDrive> drives;
  const std::string home = JoinPath("/", LinuxPathParts(HomeDir()), '/');
  drives.push_back({"c: [home]", home, home, "C:\\"});
  if (home != "/") drives.push_back({"/ [root]", "/", "/", "/"});
  return drives;
}

ChooserPlace PlaceOf(const std::vector<ChooserDrive>& /*drives*/, const std::string& dir) {
  // With the home directory at the root, everything lies on drive C: one drive only.
  if (auto onC = DriveCParts(dir)) return {0, std::move(*onC)};
  return {1, LinuxPathParts(dir)};
}

std::string PathOf(const std::vector<ChooserDrive>& drives, const ChooserPlace& place) {
  return JoinPath(drives[place.drive].root, place.parts, '/');
}

std::string ShownDirectory(const ChooserPlace& place, const std::string& dir) {
  return place.drive == 0 ? JoinPath("C:\\", place.parts, '\\') : dir;
}

bool SameDirectory(const std::string& a, const std::string& b) { return a == b; }

std::optional<std::string> EnterPath(const std::string& path, std::string& failure) {
  if (::chdir(path.c_str()) != 0) {
    const int error = errno;
    failure = FileError::fromErrno(error, path).what();
    return std::nullopt;
  }
  return path;
}

std::string CurrentPath() {
  std::error_code error;
  const std::string current = std::filesystem::current_path(error).string();
  return error ? std::string() : current;
}

}  // namespace qrv::ui
