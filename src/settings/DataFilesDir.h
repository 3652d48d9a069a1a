#pragma once
// The data-directory file "C:\RUVadozi.set" (the home directory's RUVadozi.set): the
// directory from which a firmware file was last accepted, as one upper-case DOS-form line.
#include <string>

#include "settings/SettingsFile.h"

namespace qrv {

class DataFilesDir {
public:
  // report shows a file that cannot be read or written.
  explicit DataFilesDir(SettingsReport report);

  // The file chooser's start directory as a Linux path, never empty: the stored directory
  // when its first line names one on drive C that still exists (found case-blind, so a
  // stored "C:\FW\V2" finds $HOME/fw/v2), else the home directory. A file that cannot be
  // read is reported and gives the home directory.
  std::string ReadDataFilesDir();

  // Stores linuxDir in DOS form, upper case, ended by CR LF; a directory on another drive
  // is stored as "C:\". A failure is reported, never thrown.
  void SaveDataFilesDir(const std::string& linuxDir);

private:
  SettingsReport report_;
};

}  // namespace qrv
