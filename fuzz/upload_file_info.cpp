// Any bytes as a block upload file through `fwbtool info`: a listing and a verdict, or a
// clear FileError, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Commands.h"
#include "FuzzFiles.h"
#include "Options.h"
#include "platform/FileError.h"

// The command table lives beside main(), which a fuzzer cannot link. The one argument here is a
// file's path, so asking for help would be a fault of the option reader.
int fwbtool::PrintCommandHelp(const std::string&) { __builtin_trap(); }

// The listing itself is of no interest here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = (qrv::fuzz::ScratchDir() / "input.fwb").string();
  qrv::fuzz::WriteInput(path, data, size);
  try {
    const int status = fwbtool::RunInfo({path});
    if (status != fwbtool::ExitOk && status != fwbtool::ExitFailed) __builtin_trap();
  } catch (const qrv::FileError&) {
  }
  return 0;
}
