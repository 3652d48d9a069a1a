#include "line/RunFiles.h"

#include <filesystem>
#include <utility>

#include "convert/Conversion.h"
#include "convert/FirmwareNames.h"
#include "convert/ImageFile.h"
#include "convert/UploadFileCheck.h"
#include "line/FileDigest.h"
#include "line/Shown.h"
#include "platform/AsciiText.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/WholeFile.h"
#include "sequencer/TimeTexts.h"

namespace qrv {

bool SameFile(const std::string& report, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path existing = Utf8Path(ResolveCaseBlind(target));
  if (fs::exists(Utf8Path(report), error) && fs::exists(existing, error)) {
    const bool same = fs::equivalent(Utf8Path(report), existing, error);
    // Devices (a port's link and what it leads to) are no regular files, which equivalent()
    // does not compare here: their resolved names below are compared instead.
    if (!error) return same;
  }
  auto absolute = [&](const std::string& name) {
    return Utf8Name(fs::weakly_canonical(fs::absolute(Utf8Path(name), error), error));
  };
  // The case-blind rule of the program's names: ASCII letters only.
  return AsciiUpper(absolute(report)) == AsciiUpper(absolute(target));
}

std::vector<std::string> FirmwareFilesOf(const std::string& file) {
  const FirmwareNames names = NamesForChosenFile(file, ExtensionRule::LastDot);
  if (names.kind == FirmwareKind::IntelHex) return {file, names.imagePath, names.uploadPath};
  if (names.kind == FirmwareKind::Image) return {file, names.uploadPath};
  return {file};
}

std::optional<std::string> ReportRefusal(const std::string& report, const std::vector<std::string>& taken) {
  std::error_code error;
  if (std::filesystem::is_directory(Utf8Path(report), error)) return "the report " + report + " is a directory";
  for (const std::string& t : taken) {
    if (SameFile(report, t)) return "the report " + report + " would replace " + t + ", which the upload reads or writes";
  }
  return std::nullopt;
}

namespace {

// A block upload file too large to be one reads as one block too many: enough for its check to
// refuse it, without reading gigabytes of a file renamed .fwb.
constexpr std::size_t kMostBytesRead = std::size_t{UploadBlockSize} * (ImageBlockCount + 1) + UploadTrailerSize;

std::string ReadAtMost(const std::string& path, std::size_t most) {
  BinaryFile file;
  file.open(ResolveCaseBlind(path), BinaryFile::Mode::Read);
  std::string bytes(most, '\0');
  bytes.resize(file.read(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace

OrRefusal<std::shared_ptr<const FirmwareSnapshot>> FirmwareSnapshot::Take(
    const std::string& file, int baud, const std::function<void(const std::string&)>& shown) {
  std::shared_ptr<FirmwareSnapshot> snapshot(new FirmwareSnapshot);
  snapshot->file_ = file;
  std::string named = file;  // the file that a file error is about
  try {
    // Before anything reads it: a named pipe would hold the run until something writes to it.
    if (const std::optional<std::string> refusal = NotAFirmwareFile(file)) return Refusal{*refusal};
    // Hashed before the conversion reads it and again after: a file that changed meanwhile is
    // not what the conversion read, and nothing is sent of it.
    const bool converted = NamesForChosenFile(file, ExtensionRule::LastDot).kind != FirmwareKind::UploadFile;
    const std::string before = converted ? FileSha256(ResolveCaseBlind(file)) : std::string();
    if (converted) {
      try {
        const Converted made = Convert(file, ExtensionRule::LastDot);
        snapshot->uploadFile_ = made.uploadFile;
        snapshot->bytesBeyondImage_ = made.bytesBeyondImage;
        shown(ConversionCompleteText(made.imageSum));
      } catch (const std::exception& e) {
        // Said as the window's box says it, whatever the file.
        return Refusal{OneLine(e.what())};
      }
    } else {
      snapshot->uploadFile_ = file;
    }
    const std::string* const uploadFile = &snapshot->uploadFile_;
    named = *uploadFile;
    const std::string bytes = ReadAtMost(*uploadFile, kMostBytesRead);
    named = file;
    if (converted && FileSha256(ResolveCaseBlind(file)) != before)
      return Refusal{file + " changed while it was converted; nothing was sent"};
    // The one copy: every later look (the check, the digest, each port's reading) is of it.
    snapshot->folder_ = CreatePrivateFolder();
    snapshot->path_ = Utf8Name(Utf8Path(snapshot->folder_) / Utf8Path(LeafOf(*uploadFile)));
    named = snapshot->path_;
    BinaryFile out;
    out.open(snapshot->path_, BinaryFile::Mode::CreateNew);
    out.write(bytes.data(), bytes.size());
    out.close();
    BinaryFile taken;
    taken.open(snapshot->path_, BinaryFile::Mode::Read);
    const UploadFileFindings findings = CheckedUploadFile(taken, *uploadFile);
    if (findings.blocks == 0) return Refusal{file + " holds no firmware: every block is blank; nothing was sent"};
    snapshot->sha256_ = FileSha256(snapshot->path_);
    snapshot->inputSha256_ = converted ? before : snapshot->sha256_;
    snapshot->imageSum_ = findings.imageSum;
    snapshot->blockCount_ = static_cast<int>(findings.blocks);
    shown(UploadWillBeText(snapshot->blockCount_, baud, DecimalSeparator()));
    if (snapshot->bytesBeyondImage_ > 0) shown(BeyondImageWarning(file, snapshot->bytesBeyondImage_));
  } catch (const FileError& e) {
    return Refusal{named + ": " + e.what()};
  } catch (const ConvertError& e) {
    return Refusal{OneLine(e.what())};
  }
  return std::shared_ptr<const FirmwareSnapshot>(std::move(snapshot));
}

FirmwareSnapshot::~FirmwareSnapshot() { removeCopy(); }

void FirmwareSnapshot::removeCopy() const noexcept {
  if (folder_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(Utf8Path(folder_), error);
}

ReportFile::ReportFile(std::string path, RunFacts facts, Placing placing)
    : path_(std::move(path)), placing_(placing), facts_(std::move(facts)) {
  if (path_.empty()) return;
  temporary_ = CreateTemporaryBeside(path_, file_);
}

ReportFile::~ReportFile() {
  if (!temporary_.empty() && !written_) {
    file_ = BinaryFile();
    RemoveFile(temporary_);
  }
}

void AddFirmwareFacts(RunFacts& facts, const FirmwareSnapshot& snapshot) {
  facts.inputSha256 = snapshot.inputSha256();
  facts.uploadFile = snapshot.uploadFile();
  facts.fileSha256 = snapshot.sha256();
  facts.imageSum = snapshot.imageSum();
  facts.blockCount = snapshot.blockCount();
}

void ReportFile::setFirmware(const FirmwareSnapshot& snapshot) {
  std::lock_guard lock(mutex_);
  AddFirmwareFacts(facts_, snapshot);
}

void ReportFile::write(const std::vector<PortResult>& results) {
  std::lock_guard lock(mutex_);
  if (path_.empty() || written_) return;
  written_ = true;
  facts_.ended = std::chrono::system_clock::now();
  const std::string json = ReportJson(facts_, results);
  if (placing_ == Placing::Replace) PutInPlace(file_, temporary_, path_, json);
  else path_ = PutAtFreeName(file_, temporary_, path_, json);
}

std::string ReportFile::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

}  // namespace qrv
