#pragma once
// The files around a line's run: the firmware converted once and taken once for every port, the
// report that must not replace a file of the run, and the report put in place whole when the run
// ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "convert/UploadFileCheck.h"
#include "line/UploadReport.h"
#include "platform/BinaryFile.h"
#include "platform/Paths.h"

namespace qrv {

struct ConvertedFirmware {
  std::string uploadFile;               // the block upload file
  std::uint64_t bytesBeyondImage = 0;   // data of an Intel HEX file beyond the flash, not uploaded
};

// The block upload file for `file`, made as the window makes it when the file is chosen (a
// block upload file is taken as it is), the file's kind read from its last extension; nothing
// when it could not be made, which went to `error`. What the window shows meanwhile goes to
// `shown`, a line at a time, and so does the warning of data beyond the flash.
std::optional<ConvertedFirmware> ConvertOnce(const std::string& file, int baud,
                                             const std::function<void(const std::string&)>& shown,
                                             const std::function<void(const std::string&)>& error);

// The firmware of one run: the block upload file (the chosen one, or the one converted from it)
// read once, checked, hashed and summed from that one copy, which is kept in a private folder
// until the last port that sends it has let it go. Every port of the run, and a repeat of it,
// sends exactly these bytes, whatever happens meanwhile to the files the operator named.
class FirmwareSnapshot {
public:
  // Converts `file` as ConvertOnce does, then takes the block upload file. Nothing when it cannot
  // be sent (`file` is no file, the conversion failed, the file is damaged or unreadable, it
  // holds no block, or `file` changed while it was converted); the reason goes to `error`, one
  // line. No port is opened for a firmware of no block: its upload would only erase the modem.
  static std::shared_ptr<const FirmwareSnapshot> Take(const std::string& file, int baud,
                                                      const std::function<void(const std::string&)>& shown,
                                                      const std::function<void(const std::string&)>& error);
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

// The files of FILE's run that a report must never replace: FILE itself and the image file and
// block upload file that converting it writes.
std::vector<std::string> FirmwareFilesOf(const std::string& file);

// Why `report` cannot be the report's name: it is a directory, or it is (or leads to) one of
// `taken`, the files and devices of the run (the firmware's files, the capture files, every
// port's entry and device). Nothing when it may be.
std::optional<std::string> ReportRefusal(const std::string& report, const std::vector<std::string>& taken);

// The findings of the block upload file at `uploadPath` (found case-blind); raises FileError
// when it cannot be read.
UploadFileFindings CheckBlockFile(const std::string& uploadPath);

// The report goes to a new file of its own beside it (made exclusively under a name no other run
// has, so that neither a link planted there nor a second run writing the same report can take
// it over), which is made before anything else happens, so that a path it cannot be written to
// is known before an upload of twenty minutes, not after it; when the run ends it is put in place
// whole, so that a run that is killed leaves the previous report as it was. Written once, by the
// run's end or by a second stop request, whichever comes first. Raises FileError when the file
// cannot be made or put in place; the file beside it is then gone.
// The facts of the firmware `snapshot` into `facts`: its digests, upload file and blocks.
void AddFirmwareFacts(RunFacts& facts, const FirmwareSnapshot& snapshot);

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
