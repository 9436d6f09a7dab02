// The program's one usage text, the lines of one command cut out of it, and the usage error of
// commands that take a subcommand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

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

// The usage error of a command with subcommands, given the command word and the words after it:
// "{} needs a subcommand" with no words, "`velmor {} {}` is not one of the forms below" when a form
// of the command names the first word, else "{} has no subcommand '{}'"; each followed by a blank
// line and the usage lines of the command in hand.
Error subcommand_usage_error(std::string_view command, const std::vector<std::string>& words);

}  // namespace velmor::cli
