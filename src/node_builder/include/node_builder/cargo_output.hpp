// What cargo said: its error output without the progress lines, and the lines that report errors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::node_builder {

// Whether one line of cargo's error output belongs to what cargo said: false for its progress
// lines ("Updating", "Locking", "Compiling", …) and its offline-mode reminders, compared after the
// white space at the line's start.
bool keep_cargo_line(std::string_view line);

// Cargo's error output as the node builder shows it: taken as text (invalid bytes replaced), the
// lines keep_cargo_line keeps joined by line feeds, trimmed of white space at both ends.
std::string condense_cargo_output(std::string_view errors);

// At most `count` lines of `text` that report errors, in their order: lines that begin with
// "error" once the white space at their start is skipped, each kept as it stands. Lines end at a
// line feed, a carriage return before it dropped.
std::vector<std::string> cargo_error_lines(std::string_view text, std::size_t count);

}  // namespace velmor::node_builder
