#pragma once
// The files around a line's run: the firmware converted once for every port, the report that
// must not replace a file of the run, and the report put in place whole when the run ends.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "convert/UploadFileCheck.h"
#include "line/UploadReport.h"
#include "platform/BinaryFile.h"

namespace qrv {

// A UTF-8 file name as a path (the system's wide names on Windows, bytes here).
std::filesystem::path Utf8Path(const std::string& name);

// The block upload file for `file`, made as the window makes it when the file is chosen (a
// block upload file is taken as it is); nothing when it could not be made, which went to
// `error`. What the window shows meanwhile goes to `shown`, a line at a time.
std::optional<std::string> ConvertOnce(const std::string& file, int baud,
                                       const std::function<void(const std::string&)>& shown,
                                       const std::function<void(const std::string&)>& error);

// The file of FILE's run that `report` would replace (FILE itself, the image file or the block
// upload file the run writes), or nothing.
std::optional<std::string> ReportClash(const std::string& report, const std::string& file);

// The findings of the block upload file at `uploadPath` (found case-blind); raises FileError
// when it cannot be read.
UploadFileFindings CheckBlockFile(const std::string& uploadPath);

// The image sum of a block upload file that checks, or nothing.
std::string ImageSumOf(const std::string& uploadPath);

// The report goes to a file beside it, which is opened before anything else happens, so that
// a path it cannot be written to is known before an upload of twenty minutes, not after it;
// when the run ends it is put in place whole, so that a run that is killed leaves the previous
// report as it was. Written once, by the run's end or by a second stop request, whichever
// comes first. Raises FileError when the file cannot be made or put in place.
class ReportFile {
public:
  // An empty path: no report.
  ReportFile(std::string path, RunFacts facts);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  void setImageSum(const std::string& sum);
  void write(const std::vector<PortResult>& results);
  const std::string& path() const { return path_; }

private:
  std::mutex mutex_;
  std::string path_;
  std::string temporary_;
  RunFacts facts_;
  BinaryFile file_;
  bool written_ = false;
};

}  // namespace qrv
