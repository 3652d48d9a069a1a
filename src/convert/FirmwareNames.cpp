#include "FirmwareNames.h"

#include <strings.h>

#include "platform/AsciiText.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/WholeFile.h"

namespace qrv {

namespace {

FirmwareKind kindOf(const std::string& extension, ExtensionRule rule) {
  if (extension == "MCS" || extension == "H86" || extension == "HEX") return FirmwareKind::IntelHex;
  if (rule == ExtensionRule::LastDot && (extension == "IHEX" || extension == "IHX")) return FirmwareKind::IntelHex;
  if (extension == "BIN") return FirmwareKind::Image;
  if (extension == "FWB") return FirmwareKind::UploadFile;
  return FirmwareKind::Unknown;
}

// Where the file's own name starts: after the last separator of either platform, so that a
// typed C:\Users\john.doe\fw.hex is read by fw.hex alone wherever the names come from.
std::size_t NameStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace

FirmwareNames NamesForChosenFile(const std::string& chosenFileName, ExtensionRule rule) {
  // Only the file name itself is cut at its dot: a dot in a directory name must not turn
  // /home/u/my.dir/fw.hex into an image written at /home/u/my.BIN.
  const std::size_t baseStart = NameStart(chosenFileName);
  const std::string directory = chosenFileName.substr(0, baseStart);
  const std::string base = chosenFileName.substr(baseStart);

  FirmwareNames names;
  const auto dot = rule == ExtensionRule::FirstDot ? base.find('.') : base.rfind('.');
  if (dot == std::string::npos) {
    if (rule == ExtensionRule::FirstDot) {
      names.chosenExtension = AsciiUpper(base.substr(0, 3));
      names.nameStem = directory;
    } else {
      names.nameStem = chosenFileName;
    }
  } else {
    names.chosenExtension =
        AsciiUpper(rule == ExtensionRule::FirstDot ? base.substr(dot + 1, 3) : base.substr(dot + 1));
    names.nameStem = directory + base.substr(0, dot);
  }
  names.kind = kindOf(names.chosenExtension, rule);
  names.imagePath = names.nameStem + ".BIN";
  names.uploadPath =
      names.kind == FirmwareKind::UploadFile ? chosenFileName : names.nameStem + ".FWB";
  return names;
}

std::string ImageFileToOpen(const std::string& chosenFileName, const FirmwareNames& names) {
  const std::size_t stem = names.nameStem.size();
  if (chosenFileName.size() == stem + 4 && ::strcasecmp(chosenFileName.c_str() + stem, ".bin") == 0) {
    return chosenFileName;
  }
  return ResolveCaseBlind(names.imagePath);
}

std::optional<std::string> NotAFirmwareFile(const std::string& path) {
  switch (KindOfEntry(path)) {
    case EntryKind::Missing:
    case EntryKind::File: return std::nullopt;
    case EntryKind::Directory: return path + " is a directory, not a firmware file";
    case EntryKind::Fifo: return path + " is a named pipe (FIFO), not a firmware file";
    case EntryKind::Other: break;
  }
  return path + " is a device or socket, not a firmware file";
}

FileBeside::~FileBeside() { discard(); }

void FileBeside::create(const std::string& path) {
  discard();
  path_ = path;
  // Replacing a file that may not be written (read-only, held by another program) is refused
  // as writing it was: the file is that file's own matter.
  if (KindOfEntry(path) != EntryKind::Missing) {
    BinaryFile existing;
    existing.open(path, BinaryFile::Mode::ReadWrite);
  }
  try {
    temporary_ = CreateTemporaryBeside(path, file_);
    file_.nameInErrors(path);
  } catch (const FileError& e) {
    // The error is the file's, not its temporary name's: the operator knows only the file.
    const FileError named(e.text(), path, e.code());
    // Access denied for a new entry: the folder refused it.
    if (e.text() != "File access denied") throw named;
    throw FileError(named, "Preparing the firmware writes beside it, and its folder " + FullFolderOf(path) +
                               " may not be written: copy the firmware to a folder you may write and choose it there");
  }
}

void FileBeside::putInPlace() {
  try {
    file_.close();
    // Not synced first: the block upload file is checked whole before every upload, and syncing
    // both files would nearly double a conversion's time. The rename alone keeps a failed or
    // killed conversion from leaving a half file under the name.
    MoveOver(temporary_, path_);
    temporary_.clear();
  } catch (...) {
    discard();
    throw;
  }
}

void FileBeside::discard() noexcept {
  if (temporary_.empty()) return;
  file_ = BinaryFile();
  RemoveFile(temporary_);
  temporary_.clear();
}

}  // namespace qrv
