/*
 * Converts text and title to wide strings and returns once the box is dismissed.
 */
#include "ErrorBox.h"

#include "platform/WideText.h"
#include "ui/shared/Layout.h"

namespace qrv::ui {

void ShowErrorBox(HWND owner, const std::string& text) {
  ::MessageBoxW(owner, Widen(text).c_str(), Widen(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace qrv::ui
