// A program run as a service by the system's service control manager (Windows): the dispatcher
// that hands the process over to the manager, the registration of the service's control handler,
// and the status reports. Other systems have no such manager: their service managers run a
// program like any other, in the foreground.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace velmor::platform {

// The control manager's numbers a service uses.
namespace service_codes {
inline constexpr std::uint32_t own_process = 0x10;  // service type
inline constexpr std::uint32_t stopped = 1;         // states
inline constexpr std::uint32_t running = 4;
inline constexpr std::uint32_t accept_stop = 0x1;  // controls accepted
inline constexpr std::uint32_t accept_shutdown = 0x4;
inline constexpr std::uint32_t control_stop = 1;  // controls
inline constexpr std::uint32_t control_interrogate = 4;
inline constexpr std::uint32_t control_shutdown = 5;
inline constexpr std::uint32_t no_error = 0;  // handler answers
inline constexpr std::uint32_t call_not_implemented = 120;
}  // namespace service_codes

// A status report to the control manager.
struct ServiceStatus {
  std::uint32_t service_type = service_codes::own_process;
  std::uint32_t current_state = service_codes::stopped;
  std::uint32_t controls_accepted = 0;
  std::uint32_t win32_exit_code = 0;
  std::uint32_t checkpoint = 0;
  std::uint32_t wait_hint_ms = 5000;

  friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

// The control handler as the control manager calls it: control code, event type, event data and
// context; answers a result code.
using ServiceControlHandler = std::uint32_t (*)(std::uint32_t, std::uint32_t, void*, void*);

// The handle a service's status reports go through, from its handler's registration.
using ServiceStatusHandle = void*;

// How the dispatcher ended.
enum class DispatcherEnd {
  // The service ran and has ended.
  served,
  // No control manager started this process, so there was none to connect to (the program was
  // started from a console, a scheduled task or another program).
  no_manager,
};

// Hands this process to the control manager as the one service `name`, whose entry the manager
// calls on a thread of its own (its start arguments are not passed on); blocks until the service
// has ended. Set once: a later call's `entry` is not used. When the dispatcher cannot start for
// another reason than a missing manager, fails with "IO error in winapi call" caused by the
// system's error. Other systems: an Unavailable error.
Result<DispatcherEnd> run_service_dispatcher(std::string_view name, void (*entry)());

// Registers `handler` for the service `name`: the handle for its status reports, or none when
// the manager refuses. Other systems: none.
std::optional<ServiceStatusHandle> register_service_handler(std::string_view name,
                                                            ServiceControlHandler handler);

// Whether the control manager may have started this process as the service `name`, asked
// before the dispatcher, which under some systems waits a while before it says there is no
// manager. False when the parent is known and is not the manager's process (services.exe), as
// for a program typed in a console; and, when the parent is gone, when the manager has no
// service `name`, or has one that is not starting or that runs another process. The manager
// marks a service as starting before it makes its process, and names the process only after, so
// a service being started is never taken for anything else. Where nothing can be told (the
// manager does not answer): true. Other systems, whose managers start a service like any
// program: true.
bool may_be_service_process(std::string_view name);

// Reports `status` through `handle`; a failed report is ignored.
void report_service_status(ServiceStatusHandle handle, const ServiceStatus& status);

// Sets the failure-actions flag of the service `name`: the manager then runs the service's
// recovery actions (its restarts) also when the service reports stopped with a non-zero exit
// code, not only when its process ends without reporting. Fails with the system's error when the
// service cannot be opened or changed. Other systems: an Unavailable error.
Status set_service_failure_actions_flag(std::string_view name);

}  // namespace velmor::platform
