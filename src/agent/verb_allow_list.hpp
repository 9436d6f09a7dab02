// The allow-list of the agent's POST /verb: the line rows, which act on the agent's own line,
// and the rules for camera and comms verbs; everything else is refused with a sentence that says
// what to do instead.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor {

// What an allowed request runs.
struct VerbCommand {
  std::vector<std::string> argv;  // the command's words, after the program
  bool line_verb = false;         // a line row, with `line` made the line folder's path
};

// The command for a request's `argv` (as sent); `words` is `argv` without every "--json", and
// `json` whether it held one. A refusal's message is the sentence the desk is answered with.
Result<VerbCommand> allowed_verb(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& words, bool json,
                                 const std::filesystem::path& line);

}  // namespace velmor
