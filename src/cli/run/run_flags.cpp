/*
 * Scans the words once, noting each match; remove_if closes the gaps and erase drops the leftover
 * tail, so a repeated flag counts once.
 */
#include "cli/run/run_flags.hpp"

#include <algorithm>

namespace velmor::cli {

RunFlags take_run_flags(std::vector<std::string>& words) {
  RunFlags flags;
  auto kept = std::remove_if(words.begin(), words.end(), [&flags](const std::string& word) {
    if (word == "--frames") {
      flags.frames = true;
      return true;
    }
    if (word == "--publish") {
      flags.publish = true;
      return true;
    }
    return false;
  });
  words.erase(kept, words.end());
  return flags;
}

}  // namespace velmor::cli
