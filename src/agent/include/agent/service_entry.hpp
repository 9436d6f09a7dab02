// The agent as a Windows service: the service entry that reports its states and runs the agent,
// and the control handler that ends the line's child and the process when the service is told to
// stop. Both work through `ServiceManager`, the few calls of the service control manager they
// use, so they are the same whatever binds them to the system; `run_as_service` binds them to
// this system's manager.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/service_control.hpp"

namespace velmor {

// The service's name, also given to the dispatcher and the control handler.
inline constexpr std::string_view kServiceName = "VelmorAgent";

// The control manager's numbers, its status report and its handler's form.
namespace service_codes = platform::service_codes;
using platform::ServiceControlHandler;
using platform::ServiceStatus;

// What the service entry and its handler need of the control manager and the process.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Registers the handler for the service; false when the manager refuses.
  virtual bool register_handler(std::string_view service, ServiceControlHandler handler) = 0;
  // Reports a status; a failed report is ignored.
  virtual void report(const ServiceStatus& status) = 0;
  // Ends the whole process with the exit code, without waiting for its other threads, once the
  // manager has taken the service's stop (this system's: once its dispatcher has returned).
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

// The handler: interrogate answers 0; stop and shutdown end the line's child, ask for the
// process to end with exit code 0 and report stopped; every other control answers 120.
std::uint32_t service_control_handler(std::uint32_t control, std::uint32_t event_type,
                                      void* event_data, void* context);

// Reports stopped with exit code 0 and no controls accepted, once the entry has registered.
void report_service_stopped();

// The agent as the service `VelmorAgent`, for a program the control manager started: keeps
// `arguments` for the service entry (the first stored stay) and hands the process to the
// manager, whose thread then runs the entry with this system's manager and `run`; blocks until
// the service has ended. Started by anything but the manager (typed in a console, or started by
// a task or a program with no console) it fails saying what the form is for and which command
// installs the service: at once when that can be told beforehand, else when the dispatcher finds
// no manager; for any other failure of the dispatcher, with its error; either before anything of
// the agent starts.
Status run_as_service(std::vector<std::string> arguments, AgentRunner run);

}  // namespace velmor
