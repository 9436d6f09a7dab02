// The lines of a view file's text that could name an element (`id = "x"`, `id = 'x'`, `id="x"`),
// indexed once so that the line of every element of a large screen is found without reading the
// text again for each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmor::screens {

class ElementLines {
 public:
  // Splits at line feeds (a carriage return before one is dropped) and keeps, for each trimmed
  // line that begins with `id`, the first line number it stands on. The text must outlive this.
  explicit ElementLines(std::string_view text);

  // The first line, counted from 1, that is exactly one of the three forms naming `id`; 1 when
  // none is.
  std::size_t line_of(std::string_view id) const;

 private:
  std::unordered_map<std::string_view, std::size_t> first_line_;
};

}  // namespace velmor::screens
