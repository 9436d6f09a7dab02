/*
 * Builds the errors for a mistyped command by joining a message to the usage lines of one command.
 * The command word is stored once per process and read by the plain form of the error, so it has
 * to be recorded before such an error is made. The checks for left-over words and for subcommands
 * all end in that same plain form.
 */
#include "cli/shell/usage_errors.hpp"

#include <mutex>
#include <utility>

#include "cli/shell/usage_text.hpp"

namespace velmor::cli {

namespace {

struct CommandWordCell {
  std::once_flag once;
  std::string word;
};

// A function-local static is built on first use, so the cell is ready however early it is asked
// for.
CommandWordCell& command_word_cell() {
  static CommandWordCell cell;
  return cell;
}

Error unexpected_argument(std::string_view word) {
  return usage_error("unexpected argument '" + std::string(word) + "'");
}

}  // namespace

const std::string& command_word() {
  return command_word_cell().word;
}

bool set_command_word(std::string word) {
  // Stays false unless this very call runs the lambda, since call_once skips it after the first
  // completed call.
  bool recorded = false;
  CommandWordCell& cell = command_word_cell();
  std::call_once(cell.once, [&] {
    cell.word = std::move(word);
    recorded = true;
  });
  return recorded;
}

Error usage_error(std::string message) {
  return usage_error_of(command_word(), std::move(message));
}

Error usage_error_of(std::string_view command, std::string message) {
  std::string lines;
  if (!command.empty()) lines = usage_lines_of(command);
  message += "\n\n";
  // No lines means that no word was given or that no form names it; the hint then takes their
  // place.
  message += lines.empty() ? std::string(help_hint) : lines;
  return Error(std::move(message), ErrorKind::Usage);
}

Error usage_error_str(std::string_view message) {
  return usage_error(std::string(message));
}

Error usage_error_from(const Error& failure) {
  return usage_error(failure.message());
}

Error bare_usage_error(std::string message) {
  return Error(std::move(message), ErrorKind::Usage);
}

Status reject_extra_args(std::vector<std::string> words) {
  if (words.empty()) return ok();
  return unexpected_argument(words.front());
}

Status reject_extra_args_after_skip(std::vector<std::string> words, std::size_t skip) {
  // With skip 2, two words pass and a third, words[2], is refused.
  if (words.size() <= skip) return ok();
  return unexpected_argument(words[skip]);
}

Status reject_extra_args_from(const std::vector<std::string>& words, std::size_t start) {
  if (words.size() <= start) return ok();
  return unexpected_argument(words[start]);
}

Status reject_extra_args_left(std::vector<std::string>::const_iterator& next,
                              std::vector<std::string>::const_iterator end) {
  if (next == end) return ok();
  // The reference is to the caller's element, not to the iterator, so it stays good after the step
  // forward.
  const std::string& word = *next;
  ++next;
  return unexpected_argument(word);
}

Error subcommand_usage_error(std::string_view command, const std::vector<std::string>& words) {
  if (words.empty()) return usage_error(std::string(command) + " needs a subcommand");

  const std::string& first = words.front();
  const std::string prefix = "velmor " + std::string(command) + " ";
  const std::string lines = usage_lines_of(command);
  std::string_view rest = lines;
  bool named = false;
  while (!named) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    std::size_t at = line.find(prefix);
    // The rest of the form is searched, not just its next word, because one line can hold several
    // subcommands: "velmor node rename ... | rm ..." names rm near its end.
    if (at != std::string_view::npos && names_word(line.substr(at + prefix.size()), first)) {
      named = true;
    }
    // The last line has no line feed after it; it has been tested by now, so the walk ends here.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!named) {
    return usage_error(std::string(command) + " has no subcommand '" + first + "'");
  }
  // Joins the words with single spaces, so "gym" with "add" and "x" is quoted as `velmor gym add
  // x`.
  std::string typed;
  for (const auto& w : words) {
    if (!typed.empty()) typed += ' ';
    typed += w;
  }
  return usage_error("`velmor " + std::string(command) + " " + typed +
                     "` is not one of the forms below");
}

}  // namespace velmor::cli
