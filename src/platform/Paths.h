#pragma once
// Paths as the program sees them: its own directory, and names found without regard to case
// the way the file system the program was made for finds them.
// Failures: nothing is thrown. A question answers false when it cannot tell, and a name that cannot
// be found comes back as it was given.
#include <filesystem>
#include <string>

namespace qrv {

// Directory of the running executable, with a trailing '/'.
std::string ProgramDir();

// Where drive C of the program's DOS-form names lies. On Linux $HOME, or the home directory of
// the user's password entry when HOME is unset or empty; "/" when neither is known; never
// ends in '/' except for "/" itself. On Windows drive C itself, "C:\".
std::string HomeDir();

// For opening an existing file or directory by a name the program built (fw.BIN for a chosen
// fw.bin): the exact name when it exists, else the one entry per path component that matches
// without regard to case. When nothing (or more than one entry) matches, the name is returned
// unchanged, so that opening it reports "File not found" as it should.
std::string ResolveCaseBlind(const std::string& path);

// Whether a file name names its directory too ('/' here; '\\' or '/' on Windows).
bool HasDirectoryPart(const std::string& name);

bool FileExists(const std::string& path);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);
// What a name stands for, links followed: nothing, a regular file, a directory, a named pipe
// (FIFO), or another kind of entry (a device, a socket). Windows has no named pipes among files.
enum class EntryKind { Missing, File, Directory, Fifo, Other };
EntryKind KindOfEntry(const std::string& path);
// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);
// Whether `path` itself is a link (a symbolic link; on Windows any reparse point, a junction
// included); false when nothing is there.
bool IsLink(const std::string& path);
// Whether what `path` names, not followed, belongs to the user the program runs as; false when
// nothing is there or the owner cannot be told.
bool OwnedByMe(const std::string& path);

// A UTF-8 file name as a path (the system's wide names on Windows, bytes here), and back.
std::filesystem::path Utf8Path(const std::string& name);
std::string Utf8Name(const std::filesystem::path& path);
// The folder part of `path` as written ("dir" for "dir/fw.hex"); empty for a bare name.
std::string FolderOf(const std::string& path);
// The file's own name, without its folder ("fw.hex" for "dir/fw.hex").
std::string LeafOf(const std::string& path);
// `folder` ending in a separator: '/' added here, '\\' on Windows (where a '/' counts too)
// when it ends in none. An empty folder stays empty: it stands for the current one.
std::string WithSeparator(std::string folder);
// The folder that holds the file `path` names, made whole from the current directory as the
// system completes names ("C:\fw" on Windows, "/home/u/fw" here): a bare "fw.BIN" says
// nothing of where it lies.
std::string FullFolderOf(const std::string& path);

}  // namespace qrv
