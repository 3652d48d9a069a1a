// qrv750-upload: the desktop program that uploads firmware into a QRV-750 modem.
#include <QApplication>
#include <clocale>

#include "ErrorBox.h"
#include "TForm1.h"
#include "TForm2.h"
#include "ui/shared/ProgramSetUp.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Numbers and times shown to the operator or logged (the time estimate, the capture time
  // stamps) follow the locale.
  std::setlocale(LC_ALL, "");

  // The title under which the desktop shows the running program. (Not the display name:
  // Qt would append that to the window's caption, which must stay as it is.)
  QApplication::setApplicationName(QString::fromLatin1(qrv::ui::kApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("qrv750-upload"));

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
