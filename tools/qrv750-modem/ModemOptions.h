#pragma once
// Command-line options of the simulated modem: line pacing, timings and the faults to inject.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qrv::modem {

struct ModemOptions {
  int baud = 0;  // 0: no pacing, everything happens at once
  // The speed the modem's line runs at: while the device is set to another, the two ends hear
  // each other's bytes as garbage, as on a real line. 0: any speed is heard.
  int lineBaud = 0;
  std::chrono::nanoseconds eraseTime = std::chrono::milliseconds(300);
  // A partial block (or line) that gets no further byte for this long is dropped.
  std::chrono::nanoseconds stallTimeout = std::chrono::seconds(2);

  // Faults; 0 means off. Block numbers count the distinct good blocks of one upload, from 1.
  int resendEvery = 0;   // RESEND instead of SEND for every K-th good block
  int garbageEvery = 0;  // a garbage line instead of SEND for every K-th good block
  int eraseErrors = 0;   // ERASE ERROR / BLOCK line pairs before ERASE COMPLETE
  int failAt = 0;        // FAILED instead of SEND after block N
  int silentAfter = 0;   // no reply after block N; silent until the next upload command
  int hangupAt = 0;      // hang up the line after block N and exit
  int stopReadingAt = 0; // read nothing more after block N, asking RESEND every DeafResendGap
  int readyAfter = 1;    // READY only for the K-th upload command of an upload
  bool noReady = false;  // never READY
  int noiseEvery = 0;    // a few stray bytes in front of every K-th reply line

  bool once = false;  // exit after the first completed upload (each modem's first, with count)
  // Like once, but hang up as soon as the uploader has read THANK YOU, as a loader that
  // reboots the moment it has thanked.
  bool reboot = false;
  // After every THANK YOU the modem boots again and stays: deaf to the line for this long, then
  // answering the next upload command with READY, as a freshly flashed modem left in its
  // fixture does. Nothing: the loader goes on listening at once.
  std::optional<std::chrono::nanoseconds> bootAgain;
  // Several modems: 0 is one modem on linkPath; K is K modems on linkPath followed by the
  // numbers first, first + 1, ..., each with its flash file named after its link.
  int count = 0;
  int first = 1;
  std::string linkPath;
  std::string flashPath = "qrv750-flash.bin";
  // Appended to: for every reply line after which the uploader wrote again, a line with the
  // modem, the reply and the milliseconds from the reply's last byte to the uploader's next.
  std::string gapLog;
};

struct ParsedArguments {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Run;
  ModemOptions options;
  std::string error;  // for Usage: what was wrong
};

// args are the command-line arguments without the program name.
ParsedArguments ParseModemArguments(const std::vector<std::string>& args);
std::string ModemUsage();
// Every option that ParseModemArguments takes, so that a test holds the usage text to them.
std::vector<std::string> ModemOptionNames();

}  // namespace qrv::modem
