/*
 * Formats console text, reports errors and finds the known name nearest to a mistyped one. Printf
 * builds the whole text first and hands it to Print, which each system defines for itself;
 * ReportError and UsageError both end there, on stderr.
 */
#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"

namespace fwbtool {

void Printf(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The measuring pass below uses up args, so the writing pass needs a copy of its own.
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

int UsageError(const std::string& command, const std::string& text) {
  ReportError(text + "; see 'fwbtool " + command + " --help'");
  return ExitUsage;
}

namespace {

// Letters inserted, removed, changed or two swapped to make one text the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours count as one slip: "prot" to "port" is 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(const std::string& given, const std::vector<std::string>& names) {
  // Arguments are short; anything long is no slip of an option's name.
  if (given.size() > 64) return {};
  std::string nearest;
  std::size_t best = 3;  // more than two slips is another word
  for (const std::string& name : names) {
    // From four letters on, the first name that begins so wins, however long its rest.
    if (given.size() >= 4 && name.starts_with(given)) return name;
    const std::size_t distance = EditDistance(given, name);
    // Strictly less: of equally near names the first stays.
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace fwbtool
