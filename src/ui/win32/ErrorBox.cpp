/*
 * Both converted strings are temporaries that live until the modal call has returned.
 */
#include "ErrorBox.h"

#include "platform/WideText.h"
#include "ui/shared/Layout.h"

namespace qrv::ui {

void ShowErrorBox(HWND owner, const std::string& text, const char* title) {
  ::MessageBoxW(owner, Widen(text).c_str(), Widen(title).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace qrv::ui
