// fwbtool info: lists a block upload file and checks it as the uploader does before sending a
// ready file: each block's checksum, the addresses, the trailer and the image sum it should carry.
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "Options.h"
#include "convert/FirmwareNames.h"
#include "convert/UploadFileCheck.h"
#include "platform/BinaryFile.h"

namespace fwbtool {

const char* const InfoUsage =
    "  info FILE.fwb     list the blocks of a block upload file and check their\n"
    "                    checksums, addresses and the trailer; exit status 1 when\n"
    "                    anything does not check\n";

namespace {

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int RunInfo(const Args& args) {
  using namespace qrv;
  const CommandLine line = ReadCommandLine("info", args, {}, "fwbtool info FILE.fwb");
  if (line.exit) return *line.exit;
  if (const std::optional<int> status =
          OneFile("info", line, "the block upload file to check is needed, such as firmware.FWB", "file")) {
    return *status;
  }
  const std::string& path = line.operands.front();
  // A directory or a named pipe is said as such; a pipe's opening would wait for a writer.
  if (const std::optional<std::string> refusal = NotAFirmwareFile(path)) throw std::runtime_error(*refusal);
  BinaryFile file;
  file.open(path, BinaryFile::Mode::Read);
  const std::int64_t size = file.size();
  Printf(stdout, "%s: %" PRId64 " bytes, %s and a tail of %" PRId64 " bytes\n", path.c_str(), size,
              Plural(size / UploadBlockSize, "block", "blocks").c_str(), size % UploadBlockSize);

  // The same check the uploader makes before it sends a ready file, block by block.
  const UploadFileFindings f = CheckUploadFile(file, [](const UploadBlock& block, const BlockFindings& b) {
    char checksum[64];
    if (b.checksumGood()) {
      std::snprintf(checksum, sizeof checksum, "checksum %02X good", b.storedChecksum);
    } else {
      std::snprintf(checksum, sizeof checksum, "checksum %02X bad (computed %02X)", b.storedChecksum,
                    b.computedChecksum);
    }
    std::string notes;
    if (b.addressFault) notes += ", " + *b.addressFault;
    if (b.blank) notes += ", blank block";
    Printf(stdout, "%6" PRId64 "  %s  %s%s\n", b.index, PrintableText(block.data(), AddressTextSize).c_str(), checksum,
                notes.c_str());
  });
  file.close();

  const std::string tailText =
      PrintableText(reinterpret_cast<const std::uint8_t*>(f.tail.data()), f.tail.size());
  if (f.tooManyBlocks) {
    // Judged by its size: neither its blocks nor its tail were read.
  } else if (f.badTail) {
    Printf(stdout, "tail: %s (%zu bytes, the trailer should be 4)\n", tailText.c_str(), f.tail.size());
    Printf(stdout, "image sum from the blocks: %s\n", f.imageSum.c_str());
  } else {
    Printf(stdout, "trailer: %s\n", tailText.c_str());
    Printf(stdout, "image sum from the blocks: %s (%s)\n", f.imageSum.c_str(),
                f.trailerMismatch ? "trailer does not match" : "trailer matches");
  }

  std::string summary = Plural(f.blocks, "block", "blocks");
  if (!f.anyFinding()) {
    Printf(stdout, "OK: %s, every check passed\n", summary.c_str());
    return ExitOk;
  }
  if (f.badChecksums) summary += ", " + Plural(f.badChecksums, "bad checksum", "bad checksums");
  if (f.badAddresses) summary += ", " + Plural(f.badAddresses, "bad address", "bad addresses");
  if (f.blankBlocks) summary += ", " + Plural(f.blankBlocks, "blank block", "blank blocks");
  if (f.tooManyBlocks) summary += ", more blocks than the image holds";
  if (f.badTail) summary += ", tail not the 4-byte trailer";
  if (f.trailerMismatch) summary += ", trailer does not match the image sum";
  Printf(stdout, "FAILED: %s\n", summary.c_str());
  if (f.firstFault) Printf(stdout, "first fault: %s\n", f.firstFault->c_str());
  return ExitFailed;
}

}  // namespace fwbtool
