#pragma once
// The serial-port component. It holds the settings for the next open and gives exclusive raw 8N1
// access to a serial device: a terminal device on POSIX, a COM port on Windows, or a device
// server's port on the network (see PortDevice). Its byte writes wait within bounds, and an
// event thread hands "characters received" to the owning (window) thread through an EventPump.
// Failures: each is reported once as NotifyErrors says (the error box, or OnError with its code and
// text); ErrorCode() keeps the code. Nothing is thrown.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/EventPump.h"

namespace qrv {

enum TParity { paNone, PaOdd, paEven, paMark, paSpace };
enum TDataBits { d7bit, d8bit };
enum TStopBits { st1bit, st2bit };
enum TFlowMode { fcNone, fcRTS_CTS, fcDTR_DSR, fcXON_XOF };
enum TRxEventMode { rxNormal, rxMessage };
enum TNotifyErrors { neDialog, neEvent, neNone };

inline constexpr std::array<int, 15> ValidBaudRates = {
    110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};

class TEventThread;

class TSerial {
public:
  // errorBox shows a modal error box with the given text (neDialog); it runs on the owning
  // thread and may run pending events while it is open.
  using ErrorBox = std::function<void(const std::string& text)>;

  TSerial(EventPump& pump, ErrorBox errorBox);
  ~TSerial();  // ClosePort, then ends the event thread
  TSerial(const TSerial&) = delete;
  TSerial& operator=(const TSerial&) = delete;

  // Settings: the same value does nothing; another value while open closes and reopens.
  int Port() const;
  void setPort(int port);
  // How a sentence names the port: "Com 3", or the address of a network port given by it.
  std::string PortName() const;
  int Baudrate() const;
  void setBaudrate(int baud);  // not in ValidBaudRates: error box "Baudrate is not valid"
  TParity Parity() const;
  void setParity(TParity);
  TDataBits DataBits() const;
  void setDataBits(TDataBits);
  TStopBits StopBits() const;
  void setStopBits(TStopBits);
  TFlowMode FlowMode() const;
  void setFlowMode(TFlowMode);
  bool CheckParity() const;
  void setCheckParity(bool);
  std::uint16_t RxQueueSize() const;
  void setRxQueueSize(std::uint16_t);
  std::uint16_t TxQueueSize() const;
  void setTxQueueSize(std::uint16_t);
  TRxEventMode RxEventMode() const;
  void setRxEventMode(TRxEventMode);
  TNotifyErrors NotifyErrors() const;
  void setNotifyErrors(TNotifyErrors);
  int ErrorCode() const;
  bool IsOpen() const;
  // The device went away while open (adapter pulled, peer hung up); reported once. Stays
  // true until the port is closed.
  bool LineLost() const;

  // Returns in every case; IsOpen tells the outcome. A device that cannot be opened is
  // reported with the system's text and, on a line of its own, "Com N is <DeviceName(N)>";
  // refused for want of rights, a third line says how to get them (the group dialout). A name
  // that leads to no serial device (a file, a FIFO, /dev/null) is reported as "<device> is not
  // a serial port", with the same second line.
  void OpenPort();
  void ClosePort();  // nothing when closed

  // True when every byte was written. A failure is reported once (as NotifyErrors says); the
  // caller writes nothing more of what it was sending.
  bool WriteText(const std::string& text);
  bool WriteByte(int value);
  // All bytes in one write, for a line's runner that sends a block or a command line whole. The
  // bound is on progress: the write fails when the device takes no byte for as long as one
  // WriteByte may wait, however long the whole takes at the line's speed.
  bool WriteWhole(const std::string& bytes);
  // Any thread (a stop request, a signal's handling thread, the window's Close): ends a write
  // wait in progress at once, and every later write fails at once, unreported, until the next
  // OpenPort. Reads and the event thread go on as before.
  void CancelWrites() noexcept;
  // The same for a port whose run is over (a line's stop, its give-up time), but the next OpenPort
  // does not allow writes again. A stop that comes just before the open is then not undone by it,
  // and a network port's connect ends at once rather than at its time limit.
  void CancelWritesForGood() noexcept;
  std::string ReadWaiting();  // at most RxQueueSize + 1 characters, in arrival order
  std::string ReadByte();     // one character or nothing

  // Raised on the owning thread after characters arrived (rxNormal).
  std::function<void()> OnRxData;
  // A write whose wait ran out before the device took its bytes: a line that takes no bytes.
  // When assigned, raised on the owning thread instead of that failure's report, with the
  // time the first of the writes that ran out since one last went through did so.
  std::function<void(std::chrono::steady_clock::time_point stalledSince)> OnWriteStalled;
  // neEvent: raised with the error code instead of the box.
  std::function<void(int code, const std::string& text)> OnError;

  // The device that port N denotes: <dir>comN when it exists (dir defaults to the dosdevices/
  // of WritableFilesDir()), else /dev/ttyS<N-1>; on Windows \\.\COMN, whatever dir is.
  std::string DeviceName(int port) const;
  // The device the last OpenPort opened, or tried to open: DeviceName(Port()) as it stood at that
  // moment (a link made or changed since does not change it). Empty before the first OpenPort.
  const std::string& LastDevice() const;
  const std::string& DeviceDirectory() const;  // with a trailing separator (WithSeparator)
  void setDeviceDirectory(std::string dir);
  // Where the operator sees which ports this computer has: fwbtool ports, unless a window names
  // its platform's own place (Device Manager on Windows). The text of a port that does not exist
  // names it: "Com N does not exist on this computer (see WHERE)".
  void setPortsListedIn(std::string where);

private:
  struct Impl;
  Impl* d_;
};

}  // namespace qrv
