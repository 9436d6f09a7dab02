// A verb for a paired machine given as the words a caller has at hand, without first copying them
// into texts of its own.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "deploy/agent_client.hpp"

namespace velmor {

// post_verb with the words copied into owned texts.
Result<VerbAnswer> post_verb_words(const TargetRecord& record,
                                   const std::vector<std::string_view>& words,
                                   std::optional<std::string_view> stdin_text);

}  // namespace velmor
