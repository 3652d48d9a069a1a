#include "CaptureFile.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "platform/FileError.h"
#include "platform/Paths.h"

namespace qrv {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kBytesPerDumpLine = 64;

void AppendHex(std::string& text, std::uint8_t byte) {
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0x0F];
}

}  // namespace

std::optional<std::string> CaptureFile::PlaceRefusal(const std::string& path) {
  const std::string existing = ResolveCaseBlind(path);
  std::error_code error;
  const auto status = std::filesystem::symlink_status(Utf8Path(existing), error);
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  // What else open() refuses (a directory there, a FIFO) costs the run its capture, not its upload.
  if (IsLink(existing)) return OwnFileRefusal(existing, OwnFileFault::Link).what();
  if (std::filesystem::is_regular_file(status) && !OwnedByMe(existing)) {
    return OwnFileRefusal(existing, OwnFileFault::AnotherUsers).what();
  }
  return std::nullopt;
}

CaptureFile::CaptureFile(Hooks hooks) : hooks_(std::move(hooks)) {}

CaptureFile::~CaptureFile() { releaseFile(); }

std::string CaptureFile::CaptureTimestamp() const { return qrv::CaptureTimestamp(hooks_.clock(), hooks_.timeFormat); }

void CaptureFile::WriteCaptureLine(const std::string& text, const std::string& tag) {
  if (!on_) return;
  try {
    std::string tagged = EscapeCaptureText(tag + text);
    if (tagged.empty() || tagged == lastLine_) return;
    const std::string line = CaptureTimestamp() + tagged + "\r\n";
    file_.write(line.data(), line.size());
    lastLine_ = std::move(tagged);
  } catch (const std::exception& e) {
    failed(e.what());
  }
}

void CaptureFile::DumpBlock(const UploadBlock& block) {
  if (!on_) return;
  std::string info = "  addr ";
  info.append(block.begin(), block.begin() + AddressTextSize);
  info += "  cksm ";
  AppendHex(info, block[UploadBlockSize - 1]);
  WriteCaptureLine(info, "[info  ]");

  for (int offset = 0; offset < BlockDataSize; offset += kBytesPerDumpLine) {
    std::string data;
    data.reserve(2 * kBytesPerDumpLine);
    for (int i = 0; i < kBytesPerDumpLine; ++i) AppendHex(data, block[AddressTextSize + offset + i]);
    WriteCaptureLine(data, offset == 0 ? "[B000->]" : "[B" + std::to_string(offset) + "->]");
  }
}

void CaptureFile::ToggleCapture() {
  if (!on_) {
    open();
    return;
  }
  const std::string failure = closeFile();
  show(false);
  if (!failure.empty()) report(failure);
}

void CaptureFile::StopCapture() {
  if (!on_) return;
  const std::string failure = closeFile();
  if (!failure.empty()) report(failure);
}

void CaptureFile::open() {
  const std::string exactPath = hooks_.programDir + hooks_.fileName;
  try {
    if (hooks_.makeDir) hooks_.makeDir();
    // An existing capture file is found without regard to case and added to; a new one is
    // created under the exact name. Either must be this user's own file: a link planted there
    // (in a folder others may write to) is never followed.
    const std::string existing = ResolveCaseBlind(exactPath);
    const std::string path = FileExists(existing) || IsLink(existing) ? existing : exactPath;
    file_.open(path, BinaryFile::Mode::OwnFile);
    file_.seek(file_.size());
    // Another program that keeps this capture file open for writing (a second uploader, or
    // fwbtool capturing beside it) would interleave its lines with ours. The first one to switch
    // capture on holds the file; the second is refused as a file in use.
    lock_.Acquire(path);
    static constexpr char kStart[] = "[start]\r\n";
    file_.write(kStart, sizeof kStart - 1);
  } catch (const std::exception& e) {
    releaseFile();
    report(e.what());
    return;
  }
  on_ = true;
  show(true);
}

std::string CaptureFile::closeFile() {
  on_ = false;
  std::string failure;
  try {
    file_.close();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  releaseFile();
  return failure;
}

void CaptureFile::failed(const std::string& text) {
  on_ = false;
  releaseFile();
  show(false);
  report(text);
}

void CaptureFile::releaseFile() noexcept {
  file_ = BinaryFile{};  // closes without checking: the failure is reported already
  lock_.Release();
}

void CaptureFile::show(bool on) {
  caption_ = on ? kDisableCaption : kEnableCaption;
  label_ = on ? "Enabled" : "Disabled";
  if (hooks_.changed) hooks_.changed();
}

void CaptureFile::report(const std::string& text) {
  if (hooks_.errorBox) hooks_.errorBox(text);
}

}  // namespace qrv
