// A problem that keeps a loaded pipeline from running: a code, a sentence, and the node it is on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct Problem {
  std::string code;  // no_start, missing_node, loop, bad_branch, bad_reference, reads_ahead, ...
  std::string message;
  std::optional<std::string> node;

  friend bool operator==(const Problem&, const Problem&) = default;
};

// The loader's problem for a required input that nothing feeds.
Problem unfed_input_problem(std::string_view node_id, std::string_view input);

}  // namespace velmor
