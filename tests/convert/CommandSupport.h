#pragma once
// Running a command line from the conversion tests (Linux: a shell and its exit status).
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace convert_test {

struct CommandResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs a shell command line with its standard output and error captured in files of dir.
inline CommandResult RunCommand(const TempDir& dir, const std::string& commandLine) {
  const std::string out = dir / ".stdout";
  const std::string err = dir / ".stderr";
  const int raw = std::system((commandLine + " >" + out + " 2>" + err).c_str());
  CommandResult result;
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace convert_test
