/*
 * Walks the arguments from left to right, stepping over known flags and over valued options with
 * their values, and words a message for the first one left.
 */
#include "CommandLine.h"

#include <algorithm>

namespace qrv::ui {

std::optional<std::string> UnknownArgument(const std::vector<std::string>& args,
                                           std::initializer_list<std::string_view> flags,
                                           std::initializer_list<std::string_view> withValue) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::find(flags.begin(), flags.end(), a) != flags.end()) continue;
    if (std::find(withValue.begin(), withValue.end(), a) != withValue.end() && i + 1 < args.size()) {
      // The value itself is not examined, so it may begin with "-".
      ++i;
      continue;
    }
    // A lone "-" counts as an argument, not an option.
    if (a.size() > 1 && a[0] == '-') return "unknown option '" + a + "'";
    return "unexpected argument '" + a + "'";
  }
  return std::nullopt;
}

}  // namespace qrv::ui
