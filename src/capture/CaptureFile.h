#pragma once
// The capture file: a time-stamped log of what goes to and comes from the modem, of every
// sequencer step and of every block sent, appended to "Capture.txt" in the program's
// directory while the operator has capture switched on.
//
// Every line is handed to the file layer before WriteCaptureLine returns, so a crash, a
// close from the title bar or a pulled plug of the adapter loses nothing already logged.
// Failures stay inside: a file error switches capture off (button and label say so) and is
// shown once in the error box. An upload must not stop because its log could not be kept, and
// the callers are the tick and the data-received handler.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture/CaptureText.h"
#include "convert/UploadFile.h"
#include "platform/BinaryFile.h"
#include "platform/WriterLock.h"
#include "sequencer/SequencerHooks.h"

namespace qrv {

class CaptureFile final : public CaptureSink {
public:
  using ErrorBox = std::function<void(const std::string& text)>;
  // Local time of day in milliseconds since midnight.
  using Clock = std::function<std::int64_t()>;

  struct Hooks {
    std::string programDir;  // with its trailing '/'
    ErrorBox errorBox;       // modal box captioned with the application title
    Clock clock;
    LongTimeFormat timeFormat = LocaleLongTimeFormat();
    // Called after the button caption or the label text changed, also when capture went off
    // by itself (a failed upload, a file error), so that the window can show it.
    std::function<void()> changed;
    // Makes programDir exist before the file is opened (the user's data directory is made on
    // first use); raises FileError. Empty: programDir exists.
    std::function<void()> makeDir;
    // Capture.txt, or one file per port when several modems are uploaded at once.
    std::string fileName = kFileName;
  };

  static constexpr const char* kFileName = "Capture.txt";
  static constexpr const char* kEnableCaption = "&Enable Capture File";
  static constexpr const char* kDisableCaption = "&Disable Capture File";

  // For a run that says so before any port opens: why no capture may be added to `path` (the
  // file's path, found as open() finds it). Something was planted there, a link or another
  // user's file, and the text is what open() would report. Nothing otherwise, a file not there
  // yet included.
  static std::optional<std::string> PlaceRefusal(const std::string& path);

  explicit CaptureFile(Hooks hooks);
  ~CaptureFile() override;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  bool CaptureOn() const override { return on_; }
  // One time-stamped line of tag + text; nothing while capture is off, nothing for a line
  // equal to the last one written (also across switching off and on), nothing when empty.
  void WriteCaptureLine(const std::string& text, const std::string& tag) override;
  // "[info  ]" with the block's address and checksum as stored, then its data in sixteen
  // lines of 128 hexadecimal digits.
  void DumpBlock(const UploadBlock& block) override;
  // The capture button: on (appending, after a "[start]" line) or off (file closed).
  void ToggleCapture() override;
  // Off and closed, captions left as they are: the window is about to close.
  void StopCapture() override;

  const std::string& LastCaptureLine() const { return lastLine_; }
  std::string CaptureTimestamp() const;

  const std::string& BtnCaptureFileCaption() const { return caption_; }
  const std::string& Label11() const { return label_; }

private:
  void open();
  // Capture off and the file closed; the text of a failing close, or empty.
  std::string closeFile();
  // Capture off after a file error: the file closed without further checks, captions off,
  // then the one report. Capture is off before the box opens, as the box runs events.
  void failed(const std::string& text);
  void releaseFile() noexcept;
  void show(bool on);
  void report(const std::string& text);

  Hooks hooks_;
  bool on_ = false;
  BinaryFile file_;
  WriterLock lock_;
  std::string lastLine_;
  std::string caption_ = kEnableCaption;
  std::string label_ = "Disabled";
};

}  // namespace qrv
