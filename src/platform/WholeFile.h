#pragma once
// Files replaced whole: a reader finds the old file or the new one, never a part of one, and
// the temporary file that stands in meanwhile never replaces, truncates or follows anything
// that is already there (a link planted under its name included).
#include <string>

#include "platform/BinaryFile.h"
#include "platform/FileError.h"

namespace qrv {

// Creates a new file beside `path`, under a name nobody else has ("<path>.<random>.tmp"),
// exclusively; `file` is open on it for reading and writing. Returns its name; raises
// FileError when the directory takes no new file.
std::string CreateTemporaryBeside(const std::string& path, BinaryFile& file);

// Whether an exclusive create (BinaryFile::Mode::CreateNew) failed because the name is taken.
bool NameTaken(const FileError& error);

// Renames `from` over `to` (replacing it); raises FileError with the system's text.
void MoveOver(const std::string& from, const std::string& to);

// `bytes` as the whole new content of `path`: written beside it, on disk, then renamed over
// it. Raises FileError; no temporary file is left either way.
void WriteWhole(const std::string& path, const std::string& bytes);

// A new folder in the system's temporary folder that only this user may enter, for a private
// copy nobody else can change; its name with no trailing separator. Raises FileError.
std::string CreatePrivateFolder();

}  // namespace qrv
