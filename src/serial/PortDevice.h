#pragma once
// One serial device of the platform as TSerial drives it: a terminal device over termios on
// POSIX, a COM port through the serial communications interface on Windows, or, for a name that
// is a network address (rfc2217:// or tcp://), a serial device server's port (NetDevice), to
// which every call is handed. Operations return 0 or the system's error code of the failure;
// TSerial decides what to report.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qrv {

class NetDevice;

class PortDevice {
public:
  PortDevice();
  ~PortDevice();  // closes quietly
  PortDevice(const PortDevice&) = delete;
  PortDevice& operator=(const PortDevice&) = delete;

  // The device that port N denotes: a network port's address when N was given to one
  // (AddressPort) or is linked to one; else on POSIX <deviceDir>comN when that entry exists,
  // else /dev/ttyS<N-1>; on Windows \\.\COMN. Linked: on POSIX the link <deviceDir>comN leads
  // to the address, on Windows the links file <deviceDir>netports.txt names it.
  static std::string Name(const std::string& deviceDir, int port);
  // The operating system's message text for an error code.
  static std::string SystemText(int code);
  // What the operator can do about an open of device that failed with code, as a line of its
  // own; empty when there is nothing to add to the system's text.
  static std::string OpenRemedy(int code, const std::string& device);
  // Whether an open failed because no such device exists on this computer.
  static bool Missing(int code);
  // Whether an open failed because the name leads to something that is no serial device (a
  // file, a FIFO, /dev/null). Never on Windows, where a COM name is always a device.
  static bool NotSerial(int code);
  // Whether an open failed because another program holds the port.
  static bool Busy(int code);
  // Whether Name says more than the port's number (a device that the number stands for).
  static const bool kNameTellsMore;
  // Errors after which the device is gone for this open; every later operation fails alike.
  static bool Gone(int code);
  // Windows: how often this program has itself ended transfers or waits on its ports (a
  // cancelled read or write, a purge, a new event mask). A line-event wait that ends cancelled
  // while this changed was ended by us, not by a device that cannot wait. 0 on POSIX.
  static std::uint64_t AbortsAsked();
  // The code of an operation on a port that is not open.
  static const int kNotOpen;
  // The code of a write ended by CancelWrites.
  static const int kCancelled;
  // The code of a write whose wait ran out before the device took its bytes.
  static const int kTimedOut;

  // Opens name for reading and writing, exclusively: no other program may hold it. A name that
  // leads to no serial device is refused (NotSerial) before anything could wait on it. A line
  // that is set on another machine (a device server's) is set to baud here, because that
  // machine may refuse the speed; a local one is set by ApplyLineSettings.
  int Open(const std::string& name, int baud);
  bool IsOpen() const noexcept { return handle_ != -1; }
  // What the event thread waits on: the descriptor (POSIX) or HANDLE (Windows).
  std::intptr_t Native() const noexcept { return handle_; }
  // A network port, whose Native() on Windows is an event object signalled when bytes arrive or
  // the connection ends, rather than a device to wait for line events on.
  bool IsNetwork() const noexcept { return net_ != nullptr; }

  int SetQueueSizes(int rxSize, int txSize);
  // Raw 8N1 at baud, no flow control, reads that return at once with whatever is waiting.
  int ApplyLineSettings(int baud);
  // A device without modem lines (a pseudo-terminal) is no failure.
  int SetDtr(bool raised);
  int SetRts(bool raised);
  // The line events the event thread waits for: all of them, or none (which releases a wait
  // in progress).
  int WatchLineEvents(bool on);
  // Aborts transfers in progress and drops what the queues hold.
  int Purge();
  int Close();

  // Writes all n bytes in order, waiting for the device at most boundMs in all; a wait that
  // runs out is a failure (the bytes are not written again). A wait also ends, with
  // kCancelled, when writes are cancelled.
  int Write(const char* bytes, std::size_t n, long long boundMs);
  // Writes all n bytes in order as one write, bounded on progress rather than in all: it fails
  // (kTimedOut) when the device takes no byte for stallMs, however long the whole takes. Ends
  // with kCancelled as Write does.
  int WriteWhole(const char* bytes, std::size_t n, long long stallMs);
  // Any thread: ends a write wait in progress at once, and every later Write fails with
  // kCancelled without waiting, until AllowWrites.
  void CancelWrites() noexcept;
  // The owning thread, when the port opens: writes wait for the device again.
  void AllowWrites() noexcept;
  // Reads what is waiting, up to n bytes, into bytes, in one call to the system; got tells how
  // many. Never waits for bytes that have not arrived.
  int Read(char* bytes, std::size_t n, std::size_t& got);
  // The text of a failure of the last Open: SystemText, or what the device knows of it beyond
  // its code (a device server's speed that is not the one asked for).
  std::string FailureText(int code) const;

private:
  int OpenNet(const std::string& name, int baud);
  int CloseNet();

  std::unique_ptr<NetDevice> net_;  // while a network port is open; handle_ is then its Native()
  std::string openFailure_;  // FailureText of the last Open's failure, when it says more
  std::intptr_t handle_ = -1;  // descriptor or HANDLE; -1 (INVALID_HANDLE_VALUE) when closed
  // Windows: the events that overlapped writes and reads signal on completion.
  std::intptr_t writeDone_ = 0;
  std::intptr_t readDone_ = 0;
  // The cancel. On POSIX a write wait looks at the flag every few milliseconds (a descriptor
  // to wake it would cost one more per port, and a line station runs hundreds); on Windows
  // the wait also waits on the event, made with the device object.
  std::atomic<bool> cancelled_{false};
  std::intptr_t cancelEvent_ = 0;
};

}  // namespace qrv
