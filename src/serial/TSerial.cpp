#include "TSerial.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "serial/NetAddress.h"
#include "serial/NetDevice.h"
#include "serial/PortDevice.h"
#include "serial/TEventThread.h"

namespace qrv {

namespace {
constexpr int kWriteTextFloorMs = 500;
constexpr int kWriteTextPerCharDividend = 20000;  // ms per character = this div Baudrate
constexpr int kWriteByteMs = 1000;
}  // namespace

struct TSerial::Impl {
  Impl(TSerial& owner, EventPump& pump, ErrorBox errorBox)
      : owner(owner),
        errorBox(std::move(errorBox)),
        deviceDir(PortLinksDir(WritableFilesDir())),
        events(pump, {[this](std::uint64_t w) { return RxData(w); },
                      [this](std::uint64_t w, int code) { LineError(w, code); }}) {}

  TSerial& owner;
  ErrorBox errorBox;

  int port = 1;
  int baudrate = 9600;
  TParity parity = paNone;
  TDataBits dataBits = d7bit;
  TStopBits stopBits = st1bit;
  TFlowMode flowMode = fcNone;
  bool checkParity = true;
  std::uint16_t rxQueueSize = 1024;
  std::uint16_t txQueueSize = 1024;
  TRxEventMode rxEventMode = rxNormal;
  TNotifyErrors notifyErrors = neDialog;
  int errorCode = 0;
  std::string deviceDir;
  std::string portsListedIn = "fwbtool ports";

  // Everything above and here belongs to the owning thread; the event thread sees only what
  // TEventThread keeps under its lock.
  WriteCancel cancel;  // kept across opens: another thread may cancel whatever is open or opening
  std::unique_ptr<PortDevice> device;  // while open
  std::atomic<bool> cancelledForGood{false};
  bool isOpen = false;
  bool lineLost = false;  // the device went away during this open and that was reported
  std::uint64_t watch = 0;
  std::uint64_t charsRead = 0;
  std::string lastDevice;
  // When the writes that ran out began to, since a write last went through.
  std::optional<std::chrono::steady_clock::time_point> stalledSince;

  TEventThread events;  // last: ends its thread before the rest goes

  template <class T>
  void Change(T& held, T value) {
    if (held == value) return;
    held = value;
    if (isOpen) OpenPort();  // passes through closed, so unread characters are lost
  }

  void ReportPortError(int code) { Report(code, PortDevice::SystemText(code)); }

  // A port that cannot be opened also names the device that its number stands for here:
  // that mapping is ours, and the operator cannot guess it from the system's text.
  // A port that does not exist says so, and where to look for the ones that do.
  void ReportOpenError(int code, const std::string& failureText, const std::string& name) {
    const std::string com = "Com " + std::to_string(port);
    // A port given by its address has no number of the operator's to name.
    const std::string mapping = AddressOfPort(port).empty() ? "\n" + com + " is " + name : "\nThe port is " + name;
    if (PortDevice::Missing(code)) {
      Report(code, com + " does not exist on this computer (see " + portsListedIn + ")" +
                       (PortDevice::kNameTellsMore ? mapping : std::string()));
      return;
    }
    if (PortDevice::NotSerial(code)) {
      Report(code, name + " is not a serial port" + mapping);
      return;
    }
    std::string text = failureText + mapping;
    if (const std::string remedy = PortDevice::OpenRemedy(code, name); !remedy.empty()) text += "\n" + remedy;
    Report(code, text);
  }

  // A line that has gone says what the operator can do about it, after the system's text.
  void ReportGone(int code) {
    Report(code, PortDevice::SystemText(code) +
                     (IsNetCode(code) ? "" : "\nThe modem's line was lost (cable or adapter unplugged?)"));
  }

  void Report(int code, const std::string& text) {
    errorCode = code;
    switch (notifyErrors) {
      case neDialog:
        if (errorBox) errorBox(text);
        break;
      case neEvent:
        if (owner.OnError) owner.OnError(code, text);
        break;
      case neNone:
        break;
    }
  }

