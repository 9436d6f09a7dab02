/*
 * Compares the Velmor build on this computer with the one a machine's agent reports, and prints
 * both with a verdict. `target_version` reaches records and agents only through `TargetServices`,
 * which `AgentTargetServices` fills by passing the calls on to the desk's own functions. The order
 * of the builds and whether they work together are two separate answers, and neither changes the
 * exit code.
 */
#include "cli/target/target_version.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_account.hpp"

namespace velmor::cli {

namespace {

// There is no default label, so a compiler can warn when `BuildOrder` gains a value; `unknown`
// leaves the switch for the last return.
std::string_view order_phrase(BuildOrder order) {
  switch (order) {
    case BuildOrder::same:
      return "the same build as this computer";
    case BuildOrder::older:
      return "an older build than this computer's";
    case BuildOrder::newer:
      return "a newer build than this computer's";
    case BuildOrder::unknown:
      break;
  }
  return "a build that cannot be ordered against this computer's";
}

}  // namespace

Result<std::optional<TargetRecord>> AgentTargetServices::read_targets(std::string_view name) {
  // The `velmor::` is needed here and in the two methods below: the bare name would find the
  // member itself.
  return velmor::read_targets(name);
}

Result<std::optional<BuildInfo>> AgentTargetServices::target_build_info(
    const TargetRecord& record) {
  return velmor::target_build_info(record);
}

std::optional<std::string> AgentTargetServices::read_target_account(std::string_view name) {
  std::optional<TargetAccount> recorded = velmor::read_target_account(name);
  if (!recorded) return std::nullopt;
  return std::move(recorded->account);
}

Result<int> target_version(std::vector<std::string> words, TargetServices& services) {
  // Taken out first, so that `--json` is not counted as the single argument.
  const bool json = take_json_flag(words);
  VELMOR_TRY_ASSIGN(const std::optional<std::string> name, single_argument(words));
  if (!name)
    return usage_error("target version needs <target>, a machine reached through its agent");

  const BuildInfo here = build_info();
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, services.read_targets(*name));
  if (!machine) {
    return Error(
        fmt::format("`{}` is a folder on this computer, so it runs this computer's "
                    "Velmor: {}",
                    *name, version_text(here)));
  }
  // A failed request ends the command here. An agent that answers without a usable build gives
  // none instead, and the comparison goes on with that.
  VELMOR_TRY_ASSIGN(const std::optional<BuildInfo> theirs, services.target_build_info(*machine));
  const BuildOrder order = compare_builds(here, theirs);
  // Holds the message when the two builds do not work together, and none when they do. An older or
  // newer build can therefore still be compatible.
  const std::optional<std::string> mismatch = build_mismatch_message(*name, here, theirs);

  std::string out;
  if (json) {
    // Looked up for JSON only, as the text form does not show the account; null when none is
    // recorded.
    const std::optional<std::string> account = services.read_target_account(*name);
    nlohmann::json answer = {
        {"account", account ? nlohmann::json(*account) : nlohmann::json(nullptr)},
        {"compare", build_order_word(order)},
        {"compatible", !mismatch.has_value()},
        {"desk", nlohmann::json::parse(build_info_to_json(here))},
        {"machine",
         theirs ? nlohmann::json::parse(build_info_to_json(*theirs)) : nlohmann::json(nullptr)},
        {"target", *name}};
    out = json_text(answer) + "\n";
  } else {
    out = fmt::format("this computer  {}\n", version_text(here));
    out += theirs ? fmt::format("{}  {}\n", *name, version_text(*theirs))
                  : fmt::format("{}  a Velmor from before builds said which they were\n", *name);
    out += mismatch
               ? *mismatch + "\n"
               : fmt::format("{} runs {}, and the two work together\n", *name, order_phrase(order));
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace velmor::cli
