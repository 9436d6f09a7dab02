/*
 * Turns the words around an example into a title, a summary and plain paragraphs. A README and a
 * pipeline's comment block take the same path: split into lines, grouped into paragraphs by
 * description_paragraphs, then stripped of Markdown by markdown_plain. They differ in the title,
 * which a README gives in a heading and a comment block gives in the opening of its first
 * paragraph. The lines are views into the caller's text, so that text must outlive them.
 */
#include "cli/examples/example_text.hpp"

#include <array>
#include <cstddef>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::cli {
namespace {

std::string_view strip_leading(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  return text;
}

std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Box-drawing pieces and arrows: a line holding one is part of a text diagram.
bool holds_diagram_character(std::string_view line) {
  static constexpr std::array<char32_t, 7> kDiagram = {0x2500, 0x2510, 0x2514, 0x2518,
                                                       0x252C, 0x25B6, 0x2192};
  std::size_t at = 0;
  // The loop has no step of its own: utf8_next moves `at` past the character it reads.
  while (at < line.size()) {
    const char32_t cp = utf8_next(line, at);
    for (char32_t d : kDiagram) {
      if (cp == d) return true;
    }
  }
  return false;
}

bool is_blank(std::string_view line) {
  return trim(line).empty();
}

// A paragraph that is only a bold label, such as "**Settings.**".
bool is_bold_label(std::string_view paragraph) {
  if (!paragraph.starts_with("**")) return false;
  // Full stops after the closing marker are dropped first, so "**Settings**." counts as a label
  // just as "**Settings.**" does.
  const std::string_view without_stops = strip_trailing(paragraph, '.');
  return without_stops.size() >= 2 && without_stops.substr(without_stops.size() - 2) == "**";
}

}  // namespace

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    // For a last line without a line feed, `end` becomes the text's size and `start` then passes
    // it, which ends the loop. "a\n\nb" gives "a", "" and "b".
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> header_comment_lines(std::string_view text) {
  std::vector<std::string> block;
  for (std::string_view line : text_lines(text)) {
    // Only one `#` and one space go, so deeper indentation survives: "#   x" becomes "  x", which
    // description_paragraphs then leaves out as an indented line.
    if (line.starts_with("#")) {
      line.remove_prefix(1);
      if (line.starts_with(" ")) line.remove_prefix(1);
    } else if (is_blank(line)) {
      if (line.starts_with(" ")) line.remove_prefix(1);
    } else {
      // The first line that is neither blank nor a comment ends the block; comments further down
      // the file are not read.
      break;
    }
    block.emplace_back(line);
  }
  return block;
}

std::string markdown_plain(std::string_view text) {
  std::string linked;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find('[', at);
    // A failed search hands its npos on to the next one, so the single test on `close` covers a
    // missing bracket, a missing "](" and a missing parenthesis. "see [docs](a/b) now" becomes
    // "see docs now".
    const std::size_t middle = open == std::string_view::npos ? open : text.find("](", open);
    const std::size_t close = middle == std::string_view::npos ? middle : text.find(')', middle);
    if (close == std::string_view::npos) {
      linked.append(text.substr(at));
      break;
    }
    linked.append(text.substr(at, open - at));
    linked.append(text.substr(open + 1, middle - open - 1));
    at = close + 1;
  }
  std::string plain;
  plain.reserve(linked.size());
  for (std::size_t i = 0; i < linked.size(); ++i) {
    // Only a pair of asterisks is a bold marker; a single one is kept as text.
    if (linked[i] == '*' && i + 1 < linked.size() && linked[i + 1] == '*') {
      ++i;
      continue;
    }
    if (linked[i] == '`') continue;
    plain.push_back(linked[i]);
  }
  if (!plain.empty() && plain.back() == ':') plain.back() = '.';
  return plain;
}

std::optional<std::string> application_line(std::string_view text) {
  for (std::string_view line : text_lines(text)) {
    // Markers come off in layers. For "## **Application:** Sorting" the heading marks go first,
    // then the leading asterisks, leaving the key "Application" and the value "** Sorting", which
    // ends as "Sorting".
    std::string step = trim(line);
    step = trim(strip_leading(step, '#'));
    const std::string_view unstarred = strip_leading(step, '*');
    const std::size_t colon = unstarred.find(':');
    if (colon == std::string_view::npos) continue;
    if (!ascii_equal_ignoring_case(trim(strip_trailing(unstarred.substr(0, colon), '*')),
                                   "application")) {
      continue;
    }
    const std::string value = trim(unstarred.substr(colon + 1));
    std::string_view bare = strip_trailing(strip_leading(value, '*'), '*');
    std::string result = trim(bare);
    if (!result.empty()) return result;
  }
  return std::nullopt;
}

