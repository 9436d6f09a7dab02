#include "os/console_interrupt.hpp"

#ifdef _WIN32
#include <string_view>

#include "os/windows_api.hpp"
#endif

namespace velmor::os {

#ifdef _WIN32

namespace {

// Runs on the thread the system starts for the console event.
BOOL WINAPI end_as_stopped(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const std::string_view line =
      event == CTRL_C_EVENT ? "error: stopped by Ctrl+C\n" : "error: stopped by Ctrl+Break\n";
  DWORD written = 0;
  (void)::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
                    &written, nullptr);
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void end_failing_on_console_interrupt() {
  (void)::SetConsoleCtrlHandler(end_as_stopped, TRUE);
}

#else

void end_failing_on_console_interrupt() {}

#endif

}  // namespace velmor::os
