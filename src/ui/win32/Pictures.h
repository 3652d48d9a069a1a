#pragma once
// The pictures built into the program (32-bit bitmaps with their transparency). They are made
// at run time for a window's DPI and on the system's face colour: no picture then stands on a
// square of another grey, and none is stretched blurry by the system.
#include <windows.h>

#include <commctrl.h>

namespace qrv::ui {

// The whole number by which a small button picture is enlarged at dpi: pixel pictures stay
// sharp only at whole multiples (1 up to 143 DPI, 2 from 144, ...).
int PictureFactor(int dpi);

// The logo resource scaled smoothly by dpi / 96 and laid on face; nullptr when it is missing.
HBITMAP LogoBitmap(int resource, int dpi, COLORREF face);

// An image list of six button states (normal, hot, pressed, greyed, default, focused), each 16
// pixels times PictureFactor(dpi), on face with a mask where the picture is transparent. The
// resource holds the normal and the greyed picture side by side, or one for both.
HIMAGELIST ButtonPictures(int resource, int dpi, COLORREF face);

// The same from the system's question-mark icon, for the Help button.
HIMAGELIST HelpPictures(int dpi);

}  // namespace qrv::ui
