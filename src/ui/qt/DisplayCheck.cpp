#include "DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace qrv::ui::qt {

namespace {

constexpr char kRemedy[] = "start it in a desktop session, over ssh -X, or under xvfb-run";

// The value of Qt's own option NAME as Qt reads it (-NAME VALUE, --NAME VALUE; the last one
// given), or null.
const char* QtOption(int argc, char** argv, std::string_view name) {
  const char* value = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--")) arg.remove_prefix(1);
    if (arg.starts_with('-') && arg.substr(1) == name) value = argv[++i];
  }
  return value;
}

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<std::string> MissingDisplay(int argc, char** argv) {
  const char* platform = QtOption(argc, argv, "platform");
  if (platform == nullptr) platform = Environment("QT_QPA_PLATFORM");
  const char* display = QtOption(argc, argv, "display");
  if (display == nullptr) display = Environment("DISPLAY");
  if (platform != nullptr) {
    // "xcb", "xcb:option", or a list of choices "wayland;xcb" of which Qt takes the first it can.
    const std::string_view chosen(platform);
    if (chosen.substr(0, chosen.find_first_of(":;")) != "xcb") return std::nullopt;
    if (display == nullptr) return std::string("no display: DISPLAY is not set; ") + kRemedy;
  } else if (display == nullptr) {
    if (Environment("WAYLAND_DISPLAY") != nullptr) return std::nullopt;
    return std::string("no display: DISPLAY and WAYLAND_DISPLAY are not set; ") + kRemedy;
  } else if (Environment("WAYLAND_DISPLAY") != nullptr) {
    return std::nullopt;  // Qt may choose Wayland, which it checks itself
  }
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == 0) return std::nullopt;
  return std::string("no display: cannot reach the X server of DISPLAY ") + display +
         " (not running, or this user may not use it); " + kRemedy;
}

}  // namespace qrv::ui::qt
