// `target screen <name>`: the address of a machine's line screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/relay_verb_answer.hpp"
#include "cli/target/target_subcommands.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_records.hpp"

namespace velmor::cli {

namespace {

// What the agent writes where it cannot know the address it is reached at; always the agent's
// own port, whatever the desk reaches it on.
constexpr std::string_view kAgentPlaceholder = "https://<this machine>:7374";

}  // namespace

Result<int> target_screen(const std::vector<std::string>& words) {
  // Words after the name are not looked at.
  if (words.empty()) {
    return usage_error("target screen needs <name>, a machine reached through its agent");
  }
  const std::string& name = words.front();
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, resolve_target(name));
  if (!machine) {
    return Error(fmt::format(
        "`{0}` is a folder, not a machine with an agent, so nothing serves its screen. A line's "
        "screen is served by its agent: velmor target pair {0} <host> --user <account>",
        name));
  }
  VELMOR_TRY_ASSIGN(VerbAnswer answer,
                    run_agent_verb(*machine, {"agent", "hmi-url"}, std::nullopt));
  if (answer.exit_code != 0) {
    // A refusal shows only what the agent said went wrong.
    answer.out.clear();
    return relay_verb_answer(answer);
  }
  print_stdout(replace_all(std::string(trim_ascii_space(answer.out)), kAgentPlaceholder,
                           "https://" + machine->host) +
               "\n");
  print_stderr(answer.err);
  return 0;
}

}  // namespace velmor::cli
