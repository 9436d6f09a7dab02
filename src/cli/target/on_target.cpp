#include "cli/target/on_target.hpp"

#include <utility>

#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

Result<OnTarget> split_on_target(std::vector<std::string> words) {
  OnTarget split;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--on") {
      split.rest.push_back(std::move(words[i]));
      continue;
    }
    if (i + 1 == words.size()) return usage_error("--on needs a target name");
    split.target = std::move(words[++i]);
  }
  return split;
}

Result<int> comms_on_target(const TargetRecord& record, const std::vector<std::string>& words) {
  (void)words;
  return unavailable_error("`" + record.name +
                           "` is a line PC reached through its agent, and this build cannot reach "
                           "agents yet. Run the command on that machine, or leave out --on.");
}

}  // namespace velmor::cli
