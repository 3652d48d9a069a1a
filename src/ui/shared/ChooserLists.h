#pragma once
// What the file chooser lists: the file types of a filter text, the files a mask matches and
// the entries of one directory. No widgets here, so the rules can be tested on their own.
// Nothing here fails: a folder that cannot be read lists nothing.
#include <string>
#include <vector>

namespace qrv::ui {

struct FileType {
  std::string description;
  std::string pattern;
};

// Splits "Description|pattern|Description|pattern|..." from the front into its pairs; a
// description without a following "|" gets an empty pattern, and a trailing "|" starts no
// further entry.
std::vector<FileType> SplitFilter(const std::string& filter);

// Whether a file name matches a mask the way the program's file types mean it. The letters'
// case does not count; "*.*" matches every name, with or without a dot; several patterns may be
// given, separated by ";"; "[" is an ordinary character.
bool MatchesMask(const std::string& name, const std::string& mask);

struct DirectoryEntries {
  std::vector<std::string> directories;  // subdirectories (links to directories included)
  std::vector<std::string> files;        // regular files (links to them included)
};

// The entries of dir, each list sorted without regard to case. Hidden entries (a leading
// ".") are left out. A directory that cannot be read gives empty lists.
DirectoryEntries ReadDirectory(const std::string& dir);

}  // namespace qrv::ui
