// Any HEX text into an image: a clear ConvertError or FileError, never a crash or a hang.
// The image file stays open between inputs, so an input costs its own import only.
#include <cstddef>
#include <cstdint>

#include "FuzzFiles.h"
#include "convert/FirmwareNames.h"
#include "convert/ImageFile.h"
#include "platform/FileError.h"

namespace {
struct Files {
  std::string hex = (qrv::fuzz::ScratchDir() / "input.hex").string();
  qrv::FileBeside image;  // never put in place: its temporary file is all the import needs
  Files() { qrv::MakeBlankImage((qrv::fuzz::ScratchDir() / "image.bin").string(), image); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Files files;
  qrv::fuzz::WriteInput(files.hex, data, size);
  try {
    qrv::ImportIntelHex(files.hex, files.image.file());
  } catch (const qrv::ConvertError&) {
  } catch (const qrv::FileError&) {
  }
  return 0;
}
