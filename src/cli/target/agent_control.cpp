/*
 * Turns the agent's HTTPS answers into the few values an update needs. Queries fold failures into
 * empty answers, while stopping and starting go through run_line_verb and return an error with its
 * reason.
 */
#include "cli/target/agent_control.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/post_verb_words.hpp"

namespace velmor::cli {

namespace {

// A verb's standard error as one message: trimmed, and without the "error: " its printer puts
// in front, however many times it was put there.
std::string verb_failure_text(std::string_view err) {
  // Trimmed first, since a leading space or line feed would hide the prefix from the loop.
  std::string_view text = trim_ascii_space(err);
  while (text.starts_with("error: ")) text.remove_prefix(std::string_view("error: ").size());
  return std::string(text);
}

}  // namespace

std::optional<bool> RecordAgentControl::line_running() {
  const Result<nlohmann::json> line = line_status_request(record_);
  if (!line.ok() || !line->is_object()) return std::nullopt;
  const auto running = line->find("running");
  if (running == line->end() || !running->is_boolean()) return std::nullopt;
  return running->get<bool>();
}

Status RecordAgentControl::stop_line() {
  return run_line_verb("stop");
}

Status RecordAgentControl::start_line() {
  return run_line_verb("start");
}

AgentBuildAnswer RecordAgentControl::agent_build() {
  const Result<nlohmann::json> hello =
      agent_hello_request(record_.name, record_.host, record_.certificate);
  if (!hello.ok()) return {};
  // Counts as answered from here on, even without a build, so a silent agent can be told from one
  // that names none.
  AgentBuildAnswer answer{.answered = true, .build = std::nullopt};
  if (hello->is_object()) {
    const auto build = hello->find("build");
    if (build != hello->end()) answer.build = build_info_from_json(*build);
  }
  return answer;
}

// Fails in two ways: the request's own error is passed on, and a verb that ran but exited with
// other than 0 gives its standard error.
Status RecordAgentControl::run_line_verb(std::string_view verb) {
  VELMOR_TRY_ASSIGN(const VerbAnswer answer,
                    post_verb_words(record_, {verb, "line", "--json"}, std::nullopt));
  if (answer.exit_code == 0) return ok();
  return Error(verb_failure_text(answer.err));
}

}  // namespace velmor::cli
