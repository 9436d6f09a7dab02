// The agent as a Windows service: the service entry that reports its states and runs the agent,
// and the control handler that ends the line's child and the process when the service is told to
// stop. Both work through `ServiceManager`, the few calls of the service control manager they
// use, so they are the same whatever binds them to the system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor {

// The service's name, also given to the dispatcher and the control handler.
inline constexpr std::string_view kServiceName = "VelmorAgent";

// The control manager's numbers these two use.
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

// What the service entry and its handler need of the control manager and the process.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Registers the handler for the service; false when the manager refuses.
  virtual bool register_handler(std::string_view service, ServiceControlHandler handler) = 0;
  // Reports a status; a failed report is ignored.
  virtual void report(const ServiceStatus& status) = 0;
  // Ends the whole process with the exit code, without waiting for its other threads.
  virtual void end_process(int code) = 0;
};

// Runs the agent with its arguments, for as long as it serves.
using AgentRunner = std::function<Status(const std::vector<std::string>& arguments)>;

// Keeps the agent's arguments for the service entry; the first stored stay.
void store_service_arguments(std::vector<std::string> arguments);

// The service entry: registers the handler, reports running (stop and shutdown accepted), runs
// the agent with the stored arguments and, when that run returns, writes its error (if any) to
// standard error and reports stopped with exit code 1. Returns at once, reporting nothing, when
// the handler cannot be registered.
void service_main(ServiceManager& manager, const AgentRunner& run);

// The handler: interrogate answers 0; stop and shutdown end the line's child, report stopped and
// end the process with exit code 0; every other control answers 120.
std::uint32_t service_control_handler(std::uint32_t control, std::uint32_t event_type,
                                      void* event_data, void* context);

// Reports stopped with exit code 0 and no controls accepted, once the entry has registered.
void report_service_stopped();

}  // namespace velmor
