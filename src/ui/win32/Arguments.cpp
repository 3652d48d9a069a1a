/*
 * Splits the process's own command line into words and refuses the start with a message box if one
 * follows the program's name.
 */
#include "Arguments.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/WideText.h"
#include "ui/shared/CommandLine.h"

namespace qrv::ui {

bool RefuseArguments(const char* program) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // A line that cannot be split counts as one without arguments.
  if (words == nullptr) return false;
  std::vector<std::string> args;
  // Word 0 is the program itself. The words are copied because LocalFree releases the block that
  // holds them.
  for (int i = 1; i < count; ++i) args.push_back(Narrow(words[i]));
  ::LocalFree(words);
  const auto unknown = UnknownArgument(args, {});
  if (!unknown) return false;
  const std::string name(program);
  const std::string text = name + ": " + *unknown + "\n\nusage: " + name + "\nThe window takes no options.";
  ::MessageBoxW(nullptr, Widen(text).c_str(), Widen(name).c_str(), MB_OK | MB_ICONERROR);
  return true;
}

}  // namespace qrv::ui
