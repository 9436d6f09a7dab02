#include "agent/agent_verbs.hpp"

namespace velmor {

RouteAnswer agent_run_verb(std::string_view body, const AgentContext& context) {
  (void)body;
  (void)context;
  return no_route("POST", "/verb");
}

bool tune_goal_is_link(const std::vector<std::string>& words) {
  (void)words;
  return false;
}

}  // namespace velmor