std::vector<std::string> description_paragraphs(const std::vector<std::string_view>& lines,
                                                bool readme) {
  std::vector<std::string> paragraphs;
  std::string current;
  bool in_code = false;
  const auto end_paragraph = [&] {
    if (!current.empty()) paragraphs.push_back(std::move(current));
    // A moved-from string has no promised content, so it is cleared before the next paragraph
    // starts.
    current.clear();
  };
  for (std::string_view line : lines) {
    if (readme && line.starts_with("#")) continue;
    const std::string trimmed = trim(line);
    const bool fence = trimmed.starts_with("```");
    // `in_code` changes only at the end of the loop body, so `fence` is needed to reject the
    // opening fence line itself.
    bool accepted = !trimmed.empty() && !in_code && !fence;
    if (accepted) {
      // Indentation is tested on the untrimmed line, because trimming has already removed it from
      // `trimmed`.
      accepted = !application_line(line) && !line.starts_with("  ") && !trimmed.starts_with("|") &&
                 !trimmed.starts_with("velmor ") && !holds_diagram_character(trimmed);
    }
    if (accepted) {
      if (!current.empty()) current.push_back(' ');
      current.append(trimmed);
    } else {
      end_paragraph();
    }
    if (fence) in_code = !in_code;
  }
  // Text that does not finish with a blank line still has its last paragraph in `current`.
  end_paragraph();
  return paragraphs;
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t after = 0;
  // Moves `after` to the end of the first character, so a letter of several bytes is upper-cased
  // whole.
  utf8_next(text, after);
  return to_upper(text.substr(0, after)) + std::string(text.substr(after));
}

TitleAndSummary readme_title_and_summary(std::string_view readme) {
  TitleAndSummary out;
  const std::vector<std::string_view> lines = text_lines(readme);
  for (std::string_view line : lines) {
    // The space matters: a "## " heading does not match and cannot become the title.
    if (line.starts_with("# ")) {
      out.title = trim(line.substr(2));
      break;
    }
  }
  const std::vector<std::string> paragraphs = description_paragraphs(lines, true);
  if (!paragraphs.empty()) out.summary = markdown_plain(paragraphs.front());
  return out;
}

TitleAndSummary comment_title_and_summary(const std::vector<std::string>& comment_lines) {
  TitleAndSummary out;
  const std::vector<std::string_view> lines(comment_lines.begin(), comment_lines.end());
  const std::vector<std::string> paragraphs = description_paragraphs(lines, false);
  if (paragraphs.empty()) return out;
  const std::string first = markdown_plain(paragraphs.front());
  // The earliest of the four separators; they begin with different characters, so no two start
  // at one place.
  struct Separator {
    std::string_view text;
    bool keeps_mark;  // the full stop or question mark stays with the title
    bool drops_rest;  // what follows is not part of the summary
  };
  static constexpr std::array<Separator, 4> kSeparators = {
      Separator{": ", false, false}, Separator{" \u2014 ", false, true},
      Separator{". ", true, false}, Separator{"? ", true, false}};
  std::size_t best = std::string::npos;
  const Separator* chosen = nullptr;
  for (const Separator& s : kSeparators) {
    const std::size_t at = first.find(s.text);
    // A separator that is not found gives npos, which is never less than `best`, so `chosen` stays
    // null when none occurs.
    if (at < best) {
      best = at;
      chosen = &s;
    }
  }
  std::string title_part = first;
  std::string rest;
  if (chosen != nullptr) {
    // "Is it full? Counts caps." gives the title "Is it full?" and the rest "Counts caps."; "Caps:
    // counts them." gives "Caps" and "counts them."
    title_part = first.substr(0, chosen->keeps_mark ? best + 1 : best);
    if (!chosen->drops_rest) rest = first.substr(best + chosen->text.size());
  }
  std::string_view title = title_part;
  while (!title.empty() && (title.back() == ':' || title.back() == '.')) title.remove_suffix(1);
  out.title = trim(title);

  std::string second;
  for (std::size_t i = 1; i < paragraphs.size(); ++i) {
    if (!is_bold_label(paragraphs[i])) {
      second = markdown_plain(paragraphs[i]);
      break;
    }
  }
  const std::string r = trim(rest);
  std::string summary;
  if (r.empty()) {
    // Text after the title is enough by itself from 80 bytes on; shorter text is filled out with
    // the second paragraph when there is one.
    summary = second;
  } else if (r.size() >= 80 || second.empty()) {
    summary = r;
  } else {
    summary = r + " " + second;
  }
  summary = trim(summary);
  // Removes the number of a list's first item before upper_first runs, so that the capital falls
  // on the first word and not on the digit.
  if (summary.starts_with("1. ")) summary.erase(0, 3);
  out.summary = upper_first(summary);
  return out;
}

// "lines/label-check.toml" becomes "Label check".
std::string title_from_name(std::string_view path_text) {
  const std::size_t slash = path_text.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
  while (name.size() >= 5 && name.substr(name.size() - 5) == ".toml") name.remove_suffix(5);
  std::string spaced(name);
  for (char& c : spaced) {
    if (c == '-' || c == '_') c = ' ';
  }
  return upper_first(spaced);
}

}  // namespace velmor::cli
