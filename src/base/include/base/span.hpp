// A piece of a text by its bytes, for values and failures that point back at what was written.
#pragma once

#include <cstddef>

namespace velmor {

// The first byte of the piece and the byte after its last, when known.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  bool known = false;

  static Span of(std::size_t start, std::size_t end) { return Span{start, end, true}; }
};

}  // namespace velmor
