/*
 * Turns a chosen firmware file into a block upload file, either one step at a time through
 * Conversion or whole through Convert. The steps share two pending files and one result, so they
 * must run in the declared order after begin. The made files stay under temporary names until
 * putInPlace, so an error in an earlier step leaves the existing files untouched.
 */
#include "Conversion.h"

#include <cerrno>
#include <optional>

#include "convert/ImageFile.h"
#include "convert/UploadFile.h"
#include "convert/UploadFileCheck.h"
#include "platform/FileError.h"
#include "platform/Paths.h"

namespace qrv {

// Discarding first matters beyond tidiness: buildUpload prefers a pending made image, so one left
// from an earlier Intel HEX run would be read instead of the newly chosen image.
void Conversion::begin(const std::string& chosenFileName, const FirmwareNames& names) {
  discard();
  chosenFileName_ = chosenFileName;
  names_ = names;
  result_ = {};
  result_.uploadFile = names.uploadPath;
  result_.imageFile = names.imagePath;
  if (names.kind != FirmwareKind::Image) return;
  // Replaces the derived name with the path really opened: for a chosen fw.bin the result says
  // fw.bin, not fw.BIN.
  result_.imageFile = ImageFileToOpen(chosenFileName, names);
  chosenImage_.open(result_.imageFile, BinaryFile::Mode::Read);
}

void Conversion::makeBlankImage() { MakeBlankImage(names_.imagePath, madeImage_); }

// Writes into the image that makeBlankImage left open, so that step must come first.
void Conversion::importHex() {
  result_.bytesBeyondImage = ImportIntelHex(chosenFileName_, madeImage_.file()).bytesBeyondImage;
}

void Conversion::createUpload() { CreateUploadFile(names_.uploadPath, madeUpload_); }

void Conversion::buildUpload() {
  BinaryFile& image = madeImage_.pending() ? madeImage_.file() : chosenImage_;
  result_.imageSum = BuildUploadFile(image, madeUpload_.file(), result_.blockCount);
}

void Conversion::putInPlace() {
  // Closed first: Windows renames no file over one that is open.
  chosenImage_.close();
  // Nothing is pending here when an image file was chosen; that file is only read and keeps its
  // place.
  if (madeImage_.pending()) madeImage_.putInPlace();
  madeUpload_.putInPlace();
}

void Conversion::discard() noexcept {
  madeImage_.discard();
  madeUpload_.discard();
  chosenImage_ = BinaryFile();
}

Converted Convert(const std::string& chosenFileName, ExtensionRule rule) {
  // Before it is opened: a named pipe's opening would wait for a writer.
  if (const std::optional<std::string> refusal = NotAFirmwareFile(chosenFileName)) throw ConvertError(*refusal);
  // Comes before the extension is judged, so a missing fw.xyz is reported as not found rather than
  // as an unexpected extension.
  if (!FileExists(chosenFileName)) throw FileError::fromErrno(ENOENT, chosenFileName);
  const FirmwareNames names = NamesForChosenFile(chosenFileName, rule);
  switch (names.kind) {
    case FirmwareKind::IntelHex:
    case FirmwareKind::Image: break;
    case FirmwareKind::UploadFile: {
      BinaryFile ready;
      ready.open(names.uploadPath, BinaryFile::Mode::Read);
      const UploadFileFindings f = CheckedUploadFile(ready, names.uploadPath);
      Converted taken;
      taken.uploadFile = names.uploadPath;
      taken.imageSum = f.imageSum;
      taken.blockCount = static_cast<int>(f.blocks);
      return taken;
    }
    case FirmwareKind::Unknown: throw ConvertError(UnknownExtensionText(names.chosenExtension));
  }
  // Local, so an exception from any step below removes the temporary files as it unwinds.
  Conversion conversion;
  conversion.begin(chosenFileName, names);
  if (names.kind == FirmwareKind::IntelHex) {
    conversion.makeBlankImage();
    conversion.importHex();
  }
  conversion.createUpload();
  conversion.buildUpload();
  conversion.putInPlace();
  return conversion.result();
}

std::string UnknownExtensionText(const std::string& chosenExtension) {
  return "Unexpected file extension (" + chosenExtension + "), choose another file";
}

std::string ConversionCompleteText(const std::string& imageSum) {
  return "Data file conversion complete, chksums: " + imageSum;
}

}  // namespace qrv
