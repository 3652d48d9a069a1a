#pragma once
// The error box: every error that reaches a button handler, a tick or the serial port ends up
// in one modal box captioned with the application's title.
#include <windows.h>

#include <string>

#include "ui/shared/Layout.h"  // kApplicationTitle

namespace qrv::ui {

// Captioned with title: the window's own.
void ShowErrorBox(HWND owner, const std::string& text, const char* title = kApplicationTitle);

}  // namespace qrv::ui
