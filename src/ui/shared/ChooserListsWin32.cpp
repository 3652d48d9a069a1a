// The chooser's lists on Windows: the system's directory search, masks matched case-blind.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "ChooserLists.h"
#include "ChooserListsPlatform.h"

namespace qrv::ui {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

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
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool LessCaseBlind(const std::string& a, const std::string& b) {
  const int order = ::lstrcmpiA(a.c_str(), b.c_str());
  return order != 0 ? order < 0 : a < b;
}

}  // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  return pattern == "*.*" || Wildcard(name.c_str(), pattern.c_str());
}

DirectoryEntries ReadDirectory(const std::string& dir) {
  DirectoryEntries entries;
  std::string search = dir;
  if (!search.empty() && search.back() != '\\' && search.back() != '/') search += '\\';
  search += '*';
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA(search.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = found.cFileName;
    if (name.empty() || name[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entries.directories.push_back(name);
    } else {
      entries.files.push_back(name);
    }
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
  std::sort(entries.directories.begin(), entries.directories.end(), LessCaseBlind);
  std::sort(entries.files.begin(), entries.files.end(), LessCaseBlind);
  return entries;
}

}  // namespace qrv::ui
