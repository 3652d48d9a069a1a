#pragma once
// Upper case of the ASCII letters only: hexadecimal digits, extensions and DOS-form names are
// compared this way, and other bytes (UTF-8 names) stay as they are. And bytes as lower-case
// hexadecimal, as sha256sum prints a digest.
// Nothing here fails.
#include <string>
#include <string_view>

namespace qrv {

inline std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

inline std::string LowerHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) hex += {kHex[b >> 4], kHex[b & 15]};
  return hex;
}

}  // namespace qrv
