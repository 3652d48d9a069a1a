#pragma once
// Windows only: names are UTF-8 inside the program and UTF-16 at the system boundary. These
// two are the one pair of conversions; every wide API call goes through them.
// Nothing here fails.
#include <string>
#include <string_view>

namespace qrv {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace qrv
