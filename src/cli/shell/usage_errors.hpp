// Usage errors: the failures that say a command was typed wrong, with the usage lines of the
// command in hand, and the checks that refuse words a command did not take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"

namespace velmor::cli {

// The command word as typed, recorded once per process before any command runs; empty until then
// (and for a process that got no command word).
const std::string& command_word();
// Records the command word. Only the first call has an effect; a later one leaves the first word
// in place. Returns whether this call recorded it.
bool set_command_word(std::string word);

// Ends a usage error that has no usage lines to show.
inline constexpr std::string_view help_hint = "`velmor --help` lists every command.";

// A Usage failure: the message, a blank line, and the usage lines of the recorded command word,
// or help_hint when no word is recorded or no form names it.
Error usage_error(std::string message);
Error usage_error_str(std::string_view message);
// The same with the usage lines of `command`, for a command run inside another one (a camera
// verb that the editor's server answers).
Error usage_error_of(std::string_view command, std::string message);
// The same, with the message taken from another failure: its outermost line without causes. The
// other failure's kind, context lines and causes are dropped.
Error usage_error_from(const Error& failure);
// A Usage failure whose message is the text alone, for messages that carry their own examples.
Error bare_usage_error(std::string message);

// Checks for words left over after a command took what it needs. Each fails with the usage error
// "unexpected argument '{}'" naming the first left-over word exactly as typed.

// The remaining words, handed over: fails on the first one; all are discarded.
Status reject_extra_args(std::vector<std::string> words);
// The remaining words with a count still to skip: fails on the first word after the skipped ones.
Status reject_extra_args_after_skip(std::vector<std::string> words, std::size_t skip);
// Words that stay with the caller: fails on the word at `start` when there is one.
Status reject_extra_args_from(const std::vector<std::string>& words, std::size_t start);
// Words the caller is still reading: takes the next word only (advancing `next` past it) and fails
// on it; the words after it stay with the caller.
Status reject_extra_args_left(std::vector<std::string>::const_iterator& next,
                              std::vector<std::string>::const_iterator end);

// The usage error of a command with subcommands, given the command word and the words after it:
// "{} needs a subcommand" with no words, "`velmor {} {}` is not one of the forms below" when a form
// of the command names the first word, else "{} has no subcommand '{}'"; each followed by a blank
// line and the usage lines of the command in hand.
Error subcommand_usage_error(std::string_view command, const std::vector<std::string>& words);

}  // namespace velmor::cli
