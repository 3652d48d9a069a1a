// qrv750-upload.exe: the desktop program that uploads firmware into a QRV-750 modem, on the
// Win32 API.
#include <windows.h>

#include <commctrl.h>

#include <clocale>

#include "ErrorBox.h"
#include "TForm1.h"
#include "TForm2.h"
#include "Win32EventPump.h"
#include "capture/CaptureFile.h"
#include "platform/ProgramFiles.h"
#include "sequencer/TimeTexts.h"
#include "settings/CommsSettings.h"

int main() {
  // Numbers and times shown to the operator or logged follow the user's locale.
  std::setlocale(LC_ALL, "");
  INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&common);

  // Capture.txt and commsUP.txt: beside the program, or in the user's data directory for a
  // program installed where the user may not write (made when something is first written).
  const qrv::WritableFiles files = qrv::WritableFilesDir();
  auto makeDir = [files] { qrv::CreateWritableFilesDir(files); };
  qrv::ui::TForm1* window = nullptr;
  auto errorBox = [&window](const std::string& text) {
    qrv::ui::ShowErrorBox(window != nullptr ? window->handle() : nullptr, text);
  };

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
  // creation reads the data-directory file and makes the remembered directory current.
  qrv::ui::TForm2 chooser(form.handle());
  form.setFileChooser(&chooser);

  ::ShowWindow(form.handle(), SW_SHOWNORMAL);
  ::UpdateWindow(form.handle());
  MSG message;
  int status = 0;
  for (;;) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got <= 0) {
      status = got == 0 ? static_cast<int>(message.wParam) : 1;
      break;
    }
    qrv::ui::DispatchOne(message);
  }
  form.setFileChooser(nullptr);
  return status;
}
