#include "line/RunFiles.h"

#include <filesystem>
#include <utility>

#include "convert/FirmwareNames.h"
#include "convert/UploadFileCheck.h"
#include "line/Headless.h"
#include "line/Shown.h"
#include "line/Station.h"
#include "platform/AsciiText.h"
#include "platform/EventPump.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "sequencer/SequencerHooks.h"
#include "serial/TSerial.h"

namespace qrv {

std::optional<std::string> ConvertOnce(const std::string& file, int baud,
                                       const std::function<void(const std::string&)>& shown,
                                       const std::function<void(const std::string&)>& error) {
  if (NamesForChosenFile(file).kind == FirmwareKind::UploadFile) return file;
  QueuedEventPump pump;
  int errors = 0;
  auto errorBox = [&](const std::string& text) {
    ++errors;
    error(OneLine(text));
  };
  TSerial serial(pump, errorBox);  // never opened: it only lends its baud rate to the estimate
  serial.setBaudrate(baud);
  NoCapture capture;
  NoCommsSettings settings;
  GivenFile chooser(file);
  UploadSequencer seq({pump, serial, errorBox, capture, settings, chooser});
  LabelChanges changes;
  auto show = [&] {
    for (const ShownLine& line : changes.take(seq.controls())) shown(line.text);
  };
  seq.BtnChooseFileClick();
  show();
  // The conversion steps talk to no modem, so they need no clock: one tick after the other.
  for (int ticks = 0; errors == 0 && seq.SequencerState() != 0 && ticks < 100; ++ticks) {
    seq.tick();
    show();
  }
  if (errors != 0 || !seq.controls().BtnStartRun) return std::nullopt;
  return seq.Names().uploadPath;
}

std::filesystem::path Utf8Path(const std::string& name) { return std::u8string(name.begin(), name.end()); }

namespace {

// Whether the report at `report` would be the file at `target`: the same file where both exist,
// else the same name once made absolute, without regard to case, as the program finds names.
bool SameFile(const std::string& report, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path existing = Utf8Path(ResolveCaseBlind(target));
  if (fs::exists(Utf8Path(report), error) && fs::exists(existing, error)) {
    return fs::equivalent(Utf8Path(report), existing, error);
  }
  auto absolute = [&](const std::string& name) {
    const std::u8string text = fs::weakly_canonical(fs::absolute(Utf8Path(name), error), error).u8string();
    return std::string(text.begin(), text.end());
  };
  // The case-blind rule of the program's names: ASCII letters only.
  return AsciiUpper(absolute(report)) == AsciiUpper(absolute(target));
}

}  // namespace

std::optional<std::string> ReportClash(const std::string& report, const std::string& file) {
  const FirmwareNames names = NamesForChosenFile(file);
  std::vector<std::string> written;
  if (names.kind == FirmwareKind::IntelHex) written = {names.imagePath, names.uploadPath};
  if (names.kind == FirmwareKind::Image) written = {names.uploadPath};
  if (SameFile(report, file)) return file;
  for (const std::string& w : written) {
    if (SameFile(report, w)) return w;
  }
  return std::nullopt;
}

UploadFileFindings CheckBlockFile(const std::string& uploadPath) {
  BinaryFile file;
  file.open(ResolveCaseBlind(uploadPath), BinaryFile::Mode::Read);
  return CheckUploadFile(file);
}

std::string ImageSumOf(const std::string& uploadPath) {
  try {
    const UploadFileFindings findings = CheckBlockFile(uploadPath);
    return findings.fitForUpload() ? findings.imageSum : std::string();
  } catch (const FileError&) {
    return {};
  }
}

ReportFile::ReportFile(std::string path, RunFacts facts) : path_(std::move(path)), facts_(std::move(facts)) {
  if (path_.empty()) return;
  temporary_ = path_ + ".tmp";
  file_.open(temporary_, BinaryFile::Mode::CreateReadWrite);
}

ReportFile::~ReportFile() {
  if (!temporary_.empty() && !written_) {
    file_ = BinaryFile();
    std::error_code error;
    std::filesystem::remove(Utf8Path(temporary_), error);
  }
}

void ReportFile::setImageSum(const std::string& sum) {
  std::lock_guard lock(mutex_);
  facts_.imageSum = sum;
}

void ReportFile::write(const std::vector<PortResult>& results) {
  std::lock_guard lock(mutex_);
  if (path_.empty() || written_) return;
  written_ = true;
  facts_.ended = std::chrono::system_clock::now();
  const std::string json = ReportJson(facts_, results);
  file_.write(json.data(), json.size());
  file_.close();
  MoveOver(temporary_, path_);
}

}  // namespace qrv
