#include <cstdarg>

#include "Commands.h"
#include "Console.h"

namespace fwbtool {

void Printf(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  Print(stream, text);
}

void ReportError(const std::string& text) { Printf(stderr, "fwbtool: %s\n", text.c_str()); }

}  // namespace fwbtool
