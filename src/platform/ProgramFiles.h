#pragma once
// Where the program's own files are: the ones it writes or the user sets up (the capture file,
// the comms settings file, the dosdevices/ port links) and the read-only ones it ships (the help
// file). A program run from where it was built, or from a copy the user owns, keeps everything
// beside its executable. An installed one cannot write there. It keeps the files it writes in
// the user's data directory, the per-user store that the system gives programs installed in a
// read-only place.
// Failures: a FileError with the system's text, from CreateWritableFilesDir alone; finding a place
// never fails.
#include <string>

namespace qrv {

// The name of the per-user data directory and of the installed read-only data directory.
inline constexpr char kDataDirName[] = "qrv750-upload";

struct WritableFiles {
  std::string dir;       // with a trailing '/'
  bool perUser = false;  // the user's data directory, created on first use
};

// programDir itself when this user may write into it and it is not an installed program's
// directory: one beside <programDir>../share/qrv750-upload/, since even root keeps its files out
// of an installed bin/. Otherwise $XDG_DATA_HOME/qrv750-upload/ when XDG_DATA_HOME is an absolute
// path, else <home>/.local/share/qrv750-upload/ (HomeDir(): $HOME, or the password entry's home
// when HOME is unset).
WritableFiles WritableFilesDir(const std::string& programDir);
WritableFiles WritableFilesDir();  // for ProgramDir()

// The folder where port N is looked for as the link comN, with a trailing '/': dosdevices/ in
// the writable files' directory, the one place the uploader, fwbtool and the line window agree on.
inline std::string PortLinksDir(const WritableFiles& files) { return files.dir + "dosdevices/"; }

// The user's data directory itself, whatever the program's directory allows: for a file that
// the program cannot keep where it belongs (C:\RUVadozi.set in a root that a standard user may
// not write).
WritableFiles PerUserFiles();

// Makes the user's data directory exist, with any missing directory above it (mode 0700);
// nothing for the program's own directory. Raises FileError naming the directory when it
// cannot be made.
void CreateWritableFilesDir(const WritableFiles& files);

// The shipped read-only file `name` (the help file): beside the executable, else in the
// installed <prefix>/share/qrv750-upload/ (prefix being the executable's directory's parent),
// each found case-blind; the path beside the executable when neither has it.
std::string ProgramDataFile(const std::string& name, const std::string& programDir);
std::string ProgramDataFile(const std::string& name);  // for ProgramDir()

}  // namespace qrv
