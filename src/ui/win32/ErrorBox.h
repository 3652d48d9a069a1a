#pragma once
// The error box: every error that reaches a button handler, a tick or the serial port ends up
// in one modal box captioned with the application's title.
#include <windows.h>

#include <string>

namespace qrv::ui {

void ShowErrorBox(HWND owner, const std::string& text);

}  // namespace qrv::ui
