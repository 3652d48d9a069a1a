// qrv750-upload.exe: the desktop program that uploads firmware into a QRV-750 modem, on the
// Win32 API.
#include <windows.h>

#include <commctrl.h>

#include <clocale>

#include "Arguments.h"
#include "ErrorBox.h"
#include "TForm1.h"
#include "TForm2.h"
#include "Win32EventPump.h"
#include "ui/shared/ProgramSetUp.h"

int main() {
  if (qrv::ui::RefuseArguments("qrv750-upload.exe")) return 2;
  // Numbers and times shown to the operator or logged follow the user's locale.
  std::setlocale(LC_ALL, "");
  INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&common);

  qrv::ui::TForm1* window = nullptr;
  qrv::ui::ProgramSetUp setUp([&window](const std::string& text) {
    qrv::ui::ShowErrorBox(window != nullptr ? window->handle() : nullptr, text);
  });
  qrv::ui::TForm1Options options;
  setUp.fillOptions(options);
  qrv::ui::TForm1 form(std::move(options));
  window = &form;
  setUp.follow(form);

  // The file chooser comes after the main window, whose start-up runs without it; its
  // creation reads the data-directory file and makes the remembered directory current.
  qrv::ui::TForm2 chooser(form.handle());
  form.setFileChooser(&chooser);

  ::ShowWindow(form.handle(), SW_SHOWNORMAL);
  ::UpdateWindow(form.handle());
  MSG message;
  int status = 0;
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      status = got == 0 ? static_cast<int>(message.wParam) : 1;
      break;
    }
    qrv::ui::DispatchOne(message);
  }
  form.setFileChooser(nullptr);
  return status;
}
