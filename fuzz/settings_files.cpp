// Any bytes as the comms settings file and as the data-directory file: a defined selection and
// an existing start directory, a report at most, never a crash or a hang.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzFiles.h"
#include "settings/CommsSettings.h"
#include "settings/DataFilesDir.h"

namespace {
const std::filesystem::path& Home() {
  static const std::filesystem::path home = [] {
    auto dir = qrv::fuzz::ScratchDir() / "home";
    std::filesystem::create_directories(dir / "fw" / "v2");
    return dir;
  }();
  return home;
}
}  // namespace

// The data-directory file lives in the home directory: a scratch one, with a directory or two
// for stored names to find.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return ::setenv("HOME", Home().c_str(), 1) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto programDir = qrv::fuzz::ScratchDir();
  qrv::fuzz::WriteInput(programDir / "commsUP.txt", data, size);
  qrv::fuzz::WriteInput(Home() / "RUVadozi.set", data, size);
  const auto ignore = [](const std::string&) {};

  qrv::CommsSettings comms(programDir.string() + "/", ignore);
  const qrv::CommsSelection selection = comms.ReadCommsSettings();
  const auto& ports = qrv::CommPortItems();
  if (!selection.commPortText.empty() &&
      std::find(ports.begin(), ports.end(), selection.commPortText) == ports.end())
    __builtin_trap();
  if (selection.baudRateText != "38400" || comms.LoadedCommPort() != selection.commPortText) __builtin_trap();

  qrv::DataFilesDir dataDir(ignore);
  const std::string start = dataDir.ReadDataFilesDir();
  std::error_code ec;
  if (start.empty() || !std::filesystem::is_directory(start, ec)) __builtin_trap();
  return 0;
}
