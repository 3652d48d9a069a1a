#include "WakeFd.h"

#include <windows.h>

#include <system_error>

namespace qrv {

namespace {
std::intptr_t MakeEvent() {
  // Manual reset: it stays signalled until the waiting thread drains it.
  HANDLE h = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!h) throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEvent");
  return reinterpret_cast<std::intptr_t>(h);
}
}  // namespace

WakeFd::WakeFd() : fd_(MakeEvent()) {}

WakeFd::~WakeFd() { ::CloseHandle(Handle()); }

void WakeFd::Signal() noexcept { ::SetEvent(Handle()); }

void WakeFd::Drain() noexcept { ::ResetEvent(Handle()); }

}  // namespace qrv
