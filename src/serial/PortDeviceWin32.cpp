#include "PortDevice.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/WideText.h"
#include "serial/LineSettings.h"
#include "serial/NetDevice.h"

namespace qrv {

namespace {
HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

int LastError() { return static_cast<int>(::GetLastError()); }

// How long Read waits for a read that went pending; reads have no timeouts, so one only
// goes pending when the driver is busy.
constexpr DWORD kReadWaitMs = 100;

// A device without modem lines refuses to set them: a pseudo-terminal under Wine answers
// "not supported", some drivers "invalid function". That is not a fault.
int ModemLine(HANDLE h, DWORD function) {
  if (::EscapeCommFunction(h, function)) return 0;
  const int code = LastError();
  return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ? 0 : code;
}

// Counted before each call that may end a wait or transfer in progress on a port.
std::atomic<std::uint64_t> abortsAsked{0};

void AskingAbort() { abortsAsked.fetch_add(1, std::memory_order_relaxed); }

// Ends a transfer whose wait r (of WaitForMultipleObjects on its event, and a stop) did not see
// it complete: cancels it and waits for the cancel. As Finish returns.
int Cancel(HANDLE h, OVERLAPPED& ov, DWORD r, DWORD& done, bool& timedOut) {
  const int waitError = r == WAIT_TIMEOUT || r == WAIT_OBJECT_0 + 1 ? 0 : LastError();
  AskingAbort();
  ::CancelIoEx(h, &ov);
  if (::GetOverlappedResult(h, &ov, &done, TRUE)) return 0;
  const int code = LastError();
  if (code != ERROR_OPERATION_ABORTED) return code;
  timedOut = waitError == 0;
  return waitError;
}

// Waits at most waitMs for an overlapped transfer that went pending, or until stop (when given)
// is signalled. Returns 0 with done set when it completed; when the wait runs out or is stopped
// the transfer is cancelled (its buffer lives on our caller's stack) and timedOut is set,
// unless it completed meanwhile.
int Finish(HANDLE h, OVERLAPPED& ov, DWORD waitMs, DWORD& done, bool& timedOut, HANDLE stop = nullptr) {
  timedOut = false;
  const HANDLE waits[2] = {ov.hEvent, stop};
  const DWORD r = ::WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, waitMs);
  if (r == WAIT_OBJECT_0) return ::GetOverlappedResult(h, &ov, &done, FALSE) ? 0 : LastError();
  return Cancel(h, ov, r, done, timedOut);
}

std::intptr_t NewEvent() { return reinterpret_cast<std::intptr_t>(::CreateEventA(nullptr, TRUE, FALSE, nullptr)); }
}  // namespace

// The event is made with the object, so that Cancel never races its making.
WriteCancel::WriteCancel() : event_(NewEvent()) {}

WriteCancel::~WriteCancel() {
  if (event_) ::CloseHandle(H(event_));
}

void WriteCancel::Cancel() noexcept {
  cancelled_.store(true);
  if (event_) ::SetEvent(H(event_));
}

void WriteCancel::Allow() noexcept {
  cancelled_.store(false);
  if (event_) ::ResetEvent(H(event_));
}

// A port linked to a network port: the links file in deviceDir names its address (Windows has
// no links of its own for COM numbers; fwbtool ports --link writes the file).
std::string PortDevice::Name(const std::string& deviceDir, int port) {
  if (std::string address = AddressOfPort(port); !address.empty()) return address;
  if (!deviceDir.empty()) {
    if (std::string address = LinkedAddress(NetLinksText(deviceDir), port); !address.empty()) return address;
  }
  return "\\\\.\\COM" + std::to_string(port);
}

