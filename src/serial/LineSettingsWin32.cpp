#include "LineSettings.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "serial/TSerial.h"

namespace qrv {

int ApplyLineSettings(std::intptr_t device, int baudrate) {
  if (std::find(ValidBaudRates.begin(), ValidBaudRates.end(), baudrate) == ValidBaudRates.end())
    return ERROR_INVALID_PARAMETER;
  HANDLE h = reinterpret_cast<HANDLE>(device);

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h, &dcb)) return static_cast<int>(::GetLastError());
  // 8 data bits, no parity, 1 stop bit; binary, so no end-of-file or error characters.
  dcb.BaudRate = static_cast<DWORD>(baudrate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  // No flow control: CTS, DSR and XON/XOFF are ignored; DTR and RTS are ours to set.
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  const bool settings = ::SetCommState(h, &dcb);
  const int settingsError = settings ? 0 : static_cast<int>(::GetLastError());

  // A read returns at once with whatever is waiting; writes have no timeouts of their own
  // (TSerial bounds its waits for them).
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!::SetCommTimeouts(h, &timeouts)) return static_cast<int>(::GetLastError());
  return settingsError;
}

}  // namespace qrv