  // A failure of the open device. Once the device has gone (adapter pulled, peer closed),
  // that is said once; what fails after it for the same reason is only recorded.
  void ReportLineError(int code) {
    if (lineLost) {
      errorCode = code;
      return;
    }
    if (!PortDevice::Gone(code)) {
      ReportPortError(code);
      return;
    }
    lineLost = true;
    ReportGone(code);
  }

  void OpenPort() {
    if (isOpen) ClosePort();
    cancel.Allow();
    // After the flag is read a stop still cancels on its own; before, it is seen here.
    if (cancelledForGood.load()) cancel.Cancel();
    try {
      events.Start();
    } catch (const std::system_error& e) {
      ReportPortError(e.code().value());
      return;
    }
    const std::string name = owner.DeviceName(port);
    lastDevice = name;
    stalledSince.reset();
    PortOpen opened = OpenPortDevice(name, baudrate, cancel);
    if (!opened.device) {
      // A connect ended by a stop is the stop's own doing, as a cancelled write is.
      if (opened.code == PortDevice::kCancelled) errorCode = opened.code;
      else ReportOpenError(opened.code, opened.failureText, name);
      return;
    }
    device = std::move(opened.device);
    if (const int code = device->SetQueueSizes(rxQueueSize, txQueueSize)) ReportPortError(code);
    isOpen = true;
    lineLost = false;
    if (const int code = device->ApplyLineSettings(baudrate)) ReportPortError(code);
    if (const int code = device->SetDtr(true)) ReportLineError(code);
    if (const int code = device->SetRts(true)) ReportLineError(code);
    if (const int code = device->WatchLineEvents(true)) ReportLineError(code);
    watch = events.Watch(device->Native(), device->IsNetwork());
  }

  void ClosePort() {
    if (!isOpen) return;
    if (const int code = device->Purge()) ReportLineError(code);
    if (const int code = device->SetDtr(false)) ReportLineError(code);
    if (const int code = device->SetRts(false)) ReportLineError(code);
    isOpen = false;
    // Releases the event thread's wait on the device.
    if (const int code = device->WatchLineEvents(false)) ReportLineError(code);
    events.Release();
    if (const int code = device->Close()) ReportLineError(code);
    device.reset();
  }

  // All bytes leave in order, with one wait for the device of at most boundMs in all; bound on
  // progress, of at most boundMs without a byte taken. A wait that runs out is not repeated. A
  // cancelled write is the stop's own doing, not a fault.
  bool Write(const std::string& bytes, long long boundMs, bool boundOnProgress = false) {
    if (!isOpen) {
      ReportPortError(PortDevice::kNotOpen);
      return false;
    }
    const int code = boundOnProgress ? device->WriteWhole(bytes.data(), bytes.size(), boundMs)
                                     : device->Write(bytes.data(), bytes.size(), boundMs);
    if (code == 0) {
      stalledSince.reset();
      return true;
    }
    if (code == PortDevice::kCancelled) {
      errorCode = code;
    } else if (code == PortDevice::kTimedOut && owner.OnWriteStalled) {
      errorCode = code;
      if (!stalledSince) stalledSince = std::chrono::steady_clock::now();
      owner.OnWriteStalled(*stalledSince);
    } else {
      ReportLineError(code);
    }
    return false;
  }

  // What is waiting, up to n characters, taken from the device in one read.
  std::string Read(std::size_t n) {
    if (!isOpen) {
      ReportPortError(PortDevice::kNotOpen);
      return {};
    }
    std::string bytes(n, '\0');
    std::size_t got = 0;
    if (const int code = device->Read(bytes.data(), n, got)) ReportLineError(code);
    bytes.resize(got);
    charsRead += got;
    return bytes;
  }

  bool RxData(std::uint64_t w) {
    if (!isOpen || w != watch) return false;
    const std::uint64_t before = charsRead;
    if (rxEventMode == rxNormal && owner.OnRxData) owner.OnRxData();
    return charsRead != before;
  }

