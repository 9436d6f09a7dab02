// This computer's clock on Windows: the system time read as a file time, and set after the
// process's token has been given the system-time privilege. Windows writes the board's clock
// itself whenever the system time is set.
#ifdef _WIN32

#include "os/windows_api.hpp"

#include <system_error>

#include "platform/system_clock.hpp"
#include "platform/win32_text.hpp"

namespace velmor::platform {
namespace {

// Enables the system-time privilege on the process's own token: nothing, or why not. The token
// is closed whatever happens; a failure to close it changes nothing.
Result<void> enable_system_time_privilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return win32::last_error();
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool enabled = ::LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege",
                                         &privileges.Privileges[0].Luid) != 0;
  // AdjustTokenPrivileges succeeds also when it assigned none of them; only the last error
  // tells, so it is read at once.
  enabled = enabled &&
            ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != 0 &&
            ::GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  ::CloseHandle(token);
  if (!enabled) return Error(kClockNotAllowed, ErrorKind::Other);
  return {};
}

Error system_error_text(DWORD code) {
  return Error(std::system_category().message(static_cast<int>(code)), ErrorKind::Io);
}

class WindowsSystemClock final : public SystemClock {
 public:
  std::int64_t now_ms() override {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (ticks - 116'444'736'000'000'000) / 10'000;
  }

  Result<bool> set(std::int64_t ms) override {
    if (Result<void> allowed = enable_system_time_privilege(); !allowed) return allowed.error();
    // A time past the file times the system converts fails as its conversion would.
    const std::optional<std::uint64_t> ticks = windows_file_time(ms);
    if (!ticks) return system_error_text(ERROR_INVALID_PARAMETER);
    FILETIME file_time{};
    file_time.dwLowDateTime = static_cast<DWORD>(*ticks & 0xffff'ffffu);
    file_time.dwHighDateTime = static_cast<DWORD>(*ticks >> 32);
    SYSTEMTIME utc{};
    if (!::FileTimeToSystemTime(&file_time, &utc)) return win32::last_error();
    if (!::SetSystemTime(&utc)) {
      return Error("the clock could not be set: " + win32::last_error().text(), ErrorKind::Io);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<SystemClock> this_computer_clock() {
  return std::make_unique<WindowsSystemClock>();
}

}  // namespace velmor::platform

#endif
