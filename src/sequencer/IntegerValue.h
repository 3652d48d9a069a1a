#pragma once
// A list's text read as a number, strictly.
// Failures: a ConvertError naming the text; the step's guard shows it in the error box.
#include <charconv>
#include <string>

#include "convert/ImageFile.h"

namespace qrv {

// The integer value of a list's text, read strictly as the window's number conversion does.
inline int IntegerValue(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw ConvertError("'" + text + "' is not a valid integer value");
  }
  return value;
}

}  // namespace qrv
