#pragma once
// How a chosen firmware file name gives the extension that selects the conversion and the
// names of the image and block upload files made beside it.
#include <string>

#include "platform/BinaryFile.h"

namespace qrv {

enum class FirmwareKind { IntelHex, Image, UploadFile, Unknown };

struct FirmwareNames {
  // Both are taken from the file name after the last '/': a dot in a directory name does not
  // count, and the directory stays part of the stem.
  std::string chosenExtension;  // up to three characters after the first ".", upper case;
                                // without a ".", the first three characters
  std::string nameStem;         // before the first "." (only the directory without a ".")
  std::string imagePath;        // nameStem + ".BIN"
  std::string uploadPath;       // nameStem + ".FWB", or the chosen name for a block upload file
  FirmwareKind kind = FirmwareKind::Unknown;
};

FirmwareNames NamesForChosenFile(const std::string& chosenFileName);

// The image file that a chosen image file stands for, for every caller that opens it. Where
// names do not tell upper from lower case, NameStem.BIN is the chosen file itself when its
// extension is just "bin"; taking the chosen file then avoids picking up another NameStem.BIN
// beside it (fw.BIN next to a chosen fw.bin, or one left by converting fw.hex). Otherwise
// NameStem.BIN is looked up without regard to case.
std::string ImageFileToOpen(const std::string& chosenFileName, const FirmwareNames& names);

// Creates (or replaces) a file that preparing the firmware makes beside it (the image file, the
// block upload file) and leaves it open for reading and writing. When the firmware's folder
// refuses the new file, the error names that folder and what to do, since the operator chose
// only the firmware and may not know that anything is written next to it.
void CreateBesideFirmware(const std::string& path, BinaryFile& file);

}  // namespace qrv
