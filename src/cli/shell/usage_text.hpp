// The program's one usage text and the lines of one command cut out of it.
#pragma once

#include <string>
#include <string_view>

namespace velmor::cli {

// Every form of every command, then two notes. Lines are separated by a single line feed and the
// text does not end with one. A form line has a 7-character lead ("usage: " on the first line,
// 7 spaces elsewhere), then "velmor ", the command token and the rest of the form; a
// continuation line starts with at least 8 spaces and belongs to the form above it.
std::string_view usage_text();

// The lines of every form whose command token names `word` (one of its "|"-separated
// alternatives), each with its continuation lines, joined by line feeds with no line break at the
// end. The first line taken starts with "usage: ". Empty when no form names the word.
std::string usage_lines_of(std::string_view word);

// True when `text` names `word`: split at white space, each piece stripped of "[", "]", "(" and
// ")" at its two ends, split at "|", and one alternative equals the word exactly.
bool names_word(std::string_view text, std::string_view word);

}  // namespace velmor::cli
