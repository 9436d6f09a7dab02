#include "deploy/post_verb_words.hpp"

#include <string>

namespace velmor {

Result<VerbAnswer> post_verb_words(const TargetRecord& record,
                                   const std::vector<std::string_view>& words,
                                   std::optional<std::string_view> stdin_text) {
  const std::vector<std::string> argv(words.begin(), words.end());
  std::optional<std::string> input;
  if (stdin_text) input.emplace(*stdin_text);
  return post_verb(record, argv, input);
}

}  // namespace velmor
