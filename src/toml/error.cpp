#include "toml/error.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace velmor::toml {
namespace {

// Where one position falls in the text: the line it is on (0-based), that line's text without its
// line end, the byte at which the line starts, and the 0-based column in characters.
struct Place {
  std::size_t line = 0;
  std::size_t line_start = 0;
  std::size_t line_end = 0;  // the byte after the line's last character, before "\r\n" or "\n"
  std::size_t column = 0;
};

std::size_t count_characters(std::string_view bytes) {
  // Every byte that does not continue a UTF-8 sequence starts a character.
  return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::size_t end_of_line(std::string_view source, std::size_t from) {
  std::size_t end = source.find('\n', from);
  if (end == std::string_view::npos) return source.size();
  if (end > from && source[end - 1] == '\r') --end;
  return end;
}

Place locate(std::string_view source, std::size_t position) {
  Place place;
  position = std::min(position, source.size());
  // A position at the very end of text that ends with a line break belongs to the last line, just
  // past its last character, so the line shown is one that has text on it.
  std::size_t anchor = position;
  if (position == source.size() && position > 0 && source[position - 1] == '\n')
    anchor = position - 1;

  const std::size_t before = anchor == 0 ? std::string_view::npos : source.rfind('\n', anchor - 1);
  place.line_start = before == std::string_view::npos ? 0 : before + 1;
  place.line = static_cast<std::size_t>(std::count(
      source.begin(), source.begin() + static_cast<std::ptrdiff_t>(place.line_start), '\n'));
  place.line_end = end_of_line(source, place.line_start);
  if (anchor != position) {
    place.column =
        count_characters(source.substr(place.line_start, place.line_end - place.line_start));
  } else {
    place.column = count_characters(source.substr(place.line_start, position - place.line_start));
  }
  return place;
}

}  // namespace

Error syntax_error(std::string message, Span span) {
  return Error(std::move(message), ErrorKind::TomlDocument).at(span);
}

std::string message_under_keys(const Error& error) {
  std::string text = error.root();
  const std::vector<std::string>& key_path = error.key_path();
  if (!key_path.empty()) {
    text += "\nin `";
    for (std::size_t i = 0; i < key_path.size(); ++i) {
      if (i > 0) text += '.';
      text += escape_for_terminal(key_path[i]);
    }
    text += '`';
  }
  return text;
}

std::string render_error(std::string_view source, const Error& error) {
  const Span& span = error.span();
  if (!span.known) return message_under_keys(error);

  const Place place = locate(source, span.start);
  const std::string line_number = std::to_string(place.line + 1);
  const std::string gutter(line_number.size() + 1, ' ');

  std::size_t start = std::min(span.start, source.size());
  std::size_t marked_end = std::min(span.end, place.line_end);
  std::size_t carets = marked_end > start ? marked_end - start : 1;

  std::string text = "TOML parse error at line " + line_number + ", column " +
                     std::to_string(place.column + 1) + "\n";
  text += gutter + "|\n";
  // The line is shown with its control characters and bad bytes escaped, and the carets stand
  // under the escaped text.
  text += line_number + " | ";
  text += escape_for_terminal(source.substr(place.line_start, place.line_end - place.line_start));
  text += "\n";
  const std::size_t before = std::min(start, place.line_end) - place.line_start;
  const std::size_t shown_column =
      count_characters(escape_for_terminal(source.substr(place.line_start, before)));
  text += gutter + "|" + std::string(shown_column + 1, ' ') + std::string(carets, '^') + "\n";
  text += error.root();
  return text;
}

Error to_error(std::string_view source, const Error& error, ErrorKind kind) {
  return Error(render_error(source, error), kind);
}

}  // namespace velmor::toml
