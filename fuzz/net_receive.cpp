// Any bytes from a device server, after it agreed to the COM-PORT-OPTION and set the line: first
// through the Telnet receiver alone, whole and byte by byte, which must agree; then the real way,
// from a server on the loopback to a network device that reads them as the port's handler does,
// which must give the same data. What either keeps stays within its bounds throughout.
#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "serial/NetAddress.h"
#include "serial/NetDevice.h"
#include "serial/Telnet.h"
#include "support/HostileServer.h"

namespace {

using namespace qrv;

void Check(bool holds) {
  if (!holds) std::abort();
}

struct Decoded {
  std::string data, answers;
  telnet::Receiver::ComPortAnswer comPort;
  std::optional<std::uint32_t> baud;
};

// The receiver fed the input in pieces of `piece` bytes.
Decoded Decode(const std::string& in, std::size_t piece) {
  telnet::Receiver r;
  Decoded d;
  std::string data(piece, '\0');
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const std::size_t n = std::min(piece, in.size() - at);
    d.data.append(data.data(), r.Take(in.data() + at, n, data.data()));
    d.answers += r.TakeAnswers();
    Check(r.Held() <= telnet::kMaxSubnegotiation);
  }
  d.comPort = r.ComPort();
  d.baud = r.ReportedBaud();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(bytes), size);
  const Decoded whole = Decode(in, std::max<std::size_t>(size, 1));
  const Decoded single = Decode(in, 1);
  Check(whole.data.size() <= size);
  Check(whole.data == single.data && whole.answers == single.answers && whole.comPort == single.comPort &&
        whole.baud == single.baud);

  testsupport::HostileServer::Behaviour b;
  b.head = in;
  b.closesAfterHead = true;
  testsupport::HostileServer server(b);
  const std::atomic<bool> cancelled{false};
  NetDevice device(*ParseNetAddress(server.Address()), cancelled);
  Check(device.Open(38400) == 0);
  std::string data;
  char buf[1025];
  for (;;) {
    pollfd p{static_cast<int>(device.Native()), POLLIN, 0};
    Check(::poll(&p, 1, 5000) == 1);
    std::size_t got = 0;
    const int code = device.Read(buf, sizeof buf, got);
    Check(got <= sizeof buf);
    Check(device.Held() <= telnet::kMaxSubnegotiation + NetDevice::kMaxOwed);
    data.append(buf, got);
    if (code == netcode::kLost) break;
    Check(code == 0);
  }
  Check(data == whole.data);
  return 0;
}
