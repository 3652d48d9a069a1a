#include "platform/WholeFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "platform/FileError.h"
#include "platform/Paths.h"

namespace qrv {

namespace {

// FNV-1a: a short, stable digest of the host's name for file names.
std::string Digest(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
  return digits;
}

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  for (std::size_t from = 0;;) {
    const std::size_t dash = text.find('-', from);
    fields.push_back(text.substr(from, dash - from));
    if (dash == std::string::npos) return fields;
    from = dash + 1;
  }
}

std::optional<unsigned long long> Number(const std::string& text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(text);
}

// "<tag>-<8 hex digits>", as the names of temporary files and private folders end, gives the
// tag of its maker.
std::optional<std::string> TagOf(const std::string& tagged) {
  const std::size_t dash = tagged.rfind('-');
  if (dash == std::string::npos || tagged.size() - dash - 1 != 8 ||
      tagged.find_first_not_of("0123456789abcdef", dash + 1) != std::string::npos) {
    return std::nullopt;
  }
  return tagged.substr(0, dash);
}

// Whether `entry` is this user's own, not a link, and of the kind asked for.
bool OwnLeftover(const std::filesystem::directory_entry& entry, std::filesystem::file_type kind) {
  std::error_code error;
  const std::string path = Utf8Name(entry.path());
  return entry.symlink_status(error).type() == kind && !error && !IsLink(path) && OwnedByMe(path);
}

// Each entry of `folder` (quietly nothing where it cannot be read).
template <typename Each>
void ForEachEntry(const std::filesystem::path& folder, Each each) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) each(*it);
}

// Removes the temporary files beside `path` whose maker has ended.
void RemoveEndedTemporaries(const std::string& path) {
  const std::filesystem::path folder = Utf8Path(FullFolderOf(path));
  ForEachEntry(folder, [](const std::filesystem::directory_entry& entry) {
    const std::string leaf = Utf8Name(entry.path().filename());
    if (!leaf.ends_with(".tmp")) return;
    const std::string stem = leaf.substr(0, leaf.size() - 4);
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string::npos) return;
    const std::optional<std::string> tag = TagOf(stem.substr(dot + 1));
    if (!tag || !MakerEnded(*tag) || !OwnLeftover(entry, std::filesystem::file_type::regular)) return;
    RemoveFile(Utf8Name(entry.path()));
  });
}

}  // namespace

std::string MakerTag(const Maker& maker) {
  return Digest(maker.host) + "-" + maker.boot + "-" + std::to_string(maker.pid) + "-" + std::to_string(maker.start);
}

bool MakerEnded(const std::string& tag) {
  const std::vector<std::string> fields = Fields(tag);
  if (fields.size() != 4) return false;
  const std::optional<unsigned long long> pid = Number(fields[2]);
  const std::optional<unsigned long long> start = Number(fields[3]);
  if (!pid || !start || fields[0] != Digest(ThisMaker().host)) return false;
  return MakerEnded(Maker{{}, fields[1], *pid, *start});
}

void RemoveEndedPrivateFolders(const std::string& folder) {
  ForEachEntry(Utf8Path(folder), [](const std::filesystem::directory_entry& entry) {
    const std::string leaf = Utf8Name(entry.path().filename());
    if (!leaf.starts_with(kPrivateFolderPrefix)) return;
    const std::optional<std::string> tag = TagOf(leaf.substr(std::string(kPrivateFolderPrefix).size()));
    if (!tag || !MakerEnded(*tag) || !OwnLeftover(entry, std::filesystem::file_type::directory)) return;
    std::error_code error;
    std::filesystem::remove_all(entry.path(), error);
  });
}

std::string CreateTemporaryBeside(const std::string& path, BinaryFile& file) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  RemoveEndedTemporaries(path);
  const std::string tag = MakerTag(ThisMaker());
  for (int attempt = 0;; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%08llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    const std::string name = path + "." + tag + suffix;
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
