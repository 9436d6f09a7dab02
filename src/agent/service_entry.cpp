#include "agent/service_entry.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "agent/line_runtime.hpp"
#include "platform/service_control.hpp"

namespace velmor {

namespace {

struct ArgumentSlot {
  std::mutex mutex;
  std::optional<std::vector<std::string>> arguments;
};

ArgumentSlot& argument_slot() {
  static ArgumentSlot slot;
  return slot;
}

// The manager the handler was registered with: the service's status handle.
std::atomic<ServiceManager*>& status_handle() {
  static std::atomic<ServiceManager*> handle{nullptr};
  return handle;
}

std::vector<std::string> stored_arguments() {
  ArgumentSlot& slot = argument_slot();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.arguments.value_or(std::vector<std::string>());
}

ServiceStatus status_of(std::uint32_t state, std::uint32_t accepted, std::uint32_t exit_code) {
  ServiceStatus status;
  status.current_state = state;
  status.controls_accepted = accepted;
  status.win32_exit_code = exit_code;
  return status;
}

// The exit code a stop or shutdown asked the process to end with; -1 until one does.
std::atomic<int>& requested_exit() {
  static std::atomic<int> code{-1};
  return code;
}

// The handler the entry registered, for `answer_control` to call.
std::atomic<ServiceControlHandler>& registered_handler() {
  static std::atomic<ServiceControlHandler> handler{nullptr};
  return handler;
}

// The handler as this system's manager calls it. The manager waits for the handler's answer, and
// the dispatcher returns (and the process ends) once the service reports stopped. Wine's
// dispatcher calls the handler on a thread other than the one that returns, so a stop reported
// inside the handler could end the process before the answer was written: the manager read a
// broken pipe and took the stop for a failure. A stop or shutdown is therefore answered at once
// and carried out on a thread of its own, whose report comes only after the line has ended and a
// round trip to the manager, as the system's documentation asks of a handler anyway. Where no
// thread can be started the stop is carried out here.
std::uint32_t answer_control(std::uint32_t control, std::uint32_t event_type, void* event_data,
                             void* context) {
  const ServiceControlHandler handler = registered_handler().load();
  if (handler == nullptr) return service_codes::call_not_implemented;
  if (control == service_codes::control_stop || control == service_codes::control_shutdown) {
    try {
      std::thread([handler, control, event_type] {
        (void)handler(control, event_type, nullptr, nullptr);
      }).detach();
      return service_codes::no_error;
    } catch (const std::system_error&) {
    }
  }
  return handler(control, event_type, event_data, context);
}

// This system's control manager, through the platform's calls. The process is ended only once
// the dispatcher, the service stopped, has returned.
class SystemServiceManager final : public ServiceManager {
 public:
  bool register_handler(std::string_view service, ServiceControlHandler handler) override {
    registered_handler().store(handler);
    const std::optional<platform::ServiceStatusHandle> handle =
        platform::register_service_handler(service, &answer_control);
    if (!handle) return false;
    handle_.store(*handle);
    return true;
  }
  void report(const ServiceStatus& status) override {
    platform::report_service_status(handle_.load(), status);
  }
  void end_process(int code) override { requested_exit().store(code); }

 private:
  std::atomic<platform::ServiceStatusHandle> handle_{nullptr};
};

// The agent's run for the service entry, set once by run_as_service.
struct RunnerSlot {
  std::mutex mutex;
  AgentRunner run;
};

RunnerSlot& runner_slot() {
  static RunnerSlot slot;
  return slot;
}

// The entry the dispatcher's thread calls.
void system_service_entry() {
  // Set at every start, so that installs and upgrades alike have it, before anything can fail:
  // with it the manager restarts a service that reports stopped with exit code 1. Where the
  // manager refuses the change, the service runs without those restarts.
  (void)platform::set_service_failure_actions_flag(kServiceName);
  static SystemServiceManager manager;
  AgentRunner run;
  {
    RunnerSlot& slot = runner_slot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    run = slot.run;
  }
  service_main(manager, run);
}

}  // namespace

namespace {

// What `agent --service` is for, for a program no control manager started.
Error not_started_by_the_manager() {
  return Error(
      "`velmor agent --service` is the form Windows' service manager starts the agent with; "
      "started any other way it does nothing. To install the agent as the service VelmorAgent, "
      "run `velmor agent install` in a console opened with Run as administrator; to run the "
      "agent in a console, leave out --service.");
}

}  // namespace

Status run_as_service(std::vector<std::string> arguments, AgentRunner run) {
  // Typed in a console or started by another program, the dispatcher would wait for a manager
  // that never calls and then fail in the system's words, which say nothing of what to do
  // instead.
  if (!platform::may_be_service_process(kServiceName)) return not_started_by_the_manager();
  store_service_arguments(std::move(arguments));
  {
    RunnerSlot& slot = runner_slot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.run) slot.run = std::move(run);
  }
  const Result<platform::DispatcherEnd> dispatched =
      platform::run_service_dispatcher(kServiceName, &system_service_entry);
  // Told to stop: the process ends at once, the agent's other threads not waited for.
  if (const int code = requested_exit().load(); code >= 0) std::_Exit(code);
  if (!dispatched.ok()) return dispatched.error();
  if (*dispatched == platform::DispatcherEnd::no_manager) return not_started_by_the_manager();
  return ok();
}

void store_service_arguments(std::vector<std::string> arguments) {
  ArgumentSlot& slot = argument_slot();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.arguments) slot.arguments = std::move(arguments);
}

void service_main(ServiceManager& manager, const AgentRunner& run) {
  if (!manager.register_handler(kServiceName, &service_control_handler)) return;
  // The handler reports to the manager of the latest registration: one kept from an earlier one
  // may be gone.
  status_handle().store(&manager);
  manager.report(status_of(service_codes::running,
                           service_codes::accept_stop | service_codes::accept_shutdown,
                           service_codes::no_error));
  const Status served = run(stored_arguments());
  if (!served.ok()) {
    fmt::print(stderr, "{}\n", served.error().text());
    std::fflush(stderr);
  }
  // The agent stopped serving without being told to.
  manager.report(status_of(service_codes::stopped, 0, 1));
}

std::uint32_t service_control_handler(std::uint32_t control, std::uint32_t /*event_type*/,
                                      void* /*event_data*/, void* /*context*/) {
  switch (control) {
    case service_codes::control_interrogate:
      return service_codes::no_error;
    case service_codes::control_stop:
    case service_codes::control_shutdown: {
      // No stopped marker is written, so the line starts again with the service.
      agent_line_shutdown();
      // The exit is asked for before stopped is reported: a dispatcher that returns as soon as
      // the service reports stopped, while this handler still runs (Wine's does), then ends the
      // process with it instead of returning as if the agent had ended by itself.
      if (ServiceManager* manager = status_handle().load()) manager->end_process(0);
      report_service_stopped();
      return service_codes::no_error;
    }
    default:
      return service_codes::call_not_implemented;
  }
}

void report_service_stopped() {
  if (ServiceManager* manager = status_handle().load()) {
    manager->report(status_of(service_codes::stopped, 0, service_codes::no_error));
  }
}

}  // namespace velmor
