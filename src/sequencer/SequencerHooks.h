#pragma once
// What the sequencer needs from the capture file, the stored comms settings and the file
// chooser, as small interfaces, so that the sequencer runs the same with a window, on the
// command line and in tests.
// Failures: each hook shows its own (the capture file's box, the settings' report) and throws
// nothing into the sequencer.
#include <string>

#include "convert/UploadFile.h"

namespace qrv {

class CaptureSink {
public:
  virtual ~CaptureSink() = default;
  virtual bool CaptureOn() const = 0;
  virtual void WriteCaptureLine(const std::string& text, const std::string& tag) = 0;
  virtual void DumpBlock(const UploadBlock& block) = 0;
  virtual void ToggleCapture() = 0;
  // Ends capture for good when the program closes, every line logged so far on disk.
  virtual void StopCapture() = 0;
};

class NoCapture final : public CaptureSink {
public:
  bool CaptureOn() const override { return false; }
  void WriteCaptureLine(const std::string&, const std::string&) override {}
  void DumpBlock(const UploadBlock&) override {}
  void ToggleCapture() override {}
  void StopCapture() override {}
};

class CommsSettingsStore {
public:
  virtual ~CommsSettingsStore() = default;
  // Called when the port has opened, with the texts of the port and baud lists; stores the
  // port for the next start.
  virtual void SaveCommsSettings(const std::string& commPortText, const std::string& baudRateText) = 0;
};

class NoCommsSettings final : public CommsSettingsStore {
public:
  void SaveCommsSettings(const std::string&, const std::string&) override {}
};

class FileChooser {
public:
  virtual ~FileChooser() = default;
  // "Description|mask|Description|mask|..." as the run commands give it.
  virtual void SetFilter(const std::string& filter) = 0;
  // Shows the chooser modally; true with the chosen name on OK, false on cancel.
  virtual bool Execute(std::string& chosenFileName) = 0;
};

}  // namespace qrv
