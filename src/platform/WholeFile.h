#pragma once
// Files replaced whole: a reader finds the old file or the new one, never a part of one. The
// temporary file that stands in meanwhile never replaces, truncates or follows anything that is
// already there, a link planted under its name included.
// Failures: a FileError with the system's text.
#include <string>

#include "platform/BinaryFile.h"
#include "platform/FileError.h"

namespace qrv {

// The process that makes a temporary file or folder, as its name carries it, so that a later
// run can tell what a killed run left from what a running one still uses.
struct Maker {
  std::string host;  // this machine's name; a tag carries a digest of it
  std::string boot;  // this boot of the machine, where start times count from it; else "0"
  unsigned long long pid = 0;
  unsigned long long start = 0;  // when the process started, as the system counts it
};
// "<host digest>-<boot>-<pid>-<start>": digits and lower-case letters.
std::string MakerTag(const Maker& maker);
// This process. (Each system's own.)
const Maker& ThisMaker();
// Whether the process `tag` names has ended: it ran on this machine, and the machine restarted
// since, or no process of its number runs, or the one that does started at another time. False
// whenever that cannot be told (another machine's tag, a tag not of this form).
bool MakerEnded(const std::string& tag);
// The same for a maker of this machine (its host not looked at). (Each system's own.)
bool MakerEnded(const Maker& maker);

// Creates a new file beside `path`, under a name nobody else has
// ("<path>.<MakerTag>-<random>.tmp"), exclusively; `file` is open on it for reading and writing.
// What killed runs of this user left there before (their maker has ended) is removed first.
// Returns its name; raises FileError when the directory takes no new file.
std::string CreateTemporaryBeside(const std::string& path, BinaryFile& file);

// Whether an exclusive create (BinaryFile::Mode::CreateNew) failed because the name is taken.
bool NameTaken(const FileError& error);

// Renames `from` over `to` (replacing it); raises FileError with the system's text.
void MoveOver(const std::string& from, const std::string& to);

// Renames `from` to `to` only when nothing is there: false, `from` left as it was, when `to` is
// taken; raises FileError for any other failure.
bool MoveToFreeName(const std::string& from, const std::string& to);

// `bytes` written to `file`, open on `temporary` (made by CreateTemporaryBeside), on disk, then
// renamed over `path`. Raises FileError; `temporary` is gone either way.
void PutInPlace(BinaryFile& file, const std::string& temporary, const std::string& path, const std::string& bytes);

// The same, but nothing that is there is replaced: the file goes to `path`, or when that is taken
// (by an earlier file or by another writer a moment before) to "<stem>-2<extension>", "-3", ...
// Returns the name it went to.
std::string PutAtFreeName(BinaryFile& file, const std::string& temporary, const std::string& path,
                          const std::string& bytes);

// `bytes` as the whole new content of `path`: written beside it, on disk, then renamed over
// it. Raises FileError; no temporary file is left either way.
void WriteWhole(const std::string& path, const std::string& bytes);

// A new folder in the system's temporary folder that only this user may enter, for a private
// copy nobody else can change ("qrv750-<MakerTag>-<random>"); its name with no trailing
// separator. Such folders of this user whose maker has ended are removed first. Raises FileError.
std::string CreatePrivateFolder();
// Removes from `folder` the private folders CreatePrivateFolder made there for this user whose
// maker has ended. (The shared part of each system's CreatePrivateFolder.)
void RemoveEndedPrivateFolders(const std::string& folder);
inline constexpr char kPrivateFolderPrefix[] = "qrv750-";

}  // namespace qrv
