#pragma once
// The data-directory file "C:\RUVadozi.set" (the home directory's RUVadozi.set): the
// directory from which a firmware file was last accepted, as one upper-case DOS-form line.
// A standard user on current Windows may not create files at the root of C: (nor may a user
// whose home is read-only write it on Linux): where that file cannot be written, the user's
// data directory keeps RUVadozi.set instead, and once it does it is read first and written.
// Failures: shown once through SettingsReport with the system's text, never thrown; what was read
// stands.
#include <string>

#include "settings/SettingsFile.h"

namespace qrv {

class DataFilesDir {
public:
  // report shows a file that cannot be read or written.
  explicit DataFilesDir(SettingsReport report);

  // The file chooser's start directory as a Linux path, never empty: the stored directory of
  // the user's data directory's RUVadozi.set where that exists, else of C:\RUVadozi.set,
  // when its first line names one on drive C that still exists (found case-blind, so a
  // stored "C:\FW\V2" finds $HOME/fw/v2), else the home directory. A file that cannot be
  // read is reported and gives the home directory.
  std::string ReadDataFilesDir();

  // Stores linuxDir in DOS form, upper case, ended by CR LF; a directory on another drive
  // is stored as "C:\". Where C:\RUVadozi.set cannot be written, into the user's data
  // directory (made when missing). A failure of both is reported (the first one's text),
  // never thrown.
  void SaveDataFilesDir(const std::string& linuxDir);

private:
  SettingsReport report_;
};

}  // namespace qrv
