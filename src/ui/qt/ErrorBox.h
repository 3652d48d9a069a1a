#pragma once
// The application's title and its error box: every error that reaches a button handler, a
// tick or the serial port ends up in one modal box captioned with the title.
#include <QString>
#include <string>

#include "ui/shared/Layout.h"  // kApplicationTitle

class QWidget;

namespace qrv::ui {

// Shows text in a modal critical message box over parent, captioned with title (the window's
// own), and returns when it is dismissed.
void ShowErrorBox(QWidget* parent, const std::string& text, const char* title = kApplicationTitle);

// An 8-bit text of the program (a label text, a modem line, a file name) for the screen:
// UTF-8 when it is valid UTF-8 (names from the file system), else one character per byte.
QString ScreenText(const std::string& text);

}  // namespace qrv::ui
