#include "cli/on_target.hpp"

#include "cli/usage_errors.hpp"

namespace velmor::cli {

Result<std::pair<std::optional<std::string>, std::vector<std::string>>> split_on_target(
    std::vector<std::string> words) {
  std::optional<std::string> target;
  std::vector<std::string> rest;
  rest.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--on") {
      rest.push_back(std::move(words[i]));
      continue;
    }
    if (i + 1 == words.size()) return usage_error("--on needs a target name");
    target = std::move(words[++i]);
  }
  return std::make_pair(std::move(target), std::move(rest));
}

}  // namespace velmor::cli
