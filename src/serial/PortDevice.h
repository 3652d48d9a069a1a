#pragma once
// One serial device as TSerial drives it. Each kind is a class of its own:
// - a terminal device over termios on POSIX;
// - a COM port through the serial communications interface on Windows;
// - a serial device server's port on the network (NetDevice), for a name that is an address
//   (rfc2217:// or tcp://).
// OpenPortDevice chooses the kind once, from the name that port N stands for; nothing after it
// asks which kind it has.
//
// Every kind answers the same calls with the same meanings:
// - it is opened exclusively: no other program may hold it while we do;
// - line settings (raw 8N1 at a speed, no flow control), DTR and RTS, a purge of the queues;
// - writes wait for the device within a bound and end at once when writes are cancelled;
// - reads take what is waiting in one call and never wait for bytes that have not arrived;
// - the event thread waits on Native() for line events.
// Failures: calls return 0 or the code of the failure, the system's or a network port's own
// (netcode). SystemText says it as text; TSerial decides what to report.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qrv {

// The cancel of a port's writes, kept by its owner across opens, so that any thread may cancel
// whatever device is open or opening. On Windows it also holds an event that a write wait waits
// on; on POSIX a wait looks at the flag every few milliseconds (a descriptor to wake it would
// cost one more per port, and a line station runs hundreds).
class WriteCancel {
public:
  WriteCancel();
  ~WriteCancel();
  WriteCancel(const WriteCancel&) = delete;
  WriteCancel& operator=(const WriteCancel&) = delete;

  // Any thread: ends a write wait in progress at once, and every later write fails with
  // kCancelled without waiting, until Allow.
  void Cancel() noexcept;
  // The owning thread, when the port opens: writes wait for the device again.
  void Allow() noexcept;
  const std::atomic<bool>& Flag() const noexcept { return cancelled_; }
  // Windows: the event signalled while writes are cancelled (0 when it could not be made; a
  // cancel then still fails every later write, it only does not end a wait under way).
  std::intptr_t Event() const noexcept { return event_; }

private:
  std::atomic<bool> cancelled_{false};
  std::intptr_t event_ = 0;
};

class PortDevice {
public:
  virtual ~PortDevice() = default;  // closes quietly
  PortDevice() = default;
  PortDevice(const PortDevice&) = delete;
  PortDevice& operator=(const PortDevice&) = delete;

  // The device that port N denotes. It is a network port's address when N was given to one
  // (AddressPort) or is linked to one. Otherwise it is <deviceDir>comN on POSIX when that entry
  // exists, else /dev/ttyS<N-1>; on Windows it is \\.\COMN. Linked: on POSIX the link
  // <deviceDir>comN leads to the address; on Windows the links file <deviceDir>netports.txt
  // names it.
  static std::string Name(const std::string& deviceDir, int port);
  // The operating system's message text for an error code, or a network port's own.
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
  // The code of a write ended by a cancel.
  static const int kCancelled;
  // The code of a write whose wait ran out before the device took its bytes.
  static const int kTimedOut;

  // What the event thread waits on: the descriptor (POSIX) or HANDLE (Windows).
  virtual std::intptr_t Native() const noexcept = 0;
  // Whether Native() is, on Windows, an event object signalled when bytes arrive or the
  // connection ends (a network port), rather than a device to wait for line events on.
  virtual bool IsNetwork() const noexcept = 0;

  virtual int SetQueueSizes(int rxSize, int txSize) = 0;
  // Raw 8N1 at baud, no flow control, reads that return at once with whatever is waiting.
  virtual int ApplyLineSettings(int baud) = 0;
  // A device without modem lines (a pseudo-terminal) is no failure.
  virtual int SetDtr(bool raised) = 0;
  virtual int SetRts(bool raised) = 0;
  // The line events the event thread waits for: all of them, or none (which releases a wait
  // in progress).
  virtual int WatchLineEvents(bool on) = 0;
  // Aborts transfers in progress and drops what the queues hold.
  virtual int Purge() = 0;
  // After it, nothing but the destructor.
  virtual int Close() = 0;

  // Writes all n bytes in order, waiting for the device at most boundMs in all; a wait that
  // runs out is a failure (the bytes are not written again). A wait also ends, with
  // kCancelled, when writes are cancelled.
  virtual int Write(const char* bytes, std::size_t n, long long boundMs) = 0;
  // Writes all n bytes in order as one write, bounded on progress rather than in all: it fails
  // (kTimedOut) when the device takes no byte for stallMs, however long the whole takes. Ends
  // with kCancelled as Write does.
  virtual int WriteWhole(const char* bytes, std::size_t n, long long stallMs) = 0;
  // Reads what is waiting, up to n bytes, into bytes, in one call to the system; got tells how
  // many. Never waits for bytes that have not arrived.
  virtual int Read(char* bytes, std::size_t n, std::size_t& got) = 0;
};

// An open of a device, or why there is none: code and, beside SystemText, what the device knew
// of the failure (a device server's speed that is not the one asked for).
struct PortOpen {
  std::unique_ptr<PortDevice> device;
  int code = 0;
  std::string failureText;
};

// Opens name for reading and writing, exclusively, as the kind of device it names. A name that
// leads to no serial device is refused (NotSerial) before anything could wait on it. A line that
// is set on another machine (a device server's) is set to baud here, because that machine may
// refuse the speed; a local one is set by ApplyLineSettings. A cancel ends a connect at once.
PortOpen OpenPortDevice(const std::string& name, int baud, const WriteCancel& cancel);

// The kinds' own opens, which OpenPortDevice chooses between: the platform's local device, and
// a network port. Each returns the open device, or null with code set.
std::unique_ptr<PortDevice> OpenLocalDevice(const std::string& name, const WriteCancel& cancel, int& code);
std::unique_ptr<PortDevice> OpenNetDevice(const std::string& name, int baud, const WriteCancel& cancel, int& code,
                                          std::string& failureText);

}  // namespace qrv
