// qrv750-line: the production line window, which uploads firmware into many QRV-750 modems at
// once, one tile per port.
#include <QApplication>
#include <QIcon>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DisplayCheck.h"
#include "LineForm.h"
#include "StopSignals.h"
#include "WindowGone.h"
#include "platform/Version.h"
#include "ui/shared/CommandLine.h"
#include "ui/shared/LineLayout.h"

namespace {

// As fwbtool upload: the run was stopped by a stop signal.
constexpr int kExitInterrupted = 130;

// Answered before any window or display is needed (the manual page is made from this text).
const char kUsage[] =
    "usage: qrv750-line [--dosdevices DIR] [--help | --version]\n"
    "Opens the production line window, which uploads new firmware into the flash of\n"
    "many QRV-750 modems at once, one tile per serial port. Qt's own options\n"
    "(-platform NAME, -style NAME, ...) are taken as well.\n"
    "\n"
    "  --dosdevices DIR     look for port N as DIR/comN instead of the program's own\n"
    "                       folder\n"
    "  --help               this text\n"
    "  --version            print the program's name and version\n"
    "\n"
    "SIGTERM, SIGHUP or SIGINT ends the program with status 130; a run going is\n"
    "stopped first and its report written. Closing the window during a run asks\n"
    "first.\n";

}  // namespace

int main(int argc, char** argv) {
  qrv::ui::line::LineWindowCore::Hooks hooks;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("qrv750-line %s\n", qrv::kVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--dosdevices") == 0) {
      // An empty value (an unset variable in a launcher) would quietly mean the program's own folder.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fputs("qrv750-line: --dosdevices needs a directory\n", stderr);
        std::fputs(kUsage, stderr);
        return 2;
      }
      hooks.deviceDirectory = argv[++i];
    }
  }
  if (const auto missing = qrv::ui::qt::MissingDisplay(argc, argv)) {
    std::fprintf(stderr, "qrv750-line: %s\n", missing->c_str());
    return 2;
  }
  QApplication app(argc, argv);
  // Qt has taken its own options out of argv; what is left is ours or a mistake.
  if (const auto unknown =
          qrv::ui::UnknownArgument(std::vector<std::string>(argv + 1, argv + argc), {}, {"--dosdevices"})) {
    std::fprintf(stderr, "qrv750-line: %s\n%s", unknown->c_str(), kUsage);
    return 2;
  }
  std::setlocale(LC_ALL, "");
  QApplication::setApplicationName(QString::fromLatin1(qrv::ui::line::kLineWindowTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("qrv750-line"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/qrv750-upload.png")));

  // Taken before the window is made and given back after it is gone, so that a signal while the
  // window writes its report on the way out is caught as well.
  qrv::ui::qt::LineForm* window = nullptr;
  qrv::ui::qt::StopSignals stopSignals([&window](int) {
    if (window != nullptr) window->finishAndQuit(kExitInterrupted);
  });
  qrv::ui::qt::LineForm form(std::move(hooks));
  window = &form;
  form.show();
  // A window destroyed under the program ends it as Close after Stop would, not left running
  // with nothing on the screen.
  const qrv::ui::qt::WindowGone gone(form, [&form] { form.finishAndQuit(0); });
  return QApplication::exec();
}
