/*
 * Indexes the trimmed `id` lines of a text in one pass, then finds an element's line by looking up
 * each spelling of its id.
 */
#include "screens/element_lines.hpp"

#include <array>

#include "base/text.hpp"

namespace velmor::screens {

ElementLines::ElementLines(std::string_view text) {
  std::size_t number = 1;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Trimming drops the carriage return of a CRLF ending with the other white space.
    const std::string_view line = trim_ascii_space(text.substr(start, end - start));
    // emplace leaves an existing entry alone, so a repeated line keeps its first number.
    if (line.starts_with("id")) first_line_.emplace(line, number);
    start = end + 1;
    ++number;
  }
}

std::size_t ElementLines::line_of(std::string_view id) const {
  const std::string quoted(id);
  const std::array<std::string, 3> forms{"id = \"" + quoted + "\"", "id = '" + quoted + "'",
                                         "id=\"" + quoted + "\""};
  std::size_t best = 0;
  for (const std::string& form : forms) {
    const auto found = first_line_.find(form);
    // Different spellings may both occur; the smallest line wins, with 0 standing for none yet.
    if (found != first_line_.end() && (best == 0 || found->second < best)) best = found->second;
  }
  return best == 0 ? 1 : best;
}

}  // namespace velmor::screens
