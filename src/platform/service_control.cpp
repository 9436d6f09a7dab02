// Other systems than Windows have no service control manager to hand a process to.
#ifndef _WIN32

#include "platform/service_control.hpp"

namespace velmor::platform {

Result<DispatcherEnd> run_service_dispatcher(std::string_view /*name*/, void (* /*entry*/)()) {
  return unavailable_error(
      "this system's service manager runs the agent in the foreground, with no dispatcher");
}

std::optional<ServiceStatusHandle> register_service_handler(std::string_view /*name*/,
                                                            ServiceControlHandler /*handler*/) {
  return std::nullopt;
}

bool may_be_service_process(std::string_view /*name*/) {
  return true;
}

void report_service_status(ServiceStatusHandle /*handle*/, const ServiceStatus& /*status*/) {}

Status set_service_failure_actions_flag(std::string_view /*name*/) {
  return unavailable_error("this system's service manager has no failure-actions flag");
}

}  // namespace velmor::platform

#endif
