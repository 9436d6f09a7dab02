// The service control manager's calls: the dispatcher, whose one service's entry and control
// handler are plain functions of ours behind the system's calling convention, and status reports.
#ifdef _WIN32

#include "os/windows_api.hpp"

#include <atomic>
#include <optional>
#include <string>

#include "platform/service_control.hpp"
#include "platform/win32_text.hpp"

namespace velmor::platform {

namespace {

static_assert(service_codes::own_process == SERVICE_WIN32_OWN_PROCESS);
static_assert(service_codes::stopped == SERVICE_STOPPED);
static_assert(service_codes::running == SERVICE_RUNNING);
static_assert(service_codes::accept_stop == SERVICE_ACCEPT_STOP);
static_assert(service_codes::accept_shutdown == SERVICE_ACCEPT_SHUTDOWN);
static_assert(service_codes::control_stop == SERVICE_CONTROL_STOP);
static_assert(service_codes::control_interrogate == SERVICE_CONTROL_INTERROGATE);
static_assert(service_codes::control_shutdown == SERVICE_CONTROL_SHUTDOWN);
static_assert(service_codes::call_not_implemented == ERROR_CALL_NOT_IMPLEMENTED);

// The service's entry and handler, set once each: the system calls them with no context of ours.
std::atomic<void (*)()> service_entry{nullptr};
std::atomic<ServiceControlHandler> control_handler{nullptr};

void WINAPI entry_called(DWORD /*count*/, LPWSTR* /*arguments*/) {
  if (void (*entry)() = service_entry.load()) entry();
}

DWORD WINAPI handler_called(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context) {
  const ServiceControlHandler handler = control_handler.load();
  if (handler == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  return handler(control, event_type, event_data, context);
}

}  // namespace

Status run_service_dispatcher(std::string_view name, void (*entry)()) {
  void (*none)() = nullptr;
  service_entry.compare_exchange_strong(none, entry);
  std::wstring service = win32::wide_of(name);
  const SERVICE_TABLE_ENTRYW table[] = {{service.data(), &entry_called}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    return Error::caused_by("IO error in winapi call", win32::last_error(), ErrorKind::Io);
  }
  return ok();
}

std::optional<ServiceStatusHandle> register_service_handler(std::string_view name,
                                                            ServiceControlHandler handler) {
  ServiceControlHandler none = nullptr;
  control_handler.compare_exchange_strong(none, handler);
  const SERVICE_STATUS_HANDLE handle =
      ::RegisterServiceCtrlHandlerExW(win32::wide_of(name).c_str(), &handler_called, nullptr);
  if (handle == nullptr) return std::nullopt;
  return reinterpret_cast<ServiceStatusHandle>(handle);
}

void report_service_status(ServiceStatusHandle handle, const ServiceStatus& status) {
  SERVICE_STATUS reported{};
  reported.dwServiceType = status.service_type;
  reported.dwCurrentState = status.current_state;
  reported.dwControlsAccepted = status.controls_accepted;
  reported.dwWin32ExitCode = status.win32_exit_code;
  reported.dwServiceSpecificExitCode = 0;
  reported.dwCheckPoint = status.checkpoint;
  reported.dwWaitHint = status.wait_hint_ms;
  (void)::SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle), &reported);
}

Status set_service_failure_actions_flag(std::string_view name) {
  const auto failed = [] {
    return Error::caused_by("IO error in winapi call", win32::last_error(), ErrorKind::Io);
  };
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return failed();
  SC_HANDLE service = ::OpenServiceW(manager, win32::wide_of(name).c_str(), SERVICE_CHANGE_CONFIG);
  if (service == nullptr) {
    Error error = failed();
    ::CloseServiceHandle(manager);
    return error;
  }
  SERVICE_FAILURE_ACTIONS_FLAG flag{};
  flag.fFailureActionsOnNonCrashFailures = TRUE;
  const bool changed =
      ::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag) != FALSE;
  std::optional<Error> error;
  if (!changed) error = failed();
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  if (error) return *error;
  return ok();
}

}  // namespace velmor::platform

#endif
