#include "platform/WholeFile.h"

#include <cerrno>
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

namespace {

// Writes, syncs and closes the temporary file, then `place` puts it where it goes; on any failure
// (a disk that filled up meanwhile) the temporary file is removed, so no half file is left.
template <typename Place>
auto WriteThenPlace(BinaryFile& file, const std::string& temporary, const std::string& bytes, Place place) {
  try {
    file.write(bytes.data(), bytes.size());
    file.sync();
    file.close();
    return place();
  } catch (...) {
    file = BinaryFile();
    RemoveFile(temporary);
    throw;
  }
}

}  // namespace

void PutInPlace(BinaryFile& file, const std::string& temporary, const std::string& path, const std::string& bytes) {
  WriteThenPlace(file, temporary, bytes, [&] { MoveOver(temporary, path); });
}

std::string PutAtFreeName(BinaryFile& file, const std::string& temporary, const std::string& path,
                          const std::string& bytes) {
  return WriteThenPlace(file, temporary, bytes, [&] {
    const std::size_t leaf = path.find_last_of("/\\") + 1;
    const std::size_t dot = path.rfind('.');
    const std::size_t cut = dot == std::string::npos || dot < leaf ? path.size() : dot;
    for (int n = 1;; ++n) {
      const std::string name = n == 1 ? path : path.substr(0, cut) + "-" + std::to_string(n) + path.substr(cut);
      if (MoveToFreeName(temporary, name)) return name;
      if (n == 10000) throw FileError::fromErrno(EEXIST, path);
    }
  });
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  BinaryFile file;
  const std::string temporary = CreateTemporaryBeside(path, file);
  PutInPlace(file, temporary, path, bytes);
}

}  // namespace qrv
