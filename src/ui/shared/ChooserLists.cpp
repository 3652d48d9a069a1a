/*
 * Splits filter texts into file types and tests names against masks of several patterns.
 */
#include "ChooserLists.h"

#include <algorithm>

#include "ChooserListsPlatform.h"

namespace qrv::ui {

std::vector<FileType> SplitFilter(const std::string& filter) {
  std::vector<FileType> types;
  std::size_t pos = 0;
  while (pos < filter.size()) {
    const std::size_t bar = filter.find('|', pos);
    if (bar == std::string::npos) {
      types.push_back({filter.substr(pos), ""});
      break;
    }
    // "A|*.a|B" gives {A, *.a} with end at 5, then {B, ""} from position 6.
    const std::size_t end = std::min(filter.find('|', bar + 1), filter.size());
    types.push_back({filter.substr(pos, bar - pos), filter.substr(bar + 1, end - bar - 1)});
    pos = end + 1;
  }
  return types;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  std::size_t pos = 0;
  while (pos <= mask.size()) {
    const std::size_t end = std::min(mask.find(';', pos), mask.size());
    const std::string pattern = mask.substr(pos, end - pos);
    // Empty patterns are skipped, so an empty mask matches nothing and a trailing ";" adds
    // nothing.
    if (!pattern.empty() && MatchesPattern(name, pattern)) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace qrv::ui
