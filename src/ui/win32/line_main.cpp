// qrv750-line.exe: the production line window, many modems flashed at once, on the Win32 API.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <clocale>

#include "Arguments.h"
#include "LineForm.h"
#include "Win32EventPump.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  if (qrv::ui::RefuseArguments("qrv750-line.exe")) return 2;
  // Numbers and times shown to the operator follow the user's locale.
  std::setlocale(LC_ALL, "");
  INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&common);
  // The shell opens the reports folder; it asks for a single-threaded apartment.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  int status = 0;
  {
    qrv::ui::LineForm form({});
    ::ShowWindow(form.handle(), show);
    ::UpdateWindow(form.handle());
    MSG message;
    for (;;) {
      const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
      if (got <= 0) {
        status = got == 0 ? static_cast<int>(message.wParam) : 1;
        break;
      }
      if (form.preTranslate(message)) continue;
      qrv::ui::DispatchOne(message);
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return status;
}
