// `velmor comms`: the four options every verb shares taken out of the words, the verb chosen by
// its word and the number of words, and `--on <target>` run on a paired line PC.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/target/on_target.hpp"

namespace velmor::cli {

// What a verb handler gets: the `--links` value, its positional words (the verb word first), the
// `--json` flag and every `--after` value in order.
struct CommsWords {
  std::optional<std::string> links;
  std::vector<std::string> words;
  bool json = false;
  std::vector<std::string> after;
};

// How a command given `--on` for a paired machine is run there: the record and the words without
// `--on` and its value; the exit code to return.
using AgentCall = std::function<Result<int>(const TargetRecord&, const std::vector<std::string>&)>;

// The words after `comms`; the verb's exit code or failure.
Result<int> comms_command(std::vector<std::string> args);
// The same, with the way a paired machine is reached given.
Result<int> comms_command(std::vector<std::string> args, const AgentCall& agent);

// The shared options taken out in their order (`--links`, `--after`, `--json`); `--on` is taken
// before. Fails with the bare "{} needs a value" for an option that is the last word.
Result<CommsWords> take_comms_options(std::vector<std::string> words);

}  // namespace velmor::cli
