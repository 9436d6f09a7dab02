/*
 * Turns the words after the three verbs into one call down one of two roads. deploy_command strips
 * `--name`, checks the word count for the mode, and hands over to activate or send. Both ask
 * resolve_target first whether the target word names a machine, and parse it as a folder when no
 * record comes back.
 */
#include "cli/deploy/deploy_command.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/unicode.hpp"
#include "cli/deploy/deploy_roads.hpp"
#include "cli/deploy/switch_over.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/relay_verb_answer.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_records.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Takes the first `--name` and its text out of the words. A later `--name` stays a word.
Result<std::optional<std::string>> take_name_option(std::vector<std::string>& words) {
  const auto at = std::find(words.begin(), words.end(), "--name");
  if (at == words.end()) return std::optional<std::string>();
  if (at + 1 == words.end()) return usage_error_str("--name needs a name, or \"\" for none");
  std::string name = *(at + 1);
  // A blank name passes, so `--name ""` reaches the folder road as a name that was given but is
  // empty, while a missing option lets the default name stand in.
  if (!trim(name).empty() && !clean_deploy_name(name))
    return usage_error_str("--name is one line, with no / or \\ in it");
  // Both words go, so the positions counted later hold what is left: `p --name x t` becomes `p t`.
  // The text is copied out first because erase invalidates `at`.
  words.erase(at, at + 2);
  return std::optional<std::string>(std::move(name));
}

// Switches a folder target to the slot that is not live (slot a when nothing is).
Result<int> activate_folder(const fs::path& target) {
  return switch_over_folder(target, live_slot_is_a(target) ? Slot::b : Slot::a);
}

Result<int> activate(const std::string& target_word) {
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, resolve_target(target_word));
  if (machine) {
    VELMOR_TRY_ASSIGN(const VerbAnswer answer,
                      run_agent_verb(*machine, {"activate", "line"}, std::nullopt));
    return relay_verb_answer(answer);
  }
  VELMOR_TRY_ASSIGN(const fs::path target, parse_target_arg(target_word));
  return activate_folder(target);
}

Result<int> send(const std::string& pipeline_argument, const std::string& target_word,
                 const std::optional<std::string>& name, DeployMode mode) {
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, resolve_target(target_word));
  if (machine) return send_to_machine(*machine, pipeline_argument, mode);
  VELMOR_TRY_ASSIGN(const fs::path target, parse_target_arg(target_word));
  return send_to_folder(target, pipeline_argument, name, mode);
}

}  // namespace

Result<int> deploy_command(std::vector<std::string> words, DeployMode mode) {
  VELMOR_TRY_ASSIGN(const std::optional<std::string> name, take_name_option(words));
  if (mode == DeployMode::Activate) {
    if (words.empty() || words.size() > 2) return usage_error_str("activate needs <target-dir>");
    // One or two words are accepted and the last is the target, so `activate line` and `activate
    // pipe line` switch the same folder.
    return activate(words.back());
  }
  if (words.size() < 2) return usage_error_str("this needs <pipeline> <target-dir>");
  VELMOR_CHECK(reject_extra_args_from(words, 2));
  return send(words[0], words[1], name, mode);
}

}  // namespace velmor::cli
