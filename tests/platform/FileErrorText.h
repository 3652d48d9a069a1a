#pragma once
// The text of the FileError that f raises, or "no error".
#include <functional>
#include <string>

#include "platform/FileError.h"

namespace qrv::test {

inline std::string catchText(const std::function<void()>& f) {
  try {
    f();
  } catch (const FileError& e) {
    return e.text();
  }
  return "no error";
}

}  // namespace qrv::test
