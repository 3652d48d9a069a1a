#pragma once
// Drive C of the program's DOS-form names is the user's home directory: "C:\" is $HOME and
// "C:\FW\V2" is $HOME/fw/v2, found without regard to case. Any directory outside the home
// directory lies on another drive. The file chooser and the data-directory file both go
// through these mappings, so that a remembered directory comes back as the same directory.
// Nothing here fails: a name on another drive has no result.
#include <optional>
#include <string>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/Paths.h"  // HomeDir

namespace qrv {

// The Linux path of a DOS-form name: "C:\..." from the home directory, "C:..." from drive C's
// current directory, a name without drive from the current directory ("\..." from the root
// of the current drive). "." and ".." are taken lexically and never climb above the root of
// drive C. Each component is found case-blind; a missing one is kept as written. No result
// for another drive letter, or for a rooted name while the current directory is on another
// drive.
std::optional<std::string> DosToLinux(const std::string& dosName);

// The DOS form of a Linux path on drive C, case kept: "C:\" for the home directory itself,
// "C:\fw\v2" for $HOME/fw/v2. No result for a path on another drive. A relative path is
// taken from the current directory.
std::optional<std::string> LinuxToDos(const std::string& linuxPath);

// The components of a Linux path, "." and ".." taken lexically; a relative path is taken from
// the current directory.
std::vector<std::string> LinuxPathParts(const std::string& linuxPath);

// The components of a Linux path below the home directory (none for the home directory
// itself), when it lies on drive C; no result for a path on another drive. A home directory
// reached through a symbolic link also counts under the name the link leads to.
std::optional<std::vector<std::string>> DriveCParts(const std::string& linuxPath);

// root followed by parts, a separator between each and before the first unless root ends in
// one: JoinPath("C:\\", {"fw", "v2"}, '\\') is "C:\\fw\\v2".
inline std::string JoinPath(const std::string& root, const std::vector<std::string>& parts, char separator) {
  std::string path = root;
  for (const std::string& part : parts) {
    if (path.empty() || path.back() != separator) path += separator;
    path += part;
  }
  return path;
}

}  // namespace qrv
