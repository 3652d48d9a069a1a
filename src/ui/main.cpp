// qrv750-upload: the desktop program that uploads firmware into a QRV-750 modem.
#include <QApplication>
#include <clocale>

#include "ErrorBox.h"
#include "StandardFileChooser.h"
#include "TForm1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Numbers shown to the operator (the time estimate) use the locale's decimal separator.
  std::setlocale(LC_ALL, "");

  // The title under which the desktop shows the running program. (Not the display name:
  // Qt would append that to the window's caption, which must stay as it is.)
  QApplication::setApplicationName(QString::fromLatin1(qrv::ui::kApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("qrv750-upload"));

  qrv::ui::TForm1Options options;
  options.helpFile = "RUVadozi.HLP";
  qrv::ui::TForm1 form(std::move(options));

  // The file chooser comes after the main window, whose start-up runs without it.
  qrv::ui::StandardFileChooser chooser(&form);
  form.setFileChooser(&chooser);

  form.show();
  const int status = QApplication::exec();
  form.setFileChooser(nullptr);
  return status;
}
