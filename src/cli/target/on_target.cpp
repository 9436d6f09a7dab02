/*
 * Separates the target from a command's words and runs `comms` on that target through its agent.
 * The words keep their order, and a failed request returns its error with nothing relayed.
 */
#include "cli/target/on_target.hpp"

#include <utility>

#include "cli/shell/usage_errors.hpp"
#include "cli/target/relay_verb_answer.hpp"
#include "deploy/agent_client.hpp"

namespace velmor::cli {

Result<OnTarget> split_on_target(std::vector<std::string> words) {
  OnTarget split;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--on") {
      split.rest.push_back(std::move(words[i]));
      continue;
    }
    if (i + 1 == words.size()) return usage_error("--on needs a target name");
    // The next word is taken whatever it is, even another `--on`, and a later target replaces an
    // earlier one.
    split.target = std::move(words[++i]);
  }
  return split;
}

Result<int> comms_on_target(const TargetRecord& record, const std::vector<std::string>& words) {
  std::vector<std::string> argv{"comms"};
  argv.insert(argv.end(), words.begin(), words.end());
  VELMOR_TRY_ASSIGN(const VerbAnswer answer, post_verb(record, argv, std::nullopt));
  return relay_verb_answer(answer);
}

}  // namespace velmor::cli
