#include "FirmwareNames.h"

#include <strings.h>

#include "platform/AsciiText.h"
#include "platform/FileError.h"
#include "platform/Paths.h"

namespace qrv {

namespace {
FirmwareKind kindOf(const std::string& extension) {
  if (extension == "MCS" || extension == "H86" || extension == "HEX") return FirmwareKind::IntelHex;
  if (extension == "BIN") return FirmwareKind::Image;
  if (extension == "FWB") return FirmwareKind::UploadFile;
  return FirmwareKind::Unknown;
}
}  // namespace

FirmwareNames NamesForChosenFile(const std::string& chosenFileName) {
  // Only the file name itself is cut at its first dot: a dot in a directory name must not
  // turn /home/u/my.dir/fw.hex into an image written at /home/u/my.BIN.
  const auto slash = chosenFileName.rfind('/');
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string directory = chosenFileName.substr(0, baseStart);
  const std::string base = chosenFileName.substr(baseStart);

  FirmwareNames names;
  const auto dot = base.find('.');
  if (dot == std::string::npos) {
    names.chosenExtension = AsciiUpper(base.substr(0, 3));
    names.nameStem = directory;
  } else {
    names.chosenExtension = AsciiUpper(base.substr(dot + 1, 3));
    names.nameStem = directory + base.substr(0, dot);
  }
  names.kind = kindOf(names.chosenExtension);
  names.imagePath = names.nameStem + ".BIN";
  names.uploadPath =
      names.kind == FirmwareKind::UploadFile ? chosenFileName : names.nameStem + ".FWB";
  return names;
}

std::string ImageFileToOpen(const std::string& chosenFileName, const FirmwareNames& names) {
  const std::size_t slash = chosenFileName.rfind('/');
  const std::size_t dot = chosenFileName.find('.', slash == std::string::npos ? 0 : slash + 1);
  if (dot != std::string::npos && ::strcasecmp(chosenFileName.c_str() + dot, ".bin") == 0) {
    return chosenFileName;
  }
  return ResolveCaseBlind(names.imagePath);
}

void CreateBesideFirmware(const std::string& path, BinaryFile& file) {
  try {
    file.open(path, BinaryFile::Mode::CreateReadWrite);
  } catch (const FileError& e) {
    // Access denied for a name where nothing is yet: the folder refused a new entry. A file
    // that is there and refuses (read-only, in use) is the file's own matter.
    if (e.text() != "File access denied" || FileExists(path) || DirectoryExists(path)) throw;
    throw FileError(e, "Preparing the firmware writes beside it, and its folder " + FullFolderOf(path) +
                           " may not be written: copy the firmware to a folder you may write and choose it there");
  }
}

}  // namespace qrv
