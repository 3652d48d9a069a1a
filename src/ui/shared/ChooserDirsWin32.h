#pragma once
// Windows only: the file chooser's current directory and drives, through the wide API so
// that any folder name works; the names are UTF-8.
// Failures: false, with the system's error code.
#include <string>
#include <vector>

namespace qrv::ui {

// The current directory in full ("C:\FW").
std::string CurrentDirectory();

// Makes dir the current directory. False when it cannot be; then error is the system's code.
bool EnterDirectory(const std::string& dir, int& error);

struct DriveEntry {
  std::string root;   // "C:\"
  std::string label;  // "c:", with the volume's name for a fixed drive: "c: [SYSTEM]"
};

// The drives of the computer; only fixed drives are asked their names (no prompt for a disc).
std::vector<DriveEntry> Drives();

// Compares two names the way the system sorts them, case not counting.
int CompareCaseBlind(const std::string& a, const std::string& b);

}  // namespace qrv::ui
