// The service control manager's calls: the dispatcher, whose one service's entry and control
// handler are plain functions of ours behind the system's calling convention, and status reports.
#ifdef _WIN32

#include "os/windows_api.hpp"

#include <tlhelp32.h>

#include <atomic>
#include <cwctype>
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

// The file name of the program of each process the snapshot lists, by process id, and each one's
// parent.
struct ProcessEntry {
  DWORD parent = 0;
  std::wstring program;
};

std::optional<ProcessEntry> process_entry(HANDLE snapshot, DWORD id) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == id) return ProcessEntry{entry.th32ParentProcessID, entry.szExeFile};
  }
  return std::nullopt;
}

bool is_manager_program(std::wstring name) {
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name == L"services.exe" || name.ends_with(L"\\services.exe");
}

// What the control manager says of the service `name` and this process: false when it has no
// such service, or one that is not starting, or one starting in another process; true when it is
// starting and names this process or none yet; none when the manager cannot be asked.
std::optional<bool> manager_starts_this_process(std::string_view name) {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return std::nullopt;
  std::optional<bool> starts;
  if (SC_HANDLE service =
          ::OpenServiceW(manager, win32::wide_of(name).c_str(), SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                               sizeof status, &size)) {
      starts = status.dwCurrentState == SERVICE_START_PENDING &&
               (status.dwProcessId == 0 || status.dwProcessId == ::GetCurrentProcessId());
    }
    ::CloseServiceHandle(service);
  } else if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
    starts = false;
  }
  ::CloseServiceHandle(manager);
  return starts;
}

}  // namespace

bool may_be_service_process(std::string_view name) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  std::optional<bool> parent_is_manager;
  if (snapshot != INVALID_HANDLE_VALUE) {
    if (const std::optional<ProcessEntry> self = process_entry(snapshot, ::GetCurrentProcessId())) {
      if (const std::optional<ProcessEntry> parent = process_entry(snapshot, self->parent)) {
        parent_is_manager = is_manager_program(parent->program);
      }
    }
    ::CloseHandle(snapshot);
  }
  if (parent_is_manager) return *parent_is_manager;
  // The parent is gone (or unknown): the manager's own process never ends, so only the manager
  // can still say whether it is starting this one.
  return manager_starts_this_process(name).value_or(true);
}

Result<DispatcherEnd> run_service_dispatcher(std::string_view name, void (*entry)()) {
  void (*none)() = nullptr;
  service_entry.compare_exchange_strong(none, entry);
  std::wstring service = win32::wide_of(name);
  const SERVICE_TABLE_ENTRYW table[] = {{service.data(), &entry_called}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    // The system's answer for a program that no control manager started.
    if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      return DispatcherEnd::no_manager;
    }
    return Error::caused_by("IO error in winapi call", win32::last_error(), ErrorKind::Io);
  }
  return DispatcherEnd::served;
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
