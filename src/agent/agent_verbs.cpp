#include "agent/agent_verbs.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_child.hpp"
#include "agent/line_runtime.hpp"
#include "base/command_words.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "verb_allow_list.hpp"

namespace velmor {

namespace {

// What a desk asks: the verb's words and, for a line verb, its standard input.
struct VerbRequest {
  std::vector<std::string> argv;
  std::optional<std::string> input;
};

// The request in `body`, or none when it is not an object whose `argv` is a list of texts.
std::optional<VerbRequest> read_verb_request(std::string_view body) {
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  const auto args = document.find("argv");
  if (args == document.end() || !args->is_array()) return std::nullopt;
  VerbRequest request;
  request.argv.reserve(args->size());
  for (const nlohmann::json& word : *args) {
    if (!word.is_string()) return std::nullopt;
    request.argv.push_back(word.get<std::string>());
  }
  if (const auto input = document.find("stdin"); input != document.end() && input->is_string()) {
    request.input = input->get<std::string>();
  }
  return request;
}

// Stop and start of the agent's line, answered as a run of the verb would be: the action as
// compact JSON on standard output, or the failure on standard error.
RouteAnswer line_action_answer(const Result<LineAnswer>& action) {
  if (!action.ok()) return {200, verb_answer_json(1, "error: " + action.error().text() + "\n", "")};
  const nlohmann::json done{
      {"already", action->already},
      {"idle", action->idle ? nlohmann::json(*action->idle) : nlohmann::json(nullptr)},
      {"running", action->running},
      {"stopped", action->stopped ? nlohmann::json(*action->stopped) : nlohmann::json(nullptr)}};
  return {200, verb_answer_json(0, "", json_text(done))};
}

// Whether the run switched the line over to another slot, which the line's supervisor then
// starts again on.
bool switches_over(const VerbCommand& command, std::int32_t exit) {
  return command.line_verb && exit == 0 &&
         (command.argv.front() == "activate" || command.argv.front() == "rollback");
}

}  // namespace

RouteAnswer agent_run_verb(std::string_view body, const AgentContext& context) {
  std::optional<VerbRequest> request = read_verb_request(body);
  if (!request) return {400, json_error(R"(expected {"argv": ["camera", "scan", "--json"]})", "")};

  std::vector<std::string> words = request->argv;
  const bool json = take_json_flag(words);
  if (words.size() == 2 && words[1] == "line") {
    if (words[0] == "stop") return line_action_answer(agent_stop_line());
    if (words[0] == "start") return line_action_answer(agent_start_line());
  }

  Result<VerbCommand> command = allowed_verb(request->argv, words, json, context.line);
  if (!command.ok()) return {403, json_error(command.error().message(), "")};

  // Only a line verb reads what the desk sent it; any other verb reads the null device.
  AgentChild child{.argv = command->argv, .input = std::nullopt, .environment = {}, .budget = {}};
  if (command->line_verb) child.input = std::move(request->input);
  const Result<server::ChildOutput> output = run_agent_child(context, child);
  if (!output.ok())
    return {500, json_error("could not run the verb: " + output.error().text(), "")};

  if (switches_over(*command, output->exit)) raise_switched_over();
  return {200, verb_answer_json(output->exit, output->err_text, output->out_text)};
}

std::vector<std::string> substitute_at_argument(std::vector<std::string> words,
                                                const std::filesystem::path& path) {
  for (std::string& word : words) {
    if (word == "@") word = path_utf8(path);
  }
  return words;
}

}  // namespace velmor
