#pragma once
// Where the file chooser's directories lie, from the system (ChooserPlacesPosix.cpp,
// ChooserPlacesWin32.cpp): its drives, the place of a directory on them, and entering one.
// Failures: EnterPath has no result and sets `failure` to the system's text naming the path.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qrv::ui {

// A drive of the drive list. Each keeps the directory it showed last.
struct ChooserDrive {
  std::string label;     // "c: [home]", "c: [SYSTEM]"
  std::string root;      // its root as a path: the home directory, "/", "C:\"
  std::string current;   // the directory it showed last
  std::string rootText;  // its root as the directory list shows it: "C:\", "/"
};

// Where a directory lies: its drive and its components below the drive's root.
struct ChooserPlace {
  std::size_t drive = 0;
  std::vector<std::string> parts;
};

// What separates a path's components.
extern const char kChooserSeparator;

// Linux: drive C is the home directory, the other drive the file system's root; Windows: the
// computer's drives.
std::vector<ChooserDrive> ChooserDrives();
ChooserPlace PlaceOf(const std::vector<ChooserDrive>& drives, const std::string& dir);
std::string PathOf(const std::vector<ChooserDrive>& drives, const ChooserPlace& place);
// The directory as the label above the directory list shows it: "C:\fw\v2" on drive C.
std::string ShownDirectory(const ChooserPlace& place, const std::string& dir);
// Whether two directory names (paths) name the same directory as the chooser shows it.
bool SameDirectory(const std::string& a, const std::string& b);

// Makes path the program's current directory. The directory entered as the chooser keeps it
// (on Windows as the system spells it); no result, with failure the system's text naming
// path, when it cannot be entered.
std::optional<std::string> EnterPath(const std::string& path, std::string& failure);
// The program's current directory; empty when the system cannot say.
std::string CurrentPath();

}  // namespace qrv::ui
