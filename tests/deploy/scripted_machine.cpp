#include "scripted_machine.hpp"

#include <utility>

namespace velmor::test {

ScriptedMachine& ScriptedMachine::answer(std::string command, std::int32_t code, std::string out,
                                         std::string err) {
  scripts_[std::move(command)].answers.emplace_back(
      CommandOutput{std::move(out), std::move(err), code});
  return *this;
}

ScriptedMachine& ScriptedMachine::otherwise(std::int32_t code) {
  otherwise_ = code;
  return *this;
}

ScriptedMachine& ScriptedMachine::fail_run(std::string command, Error failure) {
  scripts_[std::move(command)].answers.emplace_back(std::move(failure));
  return *this;
}

ScriptedMachine& ScriptedMachine::fail_upload(std::string path, Error failure) {
  upload_failures_.insert_or_assign(std::move(path), std::move(failure));
  return *this;
}

Result<CommandOutput> ScriptedMachine::run(std::string_view command,
                                           const std::optional<std::string_view>& input) {
  calls_.push_back({false, std::string(command),
                    input ? std::optional<std::string>(std::string(*input)) : std::nullopt});
  const auto found = scripts_.find(command);
  if (found == scripts_.end() || found->second.answers.empty()) {
    if (otherwise_) return CommandOutput{"", "", *otherwise_};
    return CommandOutput{"", "sh: 1: " + std::string(command) + ": not found\n", 127};
  }
  Script& script = found->second;
  const Result<CommandOutput>& answer = script.answers[script.next];
  if (script.next + 1 < script.answers.size()) ++script.next;
  return answer;
}

Status ScriptedMachine::upload(std::string_view contents, std::string_view path) {
  calls_.push_back({true, std::string(path), std::string(contents)});
  if (const auto failure = upload_failures_.find(path); failure != upload_failures_.end()) {
    return failure->second;
  }
  return ok();
}

std::vector<std::string> ScriptedMachine::transcript() const {
  std::vector<std::string> lines;
  for (const Call& call : calls_) lines.push_back(call.upload ? "upload " + call.text : call.text);
  return lines;
}

std::vector<std::string> ScriptedMachine::commands() const {
  std::vector<std::string> lines;
  for (const Call& call : calls_) {
    if (!call.upload) lines.push_back(call.text);
  }
  return lines;
}

std::optional<std::string> ScriptedMachine::uploaded(std::string_view path) const {
  std::optional<std::string> last;
  for (const Call& call : calls_) {
    if (call.upload && call.text == path) last = call.input;
  }
  return last;
}

}  // namespace velmor::test
