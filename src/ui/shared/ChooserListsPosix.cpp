// The chooser's lists on POSIX: fnmatch for the masks, readdir for the entries.
#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>

#include <algorithm>

#include "ChooserLists.h"
#include "ChooserListsPlatform.h"
#include "platform/Paths.h"

namespace qrv::ui {

// Both strings end at their first null byte as fnmatch sees them; a pattern without wildcards must
// match the whole name.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*") return true;
  std::string glob;  // "[" would open a character class for fnmatch
  // Each "[" becomes "[[]", a class holding just that character: "a[1].txt" turns into
  // "a[[]1].txt" and matches the name "a[1].txt".
  for (char c : pattern) glob += c == '[' ? std::string("[[]") : std::string(1, c);
  return ::fnmatch(glob.c_str(), name.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

namespace {

void SortCaseBlind(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = ::strcasecmp(a.c_str(), b.c_str());
    // "Log" and "log" tie under strcasecmp; the byte comparison settles them, so the order stays
    // the same on every run.
    return order != 0 ? order < 0 : a < b;
  });
}

}  // namespace

DirectoryEntries ReadDirectory(const std::string& dir) {
  DirectoryEntries entries;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return entries;
  const std::string prefix = WithSeparator(dir);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (DirectoryExists(prefix + name)) {
      entries.directories.push_back(name);
    } else if (FileExists(prefix + name)) {
      entries.files.push_back(name);
    }
  }
  ::closedir(d);
  SortCaseBlind(entries.directories);
  SortCaseBlind(entries.files);
  return entries;
}

}  // namespace qrv::ui
