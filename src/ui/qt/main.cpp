// qrv750-upload: the desktop program that uploads firmware into a QRV-750 modem.
#include <QApplication>
#include <QIcon>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DisplayCheck.h"
#include "ErrorBox.h"
#include "TForm1.h"
#include "TForm2.h"
#include "platform/Version.h"
#include "ui/shared/CommandLine.h"
#include "ui/shared/ProgramSetUp.h"

namespace {

// Answered before any window or display is needed (the manual page is made from this text).
const char kUsage[] =
    "usage: qrv750-upload [--help | --version]\n"
    "Opens the window that uploads new firmware into the flash of a QRV-750 modem\n"
    "through its serial port. Qt's own options (-platform NAME, -style NAME, ...)\n"
    "are taken as well.\n"
    "\n"
    "  --help               this text\n"
    "  --version            print the program's name and version\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("qrv750-upload %s\n", qrv::kVersion);
      return 0;
    }
  }
  if (const auto missing = qrv::ui::qt::MissingDisplay(argc, argv)) {
    std::fprintf(stderr, "qrv750-upload: %s\n", missing->c_str());
    return 2;
  }
  QApplication app(argc, argv);
  // Qt has taken its own options out of argv; whatever is left is a mistake.
  if (const auto unknown = qrv::ui::UnknownArgument(std::vector<std::string>(argv + 1, argv + argc), {})) {
    std::fprintf(stderr, "qrv750-upload: %s\n%s", unknown->c_str(), kUsage);
    return 2;
  }
  // Numbers and times shown to the operator or logged (the time estimate, the capture time
  // stamps) follow the locale.
  std::setlocale(LC_ALL, "");

  // The title under which the desktop shows the running program. (Not the display name:
  // Qt would append that to the window's caption, which must stay as it is.)
  QApplication::setApplicationName(QString::fromLatin1(qrv::ui::kApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("qrv750-upload"));
  // The window's own icon, for desktops that do not take it from the desktop entry.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/qrv750-upload.png")));

  qrv::ui::TForm1* window = nullptr;
  qrv::ui::ProgramSetUp setUp([&window](const std::string& text) { qrv::ui::ShowErrorBox(window, text); });
  qrv::ui::TForm1Options options;
  setUp.fillOptions(options);
  qrv::ui::TForm1 form(std::move(options));
  window = &form;
  setUp.follow(form);

  // The file chooser comes after the main window, whose start-up runs without it; its
  // creation reads the data-directory file and makes the remembered directory current. Its
  // error boxes stand over the dialog while it is shown.
  qrv::ui::TForm2 chooser(&form);
  form.setFileChooser(&chooser);

  form.show();
  const int status = QApplication::exec();
  form.setFileChooser(nullptr);
  return status;
}
