// qrv750-upload: the desktop program that uploads firmware into a QRV-750 modem.
#include <QApplication>
#include <clocale>

#include "ErrorBox.h"
#include "TForm1.h"
#include "TForm2.h"
#include "capture/CaptureFile.h"
#include "platform/ProgramFiles.h"
#include "sequencer/TimeTexts.h"
#include "settings/CommsSettings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Numbers and times shown to the operator or logged (the time estimate, the capture time
  // stamps) follow the locale.
  std::setlocale(LC_ALL, "");

  // The title under which the desktop shows the running program. (Not the display name:
  // Qt would append that to the window's caption, which must stay as it is.)
  QApplication::setApplicationName(QString::fromLatin1(qrv::ui::kApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("qrv750-upload"));

  // Capture.txt, commsUP.txt and dosdevices/: beside the program, or in the user's data
  // directory for an installed program (made when something is first written there).
  const qrv::WritableFiles files = qrv::WritableFilesDir();
  auto makeDir = [files] { qrv::CreateWritableFilesDir(files); };
  qrv::ui::TForm1* window = nullptr;
  auto errorBox = [&window](const std::string& text) { qrv::ui::ShowErrorBox(window, text); };

  qrv::CommsSettings comms(files.dir, errorBox, makeDir);
  qrv::CaptureFile::Hooks captureHooks;
  captureHooks.programDir = files.dir;
  captureHooks.makeDir = makeDir;
  captureHooks.errorBox = errorBox;
  captureHooks.clock = qrv::LocalTimeOfDay;
  qrv::CaptureFile* capturePtr = nullptr;
  // The capture button's caption and Label11 follow capture, also when it goes off by itself.
  captureHooks.changed = [&window, &capturePtr] {
    if (!window || !capturePtr) return;
    qrv::Controls& controls = window->sequencer().controls();
    controls.BtnCaptureFileCaption = capturePtr->BtnCaptureFileCaption();
    controls.Label11 = capturePtr->Label11();
    window->ShowControls();
  };
  qrv::CaptureFile capture(std::move(captureHooks));
  capturePtr = &capture;

  qrv::ui::TForm1Options options;
  options.helpFile = qrv::ProgramDataFile("RUVadozi.HLP");
  options.capture = &capture;
  options.settings = &comms;
  options.readCommsSettings = [&comms](qrv::ui::TForm1& form) {
    const qrv::CommsSelection selection = comms.ReadCommsSettings();
    form.SelectCommPort(selection.commPortText);
    form.SelectBaudRate(selection.baudRateText);
  };
  qrv::ui::TForm1 form(std::move(options));
  window = &form;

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
