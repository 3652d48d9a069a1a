#include "platform/WholeFile.h"

#include <cstdio>
#include <random>

#include "platform/FileError.h"
#include "platform/Paths.h"

namespace qrv {

std::string CreateTemporaryBeside(const std::string& path, BinaryFile& file) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0;; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    const std::string name = path + suffix;
    try {
      file.open(name, BinaryFile::Mode::CreateNew);
      return name;
    } catch (const FileError& e) {
      // Another writer's temporary file, or something planted there: never touched, another name.
      if (!NameTaken(e) || attempt == 99) throw;
    }
  }
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  BinaryFile file;
  const std::string temporary = CreateTemporaryBeside(path, file);
  try {
    file.write(bytes.data(), bytes.size());
    file.sync();
    file.close();
    MoveOver(temporary, path);
  } catch (...) {
    file = BinaryFile();
    RemoveFile(temporary);
    throw;
  }
}

}  // namespace qrv
