#pragma once
// A small window that shows one topic of the help file as text. It is not modal, so that the
// operator can keep it open beside the main window while an upload runs.
#include <windows.h>

#include <string>

#include "ui/shared/HelpFile.h"

namespace qrv::ui {

class HelpViewer {
public:
  explicit HelpViewer(HWND owner, HFONT font);
  ~HelpViewer();
  HelpViewer(const HelpViewer&) = delete;
  HelpViewer& operator=(const HelpViewer&) = delete;

  void showTopic(const HelpTopic& topic);
  // The font of its text and button, when the owner's DPI has changed.
  void setFont(HFONT font);
  std::string shownText() const;
  HWND handle() const { return window_; }

private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  HWND text_ = nullptr;
  HWND close_ = nullptr;
  int dpi_ = 96;
};

// The topic as the viewer shows it: its title, then each paragraph on one line (the box wraps
// it) and each list item on a line of its own, lines ended by CR LF; UTF-8.
std::string HelpTopicText(const HelpTopic& topic);

}  // namespace qrv::ui
