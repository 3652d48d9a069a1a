#pragma once
// Upper case of the ASCII letters only: hexadecimal digits, extensions and DOS-form names are
// compared this way, and other bytes (UTF-8 names) stay as they are.
#include <string>

namespace qrv {

inline std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace qrv
