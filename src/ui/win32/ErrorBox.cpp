#include "ErrorBox.h"

#include "ui/shared/Layout.h"

namespace qrv::ui {

void ShowErrorBox(HWND owner, const std::string& text) {
  ::MessageBoxA(owner, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
}

}  // namespace qrv::ui
