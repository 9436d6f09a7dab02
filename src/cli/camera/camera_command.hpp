// `velmor camera`: sends the whole command to a paired line PC with `--on`, otherwise picks the
// verb (scan, try, info, and the registry verbs add, ls and rm over cameras.toml).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The words after `camera`; gives the exit code or the failure to print.
Result<int> camera_command(std::vector<std::string> words);

// One action of `camera try`: a write of a value to a feature path, or a command to send.
struct TryAction {
  bool is_write = false;
  std::string path;   // the feature path, or the command's name; blanks trimmed
  std::string value;  // for a write: exactly as typed after its `=`
  friend bool operator==(const TryAction&, const TryAction&) = default;
};

// The words after the camera argument as actions, or the usage error of a word naming no feature.
Result<std::vector<TryAction>> read_try_actions(const std::vector<std::string>& words);

}  // namespace velmor::cli
