// qrv750-modem: a simulated QRV-750 flash loader on a pseudo-terminal.
#include <iostream>
#include <string>
#include <vector>

#include "ModemLoop.h"
#include "ModemOptions.h"
#include "platform/Version.h"

// Help and version print to standard output and return 0; a bad command line prints its error and
// the usage to standard error and returns 2. Otherwise the exit status is whatever RunModem
// returns.
int main(int argc, char** argv) {
  using namespace qrv::modem;
  // Starts at argv + 1 so that the parser does not see the program name.
  ParsedArguments parsed = ParseModemArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (parsed.action) {
    case ParsedArguments::Action::Help:
      std::cout << ModemUsage();
      return 0;
    case ParsedArguments::Action::Version:
      std::cout << "qrv750-modem " << qrv::kVersion << "\n";
      return 0;
    case ParsedArguments::Action::Usage:
      std::cerr << "qrv750-modem: " << parsed.error << "\n" << ModemUsage();
      return 2;
    case ParsedArguments::Action::Run:
      break;
  }
  return RunModem(parsed.options, std::cout, std::cerr);
}
