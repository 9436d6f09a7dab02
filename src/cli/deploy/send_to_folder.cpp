#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "cli/deploy/deploy_roads.hpp"
#include "cli/deploy/prepare_send.hpp"
#include "cli/deploy/switch_over.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "package/package.hpp"
#include "pipeline/lockfile.hpp"
#include "records/deployed_record.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// A slot receives the files a package made for deploying carries, and refuses the links a
// package refuses.
const InspectionCopyRules& slim_copy_rules() {
  static const InspectionCopyRules rules{check_relative_path, path_components_ok,
                                         check_link_stays_inside};
  return rules;
}

// What the lock just written changes against the live slot's lock; nothing when no slot is live
// or its lock cannot be read.
void print_changes_against_live(const fs::path& target, const Lockfile& lock) {
  Result<TargetState> state = read_target_state(target);
  if (!state.ok() || !state->live) return;
  Result<Lockfile> live_lock =
      lockfile_load(slot_dir(target, *state->live) / utf8_path(kLockFileName));
  if (!live_lock.ok()) return;
  const std::vector<LockChange> changes = lockfile_check(*live_lock, lock);
  if (changes.empty()) return;
  std::string text = fmt::format("changes against slot {}:\n", slot_text(*state->live));
  for (const LockChange& change : changes) text += "  " + lock_change_text(change) + "\n";
  print_to(stdout, text);
}

}  // namespace

Result<int> send_to_folder(const fs::path& target, const std::string& pipeline_argument,
                           const std::optional<std::string>& name, DeployMode mode) {
  VELMOR_TRY_ASSIGN(const PreparedSend prepared, prepare_send(pipeline_argument, mode));
  print_changes_against_live(target, prepared.lock);
  VELMOR_TRY_ASSIGN(const Slot slot,
                    stage_waiting_copy(target, prepared.folder, slim_copy_rules()));
  const DeployedRecord record{
      .name = clean_deploy_name(name ? *name : default_deploy_name(pipeline_argument)),
      .sent = static_cast<std::int64_t>(now_unix_seconds()),
      .live = std::nullopt};
  VELMOR_CHECK(write_deployed(record, slot_dir(target, slot)));
  print_to(stdout, fmt::format("pushed to slot {}\n", slot_text(slot)));
  if (mode != DeployMode::Deploy) return 0;
  return switch_over_folder(target, slot);
}

}  // namespace velmor::cli
