#pragma once
// The one reader of every command's arguments. An option comes as --name VALUE, --name=VALUE,
// -n VALUE or -n=VALUE, a flag alone; "--" ends the options. A mistake is one line that names
// it (and the option meant, for a slip), then "see 'fwbtool COMMAND --help'", exit status 2;
// -h or --help in the place of an option prints the command's help.
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace fwbtool {

struct Option {
  const char* name;  // "--port"
  const char* shortName = nullptr;  // "-p"
  int values = 1;  // how many values follow it: 0 (a flag), 1, or 2 (as --link N DEVICE)
  const char* valueNames = nullptr;  // the values named, for an option of two: "N DEVICE"
  bool linksOnly = false;  // refused where a port is no link in a folder of the user's
  bool once = false;       // given twice is refused
};

struct GivenOption {
  const Option* option;
  std::vector<std::string> values;
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
  // Set when the command is not to run: its help was printed (ExitOk), or a mistake was said
  // (ExitUsage). The command returns it.
  std::optional<int> exit;

  bool has(const std::string& name) const;
  // The values of the last `name` given; none when it is not given.
  std::vector<std::string> values(const std::string& name) const;
  // The first of them; empty when it is not given.
  std::string value(const std::string& name) const;
};

// Reads `args` (those after the command's name) of `command` by its `options`, which the line
// points into (they outlive it). A command that
// needs arguments (`synopsis`, such as "fwbtool convert FILE") and is given none prints its
// synopsis and where its help is, as fwbtool alone does.
CommandLine ReadCommandLine(const std::string& command, const Args& args, const std::vector<Option>& options,
                            const char* synopsis = nullptr);

// The one operand a command takes, a file: the exit status when there is none (`needed` says
// what to give, "the firmware file to upload is needed, such as firmware.hex") or more than one
// (said); nothing when there is one.
std::optional<int> OneFile(const std::string& command, const CommandLine& line, const std::string& needed,
                           const std::string& kind = "firmware file");

// Prints the help of `command` (its usage and examples); returns ExitOk.
int PrintCommandHelp(const std::string& command);

}  // namespace fwbtool
