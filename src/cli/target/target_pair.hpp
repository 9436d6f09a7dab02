// `velmor target pair <name> <host>[:port]`: pairs this desk with a line PC's agent, either by
// signing in to the machine over SSH as its administrator (`--user`), or with a pairing code the
// agent printed there, given on standard input (`--code-stdin`).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `words` are the arguments after `pair`.
Result<int> target_pair(const std::vector<std::string>& words);

}  // namespace velmor::cli
