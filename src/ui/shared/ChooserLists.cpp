#include "ChooserLists.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>

#include <algorithm>

#include "platform/Paths.h"

namespace qrv::ui {

std::vector<FileType> SplitFilter(const std::string& filter) {
  std::vector<FileType> types;
  std::size_t pos = 0;
  while (pos < filter.size()) {
    const std::size_t bar = filter.find('|', pos);
    if (bar == std::string::npos) {
      types.push_back({filter.substr(pos), ""});
      break;
    }
    const std::size_t end = std::min(filter.find('|', bar + 1), filter.size());
    types.push_back({filter.substr(pos, bar - pos), filter.substr(bar + 1, end - bar - 1)});
    pos = end + 1;
  }
  return types;
}

namespace {

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*") return true;
  std::string glob;  // "[" would open a character class for fnmatch
  for (char c : pattern) glob += c == '[' ? std::string("[[]") : std::string(1, c);
  return ::fnmatch(glob.c_str(), name.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

void SortCaseBlind(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = ::strcasecmp(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
  });
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  std::size_t pos = 0;
  while (pos <= mask.size()) {
    const std::size_t end = std::min(mask.find(';', pos), mask.size());
    const std::string pattern = mask.substr(pos, end - pos);
    if (!pattern.empty() && MatchesPattern(name, pattern)) return true;
    pos = end + 1;
  }
  return false;
}

DirectoryEntries ReadDirectory(const std::string& dir) {
  DirectoryEntries entries;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return entries;
  const std::string prefix = dir == "/" ? dir : dir + "/";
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
