// fwbtool convert: the steps the window runs for a chosen firmware file, with the same names.
#include <cerrno>
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "Console.h"
#include "convert/FirmwareNames.h"
#include "convert/ImageFile.h"
#include "convert/UploadFile.h"
#include "convert/UploadFileCheck.h"
#include "platform/BinaryFile.h"
#include "platform/FileError.h"
#include "platform/Paths.h"

namespace fwbtool {

const char* const ConvertUsage =
    "  convert FILE      make the block upload file for FILE: Intel HEX (.hex, .h86,\n"
    "                    .mcs, .ihex, .ihx) goes through the image file NAME.BIN to\n"
    "                    NAME.FWB, an image file (.bin) to NAME.FWB; for a block\n"
    "                    upload file (.fwb) it prints the block count\n";

int RunConvert(const Args& args) {
  using namespace qrv;
  if (args.size() != 1) {
    Printf(stderr, "usage: fwbtool convert FILE\n");
    return ExitUsage;
  }
  const std::string& chosenFileName = args[0];
  if (const std::optional<std::string> refusal = NotAFirmwareFile(chosenFileName)) {
    ReportError(*refusal);
    return ExitFailed;
  }
  // The window accepts only a chosen file that exists.
  if (!FileExists(chosenFileName)) throw FileError::fromErrno(ENOENT, chosenFileName);

  const FirmwareNames names = NamesForChosenFile(chosenFileName, ExtensionRule::LastDot);
  FileBeside madeImage;
  BinaryFile chosenImage;
  FileBeside upload;
  BinaryFile* image = &chosenImage;
  int blockCount = 0;
  switch (names.kind) {
    case FirmwareKind::IntelHex: {
      Printf(stdout, "Image file: %s\n", names.imagePath.c_str());
      MakeBlankImage(names.imagePath, madeImage);
      image = &madeImage.file();
      try {
        const HexImport imported = ImportIntelHex(chosenFileName, *image);
        if (imported.bytesBeyondImage > 0) ReportError(BeyondImageWarning(chosenFileName, imported.bytesBeyondImage));
      } catch (const ConvertError& e) {
        ReportError(e.what());
        return ExitFailed;
      }
      break;
    }
    case FirmwareKind::Image: {
      const std::string imagePath = ImageFileToOpen(chosenFileName, names);
      Printf(stdout, "Image file: %s\n", imagePath.c_str());
      chosenImage.open(imagePath, BinaryFile::Mode::Read);
      break;
    }
    case FirmwareKind::UploadFile: {
      // The count of a file the uploader would refuse would mislead: the same check first.
      BinaryFile ready;
      ready.open(names.uploadPath, BinaryFile::Mode::Read);
      const UploadFileFindings f = CheckUploadFile(ready);
      ready.close();
      if (!f.fitForUpload()) {
        ReportError(DamagedFileText(names.uploadPath, f));
        return ExitFailed;
      }
      Printf(stdout, "Block upload file: %s\nBlocks: %lld\n", names.uploadPath.c_str(), static_cast<long long>(f.blocks));
      return ExitOk;
    }
    case FirmwareKind::Unknown:
      ReportError("Unexpected file extension (" + names.chosenExtension + "), choose another file");
      return ExitFailed;
  }

  CreateUploadFile(names.uploadPath, upload);
  const std::string imageSum = BuildUploadFile(*image, upload.file(), blockCount);
  // Both files in place only now that both are whole; a failure before leaves those of that
  // name as they were.
  chosenImage.close();
  if (madeImage.pending()) madeImage.putInPlace();
  upload.putInPlace();
  Printf(stdout, "Block upload file: %s\nBlocks: %d\n", names.uploadPath.c_str(), blockCount);
  Printf(stdout, "Data file conversion complete, chksums: %s\n", imageSum.c_str());
  return ExitOk;
}

}  // namespace fwbtool
