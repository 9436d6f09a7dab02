/*
 * Takes one target word and makes its earlier slot live again, with no pipeline or lock involved.
 * A machine record sends the verb to the agent and relays its answer; otherwise the word is parsed
 * as a folder, switched here, and the slot now live is marked and printed.
 */
#include "cli/deploy/rollback_command.hpp"

#include <optional>

#include <fmt/format.h>

#include "cli/deploy/switch_over.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/relay_verb_answer.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_records.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

Result<int> rollback_command(std::vector<std::string> words) {
  if (words.empty()) return usage_error_str("rollback needs <target-dir>");
  VELMOR_CHECK(reject_extra_args_from(words, 1));
  const std::string& target_word = words.front();
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, resolve_target(target_word));
  if (machine) {
    VELMOR_TRY_ASSIGN(const VerbAnswer answer,
                      run_agent_verb(*machine, {"rollback", "line"}, std::nullopt));
    return relay_verb_answer(answer);
  }
  VELMOR_TRY_ASSIGN(const fs::path target, parse_target_arg(target_word));
  // The switch back also removes the stopped marker, so a rolled-back line runs again.
  VELMOR_TRY_ASSIGN(const Slot live, rollback_target(target));
  // Comes after the switch because rollback_target picks the slot; when it fails, the function has
  // already returned and no slot is marked.
  mark_deployed_live(slot_dir(target, live));
  print_stdout(fmt::format("slot {} is live\n", slot_text(live)));
  return 0;
}

}  // namespace velmor::cli
