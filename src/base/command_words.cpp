/*
 * Takes every "--json" out of the list in place, keeps the other words in order, and tells whether
 * there was one.
 */
#include "base/command_words.hpp"

#include <algorithm>

namespace velmor {

bool take_json_flag(std::vector<std::string>& words) {
  const auto first = std::remove(words.begin(), words.end(), "--json");
  const bool found = first != words.end();
  words.erase(first, words.end());
  return found;
}

}  // namespace velmor