std::string PortDevice::SystemText(int code) {
  if (IsNetCode(code)) return NetText(code);
  // In the user's language, whatever the ANSI code page: UTF-8 like every text inside.
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = n && text ? Narrow({text, n}) : "System error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

std::string PortDevice::OpenRemedy(int, const std::string&) { return {}; }  // no group grants a COM port

std::uint64_t PortDevice::AbortsAsked() { return abortsAsked.load(std::memory_order_relaxed); }

bool PortDevice::Missing(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// \\.\COMN names a device of the system's own, whatever it is connected to.
bool PortDevice::NotSerial(int) { return false; }

// A COM port is opened exclusively: another holder makes the open fail with access denied
// (Windows), or a lock violation (Wine, when a Linux program holds the device's lock).
bool PortDevice::Busy(int code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// \\.\COMN only repeats the number.
const bool PortDevice::kNameTellsMore = false;

bool PortDevice::Gone(int code) {
  switch (code) {
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY:  // Wine, when the other end of a pseudo-terminal has gone
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BROKEN_PIPE:
    case netcode::kLost:
      return true;
    default:
      return false;
  }
}

const int PortDevice::kNotOpen = ERROR_INVALID_HANDLE;
const int PortDevice::kCancelled = ERROR_OPERATION_ABORTED;
const int PortDevice::kTimedOut = WAIT_TIMEOUT;

namespace {

// The local kind: a COM port, opened for overlapped transfers and shared with no one.
class ComDevice final : public PortDevice {
public:
  ComDevice(HANDLE h, std::intptr_t writeDone, std::intptr_t readDone, const WriteCancel& cancel)
      : handle_(h), writeDone_(H(writeDone)), readDone_(H(readDone)), cancel_(cancel) {}
  ~ComDevice() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    ::CloseHandle(writeDone_);
    ::CloseHandle(readDone_);
  }

  std::intptr_t Native() const noexcept override { return reinterpret_cast<std::intptr_t>(handle_); }
  bool IsNetwork() const noexcept override { return false; }
  int SetQueueSizes(int rxSize, int txSize) override;
  int ApplyLineSettings(int baud) override { return qrv::ApplyLineSettings(Native(), baud); }
  int SetDtr(bool raised) override { return ModemLine(handle_, raised ? SETDTR : CLRDTR); }
  int SetRts(bool raised) override { return ModemLine(handle_, raised ? SETRTS : CLRRTS); }
  int WatchLineEvents(bool on) override;
  int Purge() override;
  int Close() override {
    HANDLE h = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return ::CloseHandle(h) ? 0 : LastError();
  }
  int Write(const char* bytes, std::size_t n, long long boundMs) override;
  int WriteWhole(const char* bytes, std::size_t n, long long stallMs) override;
  int Read(char* bytes, std::size_t n, std::size_t& got) override;

private:
  bool Cancelled() const noexcept { return cancel_.Flag().load(); }
  HANDLE CancelEvent() const noexcept { return H(cancel_.Event()); }

  HANDLE handle_;
  // The events that overlapped writes and reads signal on completion.
  HANDLE writeDone_;
  HANDLE readDone_;
  const WriteCancel& cancel_;
};

}  // namespace

std::unique_ptr<PortDevice> OpenLocalDevice(const std::string& name, const WriteCancel& cancel, int& code) {
  code = 0;
  // No sharing: a second program (or a second open in this one) is refused.
  HANDLE h = ::CreateFileW(Widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    code = LastError();
    return nullptr;
  }
  const std::intptr_t writeDone = NewEvent();
  const std::intptr_t readDone = writeDone ? NewEvent() : 0;
  if (!writeDone || !readDone) {
    code = LastError();
    if (writeDone) ::CloseHandle(H(writeDone));
    ::CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<ComDevice>(h, writeDone, readDone, cancel);
}

int ComDevice::SetQueueSizes(int rxSize, int txSize) {
  if (::SetupComm(handle_, static_cast<DWORD>(rxSize), static_cast<DWORD>(txSize))) return 0;
  // A driver that keeps queues of its own (Wine's, over a terminal device) does not take
  // sizes; that is no fault.
  const int code = LastError();
  return code == ERROR_NOT_SUPPORTED ? 0 : code;
}

int ComDevice::WatchLineEvents(bool on) {
  HANDLE h = handle_;
  DWORD events = 0;
  if (on) {
    events = EV_RXCHAR | EV_TXEMPTY | EV_BREAK;
    // A device without modem lines (a pseudo-terminal under Wine) cannot tell their changes,
    // and a wait that asks for them fails with "not supported".
    DWORD lines = 0;
    if (::GetCommModemStatus(h, &lines)) events |= EV_CTS | EV_DSR | EV_RLSD | EV_RING;
  }
  AskingAbort();  // a new mask ends a wait in progress
  return ::SetCommMask(h, events) ? 0 : LastError();
}

int ComDevice::Purge() {
  const DWORD what = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
  AskingAbort();
  return ::PurgeComm(handle_, what) ? 0 : LastError();
}

int ComDevice::Write(const char* bytes, std::size_t n, long long boundMs) {
  if (Cancelled()) return kCancelled;
  HANDLE h = handle_;
  OVERLAPPED ov{};
  ov.hEvent = writeDone_;
  DWORD done = 0;
  if (::WriteFile(h, bytes, static_cast<DWORD>(n), &done, &ov)) return 0;  // completed at once
  if (const int code = LastError(); code != ERROR_IO_PENDING) return code;
  bool timedOut = false;
  const DWORD wait = boundMs >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(boundMs);
  if (const int code = Finish(h, ov, wait, done, timedOut, CancelEvent())) return code;
  if (timedOut && Cancelled()) return kCancelled;
  return timedOut ? WAIT_TIMEOUT : 0;
}

int ComDevice::WriteWhole(const char* bytes, std::size_t n, long long stallMs) {
  if (Cancelled()) return kCancelled;
  HANDLE h = handle_;
  // What the transmit queue still holds: a write whose bytes leave shows it going down.
  const auto queued = [h]() -> DWORD {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(h, &errors, &status) ? status.cbOutQue : MAXDWORD;
  };
  OVERLAPPED ov{};
  ov.hEvent = writeDone_;
  DWORD done = 0;
  if (::WriteFile(h, bytes, static_cast<DWORD>(n), &done, &ov)) return 0;  // completed at once
  if (const int code = LastError(); code != ERROR_IO_PENDING) return code;
  const DWORD slice = stallMs >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(stallMs);
  const HANDLE waits[2] = {ov.hEvent, CancelEvent()};
  DWORD lowest = queued();
  for (;;) {
    const DWORD r = ::WaitForMultipleObjects(waits[1] ? 2 : 1, waits, FALSE, slice);
    if (r == WAIT_OBJECT_0) return ::GetOverlappedResult(h, &ov, &done, FALSE) ? 0 : LastError();
    if (r == WAIT_TIMEOUT) {
      const DWORD now = queued();
      if (now < lowest) {  // bytes left within the slice: the line still takes them
        lowest = now;
        continue;
      }
    }
    // Stalled, stopped or the wait failed: the transfer ends here (its buffer is our caller's).
    bool timedOut = false;
    if (const int code = Cancel(h, ov, r, done, timedOut)) return code;
    if (!timedOut) return 0;
    return Cancelled() ? kCancelled : WAIT_TIMEOUT;
  }
}

int ComDevice::Read(char* bytes, std::size_t n, std::size_t& got) {
  got = 0;
  HANDLE h = handle_;
  // Clears a line error (framing, overrun) that would otherwise stop every read.
  DWORD errors = 0;
  COMSTAT status{};
  if (!::ClearCommError(h, &errors, &status)) return LastError();
  OVERLAPPED ov{};
  ov.hEvent = readDone_;
  DWORD done = 0;
  // Reads have no timeouts: the read ends at once with what the receive queue holds.
  if (!::ReadFile(h, bytes, static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD)), &done, &ov)) {
    if (const int code = LastError(); code != ERROR_IO_PENDING) return code;
    bool timedOut = false;
    // A wait that runs out counts as nothing read.
    if (const int code = Finish(h, ov, kReadWaitMs, done, timedOut)) return code;
  }
  got = done;
  return 0;
}

}  // namespace qrv
