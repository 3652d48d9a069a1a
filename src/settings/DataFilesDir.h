#pragma once
// The data-directory file "C:\RUVadozi.set" (the home directory's RUVadozi.set): the
// directory from which a firmware file was last accepted, as one upper-case DOS-form line.
// A standard user on current Windows may not create files at the root of C:, nor may a user
// whose home is read-only write it on Linux. Where that file cannot be written, the user's data
// directory keeps RUVadozi.set instead; once it does, that one is read first and written.
// Failures: shown once through SettingsReport with the system's text, never thrown; what was read
// stands.
#include <string>

#include "settings/SettingsFile.h"

namespace qrv {

class DataFilesDir {
public:
  // report shows a file that cannot be read or written.
  explicit DataFilesDir(SettingsReport report);

  // The file chooser's start directory as a Linux path, never empty. It is the directory stored
  // in RUVadozi.set: the one in the user's data directory where that exists, else
  // C:\RUVadozi.set. The stored directory counts when its first line names one on drive C that
  // still exists, found case-blind (a stored "C:\FW\V2" finds $HOME/fw/v2). Otherwise, and when
  // the file cannot be read (which is reported), it is the home directory.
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
