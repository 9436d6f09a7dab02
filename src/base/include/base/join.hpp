// Joining texts with a separator, the one way every message lists its items.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmor {

// The texts in order, with the separator between each two.
inline std::string join_texts(std::span<const std::string> texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace velmor
