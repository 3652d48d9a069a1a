// fwbtool: the uploader's command-line companion. main only picks the command; each command
// lives in its own file.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "platform/FileSizeLimit.h"
#include "platform/Version.h"

namespace fwbtool {

namespace {

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* const* usage;
};

// A new command (upload, say) is one more row here and one more file beside this one.
const Command Commands[] = {
    {"convert", RunConvert, &ConvertUsage},
    {"info", RunInfo, &InfoUsage},
    {"upload", RunUpload, &UploadUsage},
    {"ports", RunPorts, &PortsUsage},
    {"ledger", RunLedger, &LedgerUsage},
};

void PrintUsage(std::FILE* out) {
  Printf(out, "usage: fwbtool COMMAND [ARGUMENTS]\n       fwbtool --help | --version\n\ncommands:\n");
  for (const Command& c : Commands) Printf(out, "%s", *c.usage);
}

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
    PrintUsage(stdout);
    return ExitOk;
  }
  const std::string name = args.front();
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return ExitOk;
  }
  if (name == "--version") {
    Printf(stdout, "fwbtool %s\n", qrv::kVersion);
    return ExitOk;
  }
  for (const Command& c : Commands) {
    if (name != c.name) continue;
    // "fwbtool convert --help" asks for the command's usage, not for a file named --help.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
      Printf(stdout, "usage: fwbtool\n%s", *c.usage);
      return ExitOk;
    }
    try {
      return c.run(Args(args.begin() + 1, args.end()));
    } catch (const std::exception& e) {
      ReportError(e.what());
    } catch (...) {
      ReportError("unexpected failure");
    }
    return ExitFailed;
  }
  ReportError("unknown command '" + name + "'");
  PrintUsage(stderr);
  return ExitUsage;
}
