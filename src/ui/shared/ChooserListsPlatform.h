#pragma once
// What the chooser's lists take from the system (ChooserListsPosix.cpp, ChooserListsWin32.cpp).
// Nothing here fails.
#include <string>

namespace qrv::ui {

// Whether name matches one pattern ("*" any run, "?" one character, "*.*" everything), the
// letters' case not counting; "[" is an ordinary character.
bool MatchesPattern(const std::string& name, const std::string& pattern);

}  // namespace qrv::ui
