// What an example's words say about it: the paragraphs of its README or of the comment block at
// the top of its pipeline, its title and summary, its application line, and Markdown reduced to
// plain text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::cli {

// The lines of a text, split at line feeds, a carriage return before a line feed dropped; a text
// ending in a line feed has no empty line after it.
std::vector<std::string_view> text_lines(std::string_view text);

// The comment block at the top of a pipeline file: the leading lines that are blank or begin with
// `#`, each without its one `#` and one space after it (a blank line loses one leading space).
std::vector<std::string> header_comment_lines(std::string_view text);

// Links reduced to their labels, `**` and backticks removed, a final colon made a full stop.
std::string markdown_plain(std::string_view text);

// The value of the first line of the form "application: value" (key in any ASCII case, with
// heading marks and bold markers around key or value allowed, empty values passed over).
std::optional<std::string> application_line(std::string_view text);

// The prose paragraphs of a description, each its lines joined by spaces: code, tables, command
// lines, indented lines, application lines and text diagrams are left out and end a paragraph.
// In a README (`readme`), lines beginning with `#` are passed over without ending one.
std::vector<std::string> description_paragraphs(const std::vector<std::string_view>& lines,
                                                bool readme);

// The text with its first character upper-cased by the full Unicode mapping.
std::string upper_first(std::string_view text);

// Title and summary of a description; a title left out is made from the example's name.
struct TitleAndSummary {
  std::optional<std::string> title;
  std::string summary;
};

// From a README: the first "# " line's rest, and the plain text of the first paragraph.
TitleAndSummary readme_title_and_summary(std::string_view readme);

// From the comment block's lines: the title up to the first ": ", " — ", ". " or "? " of the first
// paragraph, and the summary from what follows it and the next paragraph that is not a bold label.
TitleAndSummary comment_title_and_summary(const std::vector<std::string>& comment_lines);

// The title an example without one gets from its path text: the last part, without `.toml`,
// dashes and underscores as spaces, first letter upper-cased.
std::string title_from_name(std::string_view path_text);

}  // namespace velmor::cli
