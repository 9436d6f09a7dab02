/*
 * Runs a verb of the program as a child process in the agent's work folder, and writes an exit
 * code with both output texts as JSON.
 */
#include "agent/agent_child.hpp"

#include "base/json_write.hpp"

#include "platform/child_process.hpp"

namespace velmor {

Result<server::ChildOutput> run_agent_child(const AgentContext& context, const AgentChild& child) {
  std::filesystem::path program = context.program;
  // An empty path in the context stands for the running executable itself; when that cannot be
  // found, no child starts.
  if (program.empty()) {
    Result<std::filesystem::path> own = platform::own_executable();
    if (!own.ok()) return std::move(own).error();
    program = std::move(own).value();
  }
  return server::run_verb_child(program, context.work, child.argv, child.input, child.budget,
                                child.environment);
}

std::string verb_answer_json(std::int32_t exit, std::string_view err_text,
                             std::string_view out_text) {
  return json_text(nlohmann::json{{"exit", exit}, {"stderr", err_text}, {"stdout", out_text}});
}

}  // namespace velmor
