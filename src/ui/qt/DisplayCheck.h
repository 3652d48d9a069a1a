#pragma once
// Whether Qt will find a display to open a window on, asked before Qt starts: without one Qt
// aborts with a core dump and advice to reinstall, which tells a user nothing.
#include <optional>
#include <string>

namespace qrv::ui::qt {

// The one line that says what display is missing and what to do. Nothing when there is a
// display, or when the platform chosen (-platform NAME, else QT_QPA_PLATFORM) needs none of ours
// to check (offscreen, vnc, wayland, ...). An X display (-display NAME, else DISPLAY) is tried.
std::optional<std::string> MissingDisplay(int argc, char** argv);

}  // namespace qrv::ui::qt
