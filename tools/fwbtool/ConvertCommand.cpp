// fwbtool convert: the conversion the window runs for a chosen firmware file, whole, with the
// same names.
#include <cstdio>

#include "Commands.h"
#include "Console.h"
#include "convert/Conversion.h"
#include "convert/ImageFile.h"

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
  Converted converted;
  try {
    converted = Convert(chosenFileName, ExtensionRule::LastDot);
  } catch (const ConvertError& e) {
    ReportError(e.what());
    return ExitFailed;
  }
  if (converted.imageFile.empty()) {
    Printf(stdout, "Block upload file: %s\nBlocks: %d\n", converted.uploadFile.c_str(), converted.blockCount);
    return ExitOk;
  }
  Printf(stdout, "Image file: %s\n", converted.imageFile.c_str());
  if (converted.bytesBeyondImage > 0) ReportError(BeyondImageWarning(chosenFileName, converted.bytesBeyondImage));
  Printf(stdout, "Block upload file: %s\nBlocks: %d\n", converted.uploadFile.c_str(), converted.blockCount);
  Printf(stdout, "%s\n", ConversionCompleteText(converted.imageSum).c_str());
  return ExitOk;
}

}  // namespace fwbtool
