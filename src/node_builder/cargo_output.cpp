#include "node_builder/cargo_output.hpp"

#include <array>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::node_builder {

namespace {

// The lines of cargo's error output that report progress, not what went wrong.
constexpr std::array<std::string_view, 10> kProgressPrefixes = {
    "Updating",
    "Locking",
    "Adding",
    "Downloading",
    "Downloaded",
    "Blocking",
    "Compiling",
    "Vendoring",
    "note: offline mode",
    "help: if this error is too confusing"};

// The text split into lines, a line feed (with a carriage return before it) ending each; a text
// that ends with a line feed has no line after it.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_text(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view& line = lines[i];
    // Only a carriage return that a line feed follows ends a line.
    if (line.ends_with('\r') && line.data() + line.size() < text.data() + text.size())
      line.remove_suffix(1);
  }
  return lines;
}

}  // namespace

bool keep_cargo_line(std::string_view line) {
  const std::string rest = trim_start(line);
  for (std::string_view prefix : kProgressPrefixes)
    if (std::string_view(rest).starts_with(prefix)) return false;
  return true;
}

std::string condense_cargo_output(std::string_view errors) {
  const std::string text = utf8_lossy(errors);
  std::string kept;
  bool first = true;
  for (std::string_view line : text_lines(text)) {
    if (!keep_cargo_line(line)) continue;
    if (!first) kept += '\n';
    kept.append(line);
    first = false;
  }
  return trim(kept);
}

std::vector<std::string> cargo_error_lines(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  if (count == 0) return lines;
  for (std::string_view line : text_lines(text)) {
    if (!trim_start(line).starts_with("error")) continue;
    lines.emplace_back(line);
    if (lines.size() == count) break;
  }
  return lines;
}

}  // namespace velmor::node_builder
