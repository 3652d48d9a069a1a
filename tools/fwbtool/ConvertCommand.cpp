// fwbtool convert: the steps the window runs for a chosen firmware file, with the same names.
#include <cerrno>
#include <cstdio>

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
    "                    .mcs) goes through the image file NAME.BIN to NAME.FWB, an\n"
    "                    image file (.bin) to NAME.FWB; for a block upload file\n"
    "                    (.fwb) it prints the block count\n";

// The kind found by NamesForChosenFile picks the path. Intel HEX and image files leave the switch
// with an open image and share the build steps below it; an upload file is only checked and
// counted, and returns from inside its case, so it is never rewritten.
int RunConvert(const Args& args) {
  using namespace qrv;
  if (args.size() != 1) {
    Printf(stderr, "usage: fwbtool convert FILE\n");
    return ExitUsage;
  }
  const std::string& chosenFileName = args[0];
  // The window accepts only a chosen file that exists.
  if (!FileExists(chosenFileName)) throw FileError::fromErrno(ENOENT, chosenFileName);

  const FirmwareNames names = NamesForChosenFile(chosenFileName);
  BinaryFile image;
  BinaryFile upload;
  int blockCount = 0;
  switch (names.kind) {
    case FirmwareKind::IntelHex:
      Printf(stdout, "Image file: %s\n", names.imagePath.c_str());
      // Stays outside the try: only a ConvertError from reading the HEX text is reported here
      // under the chosen file's name. That return comes before CreateUploadFile, so a HEX file
      // that fails to import never reaches the upload file.
      MakeBlankImage(names.imagePath, image);
      try {
        ImportIntelHex(chosenFileName, image);
      } catch (const ConvertError& e) {
        ReportError(chosenFileName + ": " + e.what());
        return ExitFailed;
      }
      break;
    case FirmwareKind::Image: {
      const std::string imagePath = ImageFileToOpen(chosenFileName, names);
      Printf(stdout, "Image file: %s\n", imagePath.c_str());
      image.open(imagePath, BinaryFile::Mode::Read);
      break;
    }
    case FirmwareKind::UploadFile: {
      // The count of a file the uploader would refuse would mislead: the same check first.
      upload.open(names.uploadPath, BinaryFile::Mode::Read);
      const UploadFileFindings f = CheckUploadFile(upload);
      upload.close();
      if (!f.fitForUpload()) {
        ReportError(DamagedFileText(names.uploadPath, f));
        return ExitFailed;
      }
      // The cast makes the argument match %lld whatever integer type the count has.
      Printf(stdout, "Block upload file: %s\nBlocks: %lld\n", names.uploadPath.c_str(), static_cast<long long>(f.blocks));
      return ExitOk;
    }
    case FirmwareKind::Unknown:
      ReportError("Unexpected file extension (" + names.chosenExtension + "), choose another file");
      return ExitFailed;
  }

  // Only the HEX and image cases get here. In both, image is still open: for HEX it is the same
  // object the import has just filled, so it is not opened again.
  CreateUploadFile(names.uploadPath, upload);
  const std::string imageSum = BuildUploadFile(image, upload, blockCount);
  // Closed before the success lines, so they are printed once this command has let go of the file.
  upload.close();
  Printf(stdout, "Block upload file: %s\nBlocks: %d\n", names.uploadPath.c_str(), blockCount);
  Printf(stdout, "Data file conversion complete, chksums: %s\n", imageSum.c_str());
  return ExitOk;
}

}  // namespace fwbtool
