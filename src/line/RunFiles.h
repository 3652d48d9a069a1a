#pragma once
// The files around a line's run: the firmware converted once and taken once for every port, the
// report that must not replace a file of the run, and the report put in place whole when the run
// ends.
// Failures: a check refuses with an optional text, nothing when the run may go on, and
// FirmwareSnapshot::Take gives the snapshot or that refusal; a report file that cannot be made or
// put in place raises FileError.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "line/UploadReport.h"
#include "platform/BinaryFile.h"
#include "platform/OrRefusal.h"
#include "platform/Paths.h"

namespace qrv {

// The firmware of one run. Every port of the run, and a repeat of it, sends exactly these bytes,
// whatever happens meanwhile to the files the operator named. The block upload file (the chosen
// one, or the one converted from it) is read once into a private folder; it is checked, hashed
// and summed from that copy, which is kept until the last port that sends it has let it go.
class FirmwareSnapshot {
public:
  // Converts `file` (Convert, its kind read from its last extension; a block upload file is taken
  // as it is), then takes the block upload file. What the conversion made goes to `shown`, a line
  // at a time, and so does the warning of data beyond the flash. Refused, in one line, when it
  // cannot be sent (`file` is no file, the conversion failed, the file is damaged or unreadable,
  // it holds no block, or `file` changed while it was converted). No port is opened for a
  // firmware of no block: its upload would only erase the modem.
  static OrRefusal<std::shared_ptr<const FirmwareSnapshot>> Take(const std::string& file, int baud,
                                                                 const std::function<void(const std::string&)>& shown);
  ~FirmwareSnapshot();
  FirmwareSnapshot(const FirmwareSnapshot&) = delete;
  FirmwareSnapshot& operator=(const FirmwareSnapshot&) = delete;

  const std::string& file() const { return file_; }                // as chosen
  const std::string& inputSha256() const { return inputSha256_; }  // of `file`, as the conversion read it
  const std::string& uploadFile() const { return uploadFile_; }    // the block upload file it was taken from
  const std::string& path() const { return path_; }                // the private copy that the ports send
  const std::string& sha256() const { return sha256_; }            // of the bytes sent
  const std::string& imageSum() const { return imageSum_; }
  int blockCount() const { return blockCount_; }
  // Removes the private copy now, for a process that ends without running destructors; any
  // thread, once no port reads it any more.
  void removeCopy() const noexcept;
  std::uint64_t bytesBeyondImage() const { return bytesBeyondImage_; }

private:
  FirmwareSnapshot() = default;
  std::string file_, inputSha256_, uploadFile_, folder_, path_, sha256_, imageSum_;
  int blockCount_ = 0;
  std::uint64_t bytesBeyondImage_ = 0;
};

// `facts` with what `snapshot` says of the firmware sent: input_sha256, upload_file, file_sha256,
// image_sum and block_count, as the report and the ledger name them.
void AddFirmwareFacts(RunFacts& facts, const FirmwareSnapshot& snapshot);

// The files of FILE's run that a report must never replace: FILE itself and the image file and
// block upload file that converting it writes.
std::vector<std::string> FirmwareFilesOf(const std::string& file);

// Whether a file written at `report` (the report, the ledger) would be the file at `target`: the
// same file where both exist, else the same name once made absolute, without regard to case, as
// the program finds names.
bool SameFile(const std::string& report, const std::string& target);

// Why `report` cannot be the report's name: it is a directory, or it is (or leads to) one of
// `taken`, the files and devices of the run (the firmware's files, the capture files, every
// port's entry and device). Nothing when it may be.
std::optional<std::string> ReportRefusal(const std::string& report, const std::vector<std::string>& taken);

// The report of a run. It goes first to a new file of its own beside it, made exclusively under
// a name no other run has: neither a link planted there nor a second run writing the same report
// can take it over. That file is made before anything else happens, so that a report that cannot
// be written is known before an upload of twenty minutes, not after it. When the run ends the
// file is put in place whole, and a run that is killed leaves the previous report as it was.
// Written once, at the run's end or at a second stop request, whichever comes first. Raises
// FileError when the file cannot be made or put in place; the file beside it is then gone.
class ReportFile {
public:
  enum class Placing {
    Replace,   // the report named by the operator replaces the last run's
    FreeName,  // nothing is replaced: PATH, else PATH's stem with -2, -3, ... (the line window's
               // runs, two of which may start in the same second)
  };
  // An empty path: no report.
  ReportFile(std::string path, RunFacts facts, Placing placing = Placing::Replace);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  void setFirmware(const FirmwareSnapshot& snapshot);
  void write(const std::vector<PortResult>& results);
  // Where the report goes; once written, where it went.
  std::string path() const;

private:
  mutable std::mutex mutex_;
  std::string path_;
  Placing placing_;
  std::string temporary_;
  RunFacts facts_;
  BinaryFile file_;
  bool written_ = false;
};

}  // namespace qrv
