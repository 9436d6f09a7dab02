// Error events in the system's log of applications: Windows' Application event log, through an
// event source opened for the one report; other systems have none.
#include "platform/event_log.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"

#include <optional>
#include <string>

#include "platform/win32_text.hpp"
#else
#include "base/error.hpp"
#endif

namespace velmor::platform {

#ifdef _WIN32

Status report_error_event(std::string_view source, std::string_view message) {
  // The source needs no registration: unregistered, it writes to the Application log.
  const HANDLE log = ::RegisterEventSourceW(nullptr, win32::wide_of(source).c_str());
  if (log == nullptr) return win32::last_error().context("opening the Application event log");
  const std::wstring text = win32::wide_of(message);
  LPCWSTR strings[] = {text.c_str()};
  std::optional<Error> failure;
  if (!::ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr)) {
    failure = win32::last_error().context("writing to the Application event log");
  }
  ::DeregisterEventSource(log);
  if (failure) return *failure;
  return ok();
}

#else

Status report_error_event(std::string_view /*source*/, std::string_view /*message*/) {
  return unavailable_error("this system keeps no event log for the program to report to");
}

#endif

}  // namespace velmor::platform
