#include "agent/agent_deploy.hpp"

namespace velmor {

RouteAnswer agent_push(std::string_view body, std::string_view name, const AgentContext& context) {
  (void)body;
  (void)name;
  (void)context;
  return no_route("POST", "/deploy/push");
}

RouteAnswer agent_pull_slot(const AgentContext& context, const std::optional<std::string>& slot) {
  (void)context;
  (void)slot;
  return no_route("GET", "/deploy/pull");
}

}  // namespace velmor