  void LineError(std::uint64_t w, int code) {
    if (!isOpen || w != watch) return;
    if (lineLost) {
      errorCode = code;
      return;
    }
    lineLost = true;
    if (PortDevice::Gone(code)) ReportGone(code);
    else ReportPortError(code);
  }
};

TSerial::TSerial(EventPump& pump, ErrorBox errorBox)
    : d_(new Impl(*this, pump, std::move(errorBox))) {}

TSerial::~TSerial() {
  d_->ClosePort();
  delete d_;
}

int TSerial::Port() const { return d_->port; }
std::string TSerial::PortName() const { return qrv::PortName(d_->port); }
void TSerial::setPort(int port) { d_->Change(d_->port, port); }
int TSerial::Baudrate() const { return d_->baudrate; }
void TSerial::setBaudrate(int baud) {
  if (std::find(ValidBaudRates.begin(), ValidBaudRates.end(), baud) == ValidBaudRates.end()) {
    if (d_->errorBox) d_->errorBox("Baudrate is not valid");
    return;
  }
  d_->Change(d_->baudrate, baud);
}
TParity TSerial::Parity() const { return d_->parity; }
void TSerial::setParity(TParity v) { d_->Change(d_->parity, v); }
TDataBits TSerial::DataBits() const { return d_->dataBits; }
void TSerial::setDataBits(TDataBits v) { d_->Change(d_->dataBits, v); }
TStopBits TSerial::StopBits() const { return d_->stopBits; }
void TSerial::setStopBits(TStopBits v) { d_->Change(d_->stopBits, v); }
TFlowMode TSerial::FlowMode() const { return d_->flowMode; }
void TSerial::setFlowMode(TFlowMode v) { d_->Change(d_->flowMode, v); }
bool TSerial::CheckParity() const { return d_->checkParity; }
void TSerial::setCheckParity(bool v) { d_->Change(d_->checkParity, v); }
std::uint16_t TSerial::RxQueueSize() const { return d_->rxQueueSize; }
void TSerial::setRxQueueSize(std::uint16_t v) { d_->rxQueueSize = v; }
std::uint16_t TSerial::TxQueueSize() const { return d_->txQueueSize; }
void TSerial::setTxQueueSize(std::uint16_t v) { d_->txQueueSize = v; }
TRxEventMode TSerial::RxEventMode() const { return d_->rxEventMode; }
void TSerial::setRxEventMode(TRxEventMode v) { d_->rxEventMode = v; }
TNotifyErrors TSerial::NotifyErrors() const { return d_->notifyErrors; }
void TSerial::setNotifyErrors(TNotifyErrors v) { d_->notifyErrors = v; }
int TSerial::ErrorCode() const { return d_->errorCode; }
bool TSerial::IsOpen() const { return d_->isOpen; }
bool TSerial::LineLost() const { return d_->isOpen && d_->lineLost; }

void TSerial::OpenPort() { d_->OpenPort(); }
void TSerial::ClosePort() { d_->ClosePort(); }

bool TSerial::WriteText(const std::string& text) {
  const long long perChar = kWriteTextPerCharDividend / d_->baudrate;
  return d_->Write(text, std::max<long long>(kWriteTextFloorMs, static_cast<long long>(text.size()) * perChar));
}

bool TSerial::WriteByte(int value) {
  return d_->Write(std::string(1, static_cast<char>(value & 0xFF)), kWriteByteMs);
}

bool TSerial::WriteWhole(const std::string& bytes) { return d_->Write(bytes, kWriteByteMs, true); }

void TSerial::CancelWrites() noexcept { d_->cancel.Cancel(); }

void TSerial::CancelWritesForGood() noexcept {
  d_->cancelledForGood.store(true);
  d_->cancel.Cancel();
}

std::string TSerial::ReadWaiting() { return d_->Read(std::size_t{d_->rxQueueSize} + 1); }

std::string TSerial::ReadByte() { return d_->Read(1); }

std::string TSerial::DeviceName(int port) const { return PortDevice::Name(d_->deviceDir, port); }

const std::string& TSerial::LastDevice() const { return d_->lastDevice; }

const std::string& TSerial::DeviceDirectory() const { return d_->deviceDir; }

void TSerial::setDeviceDirectory(std::string dir) {
  d_->deviceDir = WithSeparator(std::move(dir));
}

void TSerial::setPortsListedIn(std::string where) { d_->portsListedIn = std::move(where); }

}  // namespace qrv
