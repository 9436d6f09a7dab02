// The children the agent starts for desks and screens: this program's own file (or the stand-in
// its context names) with a verb's words, in the agent's work folder, its outputs collected
// whole, and the answer a desk reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_connection.hpp"
#include "base/result.hpp"
#include "server/verb_children.hpp"

namespace velmor {

// One child to run.
struct AgentChild {
  std::vector<std::string> argv;         // the verb and its arguments, after the program
  std::optional<std::string> input;      // written to its standard input, then closed; none: null
  server::ChildEnvironment environment;  // set on top of the agent's own
  server::ChildBudget budget;            // none: it runs until it ends
};

// Runs `child` to its end. The failure's text is the system's own (the program not found, the
// child not started, its input not written, the wait failed, or its budget spent), for the
// caller's "could not run the verb: {}".
Result<server::ChildOutput> run_agent_child(const AgentContext& context, const AgentChild& child);

// {"exit":…,"stderr":…,"stdout":…}, compact, in that order.
std::string verb_answer_json(std::int32_t exit, std::string_view err_text,
                             std::string_view out_text);

}  // namespace velmor
