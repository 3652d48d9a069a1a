// The chooser's lists on Windows: the system's directory search, masks matched case-blind.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "ChooserDirsWin32.h"
#include "ChooserLists.h"
#include "ChooserListsPlatform.h"
#include "platform/Paths.h"
#include "platform/WideText.h"

namespace qrv::ui {

namespace {

// The cast comes first because tolower is undefined for negative values other than EOF, which a
// plain char above 127 can be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Works byte by byte, so "?" takes one byte. Matching "aab" against "*ab": the star first takes
// nothing, "a" matches, then "b" fails on the second "a"; the retry lets the star take one
// character, and "ab" matches the rest.
bool Wildcard(const char* name, const char* pattern) {
  // The classic backtracking match: remember the last "*" and where it stood in the name.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != '\0' && Lower(*pattern) == Lower(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      // Retrying the last star is enough: an earlier one has already matched its part as far left
      // as possible, which leaves the most name for the rest.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up here, so whatever the pattern still holds besides stars is a mismatch.
  return *pattern == '\0';
}

bool LessCaseBlind(const std::string& a, const std::string& b) {
  const int order = CompareCaseBlind(a, b);
  // Names that differ in nothing the system's comparison counts still need a fixed order, which
  // the plain comparison gives.
  return order != 0 ? order < 0 : a < b;
}

}  // namespace

int CompareCaseBlind(const std::string& a, const std::string& b) {
  return ::lstrcmpiW(Widen(a).c_str(), Widen(b).c_str());
}

std::string CurrentDirectory() {
  // Called with no buffer, the function returns the size with the terminator; called with one, it
  // returns the length without it, so the second resize cuts the string to the path itself.
  std::wstring dir(::GetCurrentDirectoryW(0, nullptr) + 1, L'\0');
  dir.resize(::GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
  return Narrow(dir);
}

bool EnterDirectory(const std::string& dir, int& error) {
  if (::SetCurrentDirectoryW(Widen(dir).c_str())) return true;
  // GetLastError has to be read before another system call can replace it; on success error keeps
  // its old value.
  error = static_cast<int>(::GetLastError());
  return false;
}

std::vector<DriveEntry> Drives() {
  std::vector<DriveEntry> drives;
  wchar_t buffer[512] = {};
  const DWORD length = ::GetLogicalDriveStringsW(511, buffer);
  // The roots lie one after another, each with its own terminator: "C:\" has 3 characters, so the
  // next root starts 4 further on. An empty string ends the list.
  for (const wchar_t* root = buffer; root < buffer + length && *root != L'\0'; root += ::lstrlenW(root) + 1) {
    DriveEntry drive{Narrow(root), std::string(1, Lower(static_cast<char>(root[0]))) + ":"};
    const UINT type = ::GetDriveTypeW(root);
    wchar_t volume[MAX_PATH + 1] = {};
    // Just fixed and RAM disks are asked for their volume name, since a removable or network drive
    // may be slow or have no medium. A fixed drive named DATA is labelled "c: [DATA]".
    if ((type == DRIVE_FIXED || type == DRIVE_RAMDISK) &&
        ::GetVolumeInformationW(root, volume, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0) && volume[0] != L'\0')
      drive.label += " [" + Narrow(volume) + "]";
    drives.push_back(std::move(drive));
  }
  return drives;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  return pattern == "*.*" || Wildcard(name.c_str(), pattern.c_str());
}

DirectoryEntries ReadDirectory(const std::string& dir) {
  DirectoryEntries entries;
  const std::string search = WithSeparator(dir) + '*';
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(Widen(search).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = Narrow(found.cFileName);
    if (name.empty() || name[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entries.directories.push_back(name);
    } else {
      entries.files.push_back(name);
    }
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  std::sort(entries.directories.begin(), entries.directories.end(), LessCaseBlind);
  std::sort(entries.files.begin(), entries.files.end(), LessCaseBlind);
  return entries;
}

}  // namespace qrv::ui
