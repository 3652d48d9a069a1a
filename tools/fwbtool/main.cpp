// fwbtool: the uploader's command-line companion. main only picks the command; each command
// lives in its own file.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "Options.h"
#include "platform/FileSizeLimit.h"
#include "platform/Version.h"

namespace fwbtool {

namespace {

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* const* usage;
  // What its --help ends with, for this system; none when its usage has them.
  const char* (*examples)();
};

// A new command (upload, say) is one more row here and one more file beside this one.
const Command Commands[] = {
    {"convert", RunConvert, &ConvertUsage, [] { return "  fwbtool convert firmware.hex\n"; }},
    {"info", RunInfo, &InfoUsage, [] { return "  fwbtool info firmware.FWB\n"; }},
    {"upload", RunUpload, &UploadUsage,
     [] {
       return PortsAreLinks ? "  fwbtool upload -p 3 --capture firmware.hex\n"
                              "  fwbtool upload --port /dev/ttyUSB0 firmware.hex\n"
                              "  fwbtool upload -p 1-8 -r report.json firmware.hex\n"
                              "  fwbtool upload --port=rfc2217://bench:2001 -b 19200 firmware.hex\n"
                            : "  fwbtool upload -p 3 --capture firmware.hex\n"
                              "  fwbtool upload --port COM5 firmware.hex\n"
                              "  fwbtool upload -p 1-8 -r report.json firmware.hex\n"
                              "  fwbtool upload --port=rfc2217://bench:2001 -b 19200 firmware.hex\n";
     }},
    {"ports", RunPorts, &PortsUsage,
     [] {
       // A device is renumbered in Device Manager on Windows; --link there takes addresses only.
       return PortsAreLinks ? "  fwbtool ports\n"
                              "  fwbtool ports --link 3 \\\n"
                              "      /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n"
                            : "  fwbtool ports\n"
                              "  fwbtool ports --link 3 rfc2217://bench:2001\n";
     }},
    {"ledger", RunLedger, &LedgerUsage, nullptr},
};

constexpr char kSynopsis[] =
    "usage: fwbtool COMMAND [ARGUMENTS]\n"
    "       fwbtool help [COMMAND] | -h | --help | -V | --version\n";

// What `fwbtool` alone says: the commands in a line, and where the rest is.
void PrintShortUsage(std::FILE* out) {
  Printf(out, "%s\ncommands:", kSynopsis);
  for (const Command& c : Commands) Printf(out, " %s", c.name);
  Printf(out, "\nsee 'fwbtool help COMMAND' for one command, 'fwbtool --help' for all\n");
}

void PrintUsage(std::FILE* out) {
  Printf(out, "%s\ncommands:\n", kSynopsis);
  for (const Command& c : Commands) Printf(out, "%s", *c.usage);
  Printf(out, "\nexamples:\n");
  for (const Command& c : Commands) {
    if (c.examples) Printf(out, "%s", c.examples());
  }
}

int PrintCommandUsage(const Command& c) {
  Printf(stdout, "usage: fwbtool\n%s", *c.usage);
  if (c.examples) Printf(stdout, "\nexamples:\n%s", c.examples());
  return ExitOk;
}

const Command* CommandNamed(const std::string& name) {
  for (const Command& c : Commands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace

int PrintCommandHelp(const std::string& command) {
  const Command* c = CommandNamed(command);
  return c ? PrintCommandUsage(*c) : ExitOk;
}

namespace {

bool AsksForHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace
}  // namespace fwbtool

int main(int argc, char** argv) {
  using namespace fwbtool;
  // A file size limit then fails the write ("Disk full") instead of killing the process.
  qrv::FailWritesAtFileSizeLimit();
  // Regional number and time formats, as the window has them.
  std::setlocale(LC_ALL, "");

  const Args args = Arguments(argc, argv);
  if (args.empty()) {
    PrintShortUsage(stderr);
    return ExitUsage;
  }
  const std::string name = args.front();
  if (AsksForHelp(name) || (name == "help" && args.size() == 1)) {
    PrintUsage(stdout);
    return ExitOk;
  }
  if (name == "--version" || name == "-V") {
    Printf(stdout, "fwbtool %s\n", qrv::kVersion);
    return ExitOk;
  }
  if (name == "help") {
    // "fwbtool help upload" is "fwbtool upload --help".
    const Command* c = args.size() == 2 ? CommandNamed(args[1]) : nullptr;
    if (c) return PrintCommandUsage(*c);
    ReportError((args.size() == 2 ? "no command '" + args[1] + "'" : std::string("help takes one command")) +
                "; see 'fwbtool --help'");
    return ExitUsage;
  }
  if (const Command* c = CommandNamed(name)) {
    try {
      return c->run(Args(args.begin() + 1, args.end()));
    } catch (const std::exception& e) {
      ReportError(e.what());
    } catch (...) {
      ReportError("unexpected failure");
    }
    return ExitFailed;
  }
  ReportError("unknown command '" + name + "'");
  PrintShortUsage(stderr);
  return ExitUsage;
}
