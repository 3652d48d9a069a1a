// fwbtool convert: the conversion the window runs for a chosen firmware file, whole, with the
// same names.
#include <cstdio>

#include "Commands.h"
#include "Console.h"
#include "Options.h"
#include "convert/Conversion.h"
#include "convert/ImageFile.h"

namespace fwbtool {

const char* const ConvertUsage =
    "  convert FILE      make the block upload file for FILE: Intel HEX (.hex, .h86,\n"
    "                    .mcs, .ihex, .ihx) goes through the image file NAME.BIN to\n"
    "                    NAME.FWB, an image file (.bin) to NAME.FWB; for a block\n"
    "                    upload file (.fwb) it prints the block count\n";

// Convert does the whole conversion; what is left here is to check the arguments, print what it
// returns and choose the exit status.
int RunConvert(const Args& args) {
  using namespace qrv;
  const CommandLine line = ReadCommandLine("convert", args, {}, "fwbtool convert FILE");
  if (line.exit) return *line.exit;
  // This has to come before front() below, which needs at least one operand.
  if (const std::optional<int> status =
          OneFile("convert", line, "the firmware file to convert is needed, such as firmware.hex")) {
    return *status;
  }
  const std::string& chosenFileName = line.operands.front();
  Converted converted;
  try {
    converted = Convert(chosenFileName, ExtensionRule::LastDot);
  } catch (const ConvertError& e) {
    // Only a ConvertError is reported here; any other exception passes on to the caller.
    ReportError(e.what());
    return ExitFailed;
  }
  // With no image file named in the result there is no image sum to print either, so the upload
  // file's name and block count are all.
  if (converted.imageFile.empty()) {
    Printf(stdout, "Block upload file: %s\nBlocks: %d\n", converted.uploadFile.c_str(), converted.blockCount);
    return ExitOk;
  }
  Printf(stdout, "Image file: %s\n", converted.imageFile.c_str());
  // Bytes beyond the image are only a warning, on stderr: the conversion still counts as done and
  // the status stays ExitOk.
  if (converted.bytesBeyondImage > 0) ReportError(BeyondImageWarning(chosenFileName, converted.bytesBeyondImage));
  Printf(stdout, "Block upload file: %s\nBlocks: %d\n", converted.uploadFile.c_str(), converted.blockCount);
  Printf(stdout, "%s\n", ConversionCompleteText(converted.imageSum).c_str());
  return ExitOk;
}

}  // namespace fwbtool
