// The two flags of `run` that the dispatcher takes out before the run options are read.
#pragma once

#include <string>
#include <vector>

namespace velmor::cli {

struct RunFlags {
  bool frames = false;   // "--frames" was given
  bool publish = false;  // "--publish" was given
};

// Removes every "--frames" and every "--publish" from `words`, wherever they stand, keeping the
// other words in order, and says which of the two were present.
RunFlags take_run_flags(std::vector<std::string>& words);

}  // namespace velmor::cli
